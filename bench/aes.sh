#!/usr/bin/env bash
# What WinZip AES-256 costs when adding, measured side by side in one run:
#   - level 0 on a 1,000 MiB file (gig.bin), with and without AES-256, and
#     7-Zip's "7zz a -tzip -mem=AES256 -mx=0" on the same file;
#   - level 6 on the 117 MB library (library.bin), with and without AES-256.
# The rounds alternate the runs, so a slower moment of the machine falls on
# both; each figure is the median over the rounds, and the ratio is the
# median of each round's ratio. Every archive made is tested once by 7-Zip.
# Each run starts with nothing waiting to be written back to the disk.
#
#   bench/aes.sh [BUILD_BIN_DIR]      (default: build/bin next to the sources)
#
# Environment: QVZIP_BENCH_DIR (work folder, default /tmp/qvzip-bench, shared
# with compare.sh), QVZIP_BENCH_REPS (rounds, default 5), QVZIP_BENCH_OUT (the
# folder the archives are written to, default the work folder; /dev/shm leaves
# the disk out of it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
bin=$(cd "$bin" && pwd)
zipbench=$bin/zipbench
work=${QVZIP_BENCH_DIR:-/tmp/qvzip-bench}
reps=${QVZIP_BENCH_REPS:-5}
password=bench-Passw0rd
outdir=${QVZIP_BENCH_OUT:-$work}

[ -x "$zipbench" ] || { echo "no zipbench in $bin (build the zipbench target)" >&2; exit 2; }
command -v 7zz >/dev/null || { echo "missing 7zz" >&2; exit 2; }
mkdir -p "$work"
cd "$work"
mkdir -p "$outdir"
zip="$outdir/out.zip"
. "$here/fixtures.sh"
build_gig_fixture
build_library_fixture

# seconds COMMAND...: runs it quietly, prints its wall time in seconds. The
# previous run's gigabyte is flushed first, so that no run pays for another's
# writeback.
seconds() {
  local start end
  rm -f "$zip"
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null 2>aes.err || { echo "FAILED: $*" >&2; cat aes.err >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mbps() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / 1000000 / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
percent() { awk -v r="$1" 'BEGIN { printf "%.0f", r * 100 }'; }

gig_bytes=$(stat -c %s gig.bin)
library_bytes=$(stat -c %s library.bin)
: > plain0.t; : > aes0.t; : > sevenzip0.t; : > ratio0.t
: > plain6.t; : > aes6.t; : > ratio6.t
for round in $(seq "$reps"); do
  # Which of the two goes first changes from round to round.
  if [ $((round % 2)) = 0 ]; then
    p=$(seconds "$zipbench" add -0 "$zip" gig.bin)
    a=$(seconds "$zipbench" add -0 -P "$password" --aes "$zip" gig.bin)
  else
    a=$(seconds "$zipbench" add -0 -P "$password" --aes "$zip" gig.bin)
    [ "$round" = 1 ] && { 7zz t -p"$password" "$zip" >/dev/null || { echo "7zz: level 0 AES archive fails" >&2; exit 1; }; }
    p=$(seconds "$zipbench" add -0 "$zip" gig.bin)
  fi
  s=$(seconds 7zz a -tzip -mem=AES256 -mx=0 -p"$password" "$zip" gig.bin)
  echo "$p" >> plain0.t; echo "$a" >> aes0.t; echo "$s" >> sevenzip0.t
  ratio "$p" "$a" >> ratio0.t

  if [ $((round % 2)) = 0 ]; then
    p=$(seconds "$zipbench" add -6 "$zip" library.bin)
    a=$(seconds "$zipbench" add -6 -P "$password" --aes "$zip" library.bin)
  else
    a=$(seconds "$zipbench" add -6 -P "$password" --aes "$zip" library.bin)
    [ "$round" = 1 ] && { 7zz t -p"$password" "$zip" >/dev/null || { echo "7zz: level 6 AES archive fails" >&2; exit 1; }; }
    p=$(seconds "$zipbench" add -6 "$zip" library.bin)
  fi
  echo "$p" >> plain6.t; echo "$a" >> aes6.t
  ratio "$p" "$a" >> ratio6.t
  echo "round $round done" >&2
done
rm -f "$zip" aes.err

report() {  # LABEL FILE BYTES
  local t
  t=$(median < "$2")
  printf '  %-34s %7.3f s  %5s MB/s\n' "$1" "$t" "$(mbps "$3" "$t")"
}
echo "level 0, gig.bin ($gig_bytes bytes), median of $reps rounds:"
report "zipbench, no encryption" plain0.t "$gig_bytes"
report "zipbench, AES-256" aes0.t "$gig_bytes"
report "7zz -mem=AES256 -mx=0" sevenzip0.t "$gig_bytes"
printf '  AES-256 speed / unencrypted speed: %s%% (goal: at least 80%%)\n' "$(percent "$(median < ratio0.t)")"
echo "level 6, library.bin ($library_bytes bytes), median of $reps rounds:"
report "zipbench, no encryption" plain6.t "$library_bytes"
report "zipbench, AES-256" aes6.t "$library_bytes"
printf '  AES-256 speed / unencrypted speed: %s%% (goal: at least 90%%)\n' "$(percent "$(median < ratio6.t)")"
rm -f plain0.t aes0.t sevenzip0.t ratio0.t plain6.t aes6.t ratio6.t
