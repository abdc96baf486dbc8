#!/usr/bin/env bash
# How the engine scales: compression speed against what the compressor alone
# can do, memory per entry, and time and memory as the job grows.
#
#   bench/scaling.sh [BUILD_BIN_DIR]      (default: build/bin next to the sources)
#
# Environment: QVZIP_BENCH_DIR (work folder, default /tmp/qvzip-bench, shared
# with compare.sh), QVZIP_BENCH_REPS (runs per measurement, default 3; medians
# are reported), QVZIP_BENCH_ONLY (a space-separated subset of: levels entries
# growth), QVZIP_BENCH_LEVELS (default 1 2 3 4 5 6 7 8 9).
#
# levels   big.bin (fixtures.sh) added at each level, beside "zipbench ceiling":
#          the compressor alone on one thread over the same pieces, and two
#          such runs at once (what two cores really give together).
# entries  trees of 1,000, 16,000 and 100,000 one-line files: peak memory of
#          adding, and the bytes per entry it grows by.
# growth   the tree fixture 1x, 4x and 16x (hard-linked copies), and files of
#          200 MiB and 800 MiB (big.bin repeated): add, test and extract.
# Times are whole-process wall times and peak memory the maximum resident set,
# from /usr/bin/time, except the ceiling's, which times the compressor only.
# Times are medians over the runs; the percentages are medians of each run's
# ratio against the ceilings measured in the same round.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
bin=$(cd "$bin" && pwd)
zipbench=$bin/zipbench
work=${QVZIP_BENCH_DIR:-/tmp/qvzip-bench}
reps=${QVZIP_BENCH_REPS:-3}
only=${QVZIP_BENCH_ONLY:-levels entries growth}
levels=${QVZIP_BENCH_LEVELS:-1 2 3 4 5 6 7 8 9}

[ -x "$zipbench" ] || { echo "no zipbench in $bin (build the zipbench target)" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time" >&2; exit 2; }
mkdir -p "$work"
cd "$work"
. "$here/fixtures.sh"
build_tree_fixture
build_big_fixture

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# run COMMAND...: prints "wall_s peak_kb" of one run; fails loudly.
run() {
  /usr/bin/time -f '%e %M' -o run.last "$@" >/dev/null 2>run.err || { echo "FAILED: $*" >&2; cat run.err >&2; exit 1; }
  tail -n 1 run.last
}
ceiling_seconds() { "$zipbench" ceiling "-$1" big.bin | awk '{ print $(NF - 4) }'; }
big_bytes=$(stat -c %s big.bin)

if [[ " $only " == *" levels "* ]]; then
  echo "level  ours s  MB/s | one thread s  two at once s | of 2x one thread  of two at once | archive bytes"
  for level in $levels; do
    : > ours.times; : > single.times; : > pair.times; : > single.ratios; : > pair.ratios
    for _ in $(seq 1 "$reps"); do
      ceiling_seconds "$level" > single.last
      ( ceiling_seconds "$level" > pair.a & ceiling_seconds "$level" > pair.b; wait )
      cat pair.a pair.b | sort -n | tail -n 1 > pair.last
      rm -f level.zip
      run "$zipbench" add "-$level" -j level.zip big.bin | cut -d' ' -f1 > ours.last
      cat single.last >> single.times; cat pair.last >> pair.times; cat ours.last >> ours.times
      # Each run's ratio against the ceilings measured just before it: the
      # machine's speed drifts less within one round than across all.
      paste single.last ours.last | awk '{ print 100 * ($1 / 2) / $2 }' >> single.ratios
      paste pair.last ours.last | awk '{ print 100 * $1 / (2 * $2) }' >> pair.ratios
    done
    o=$(median < ours.times); s=$(median < single.times); p=$(median < pair.times)
    rs=$(median < single.ratios); rp=$(median < pair.ratios)
    awk -v l="$level" -v o="$o" -v s="$s" -v p="$p" -v rs="$rs" -v rp="$rp" -v b="$big_bytes" -v z="$(stat -c %s level.zip)" 'BEGIN {
      printf "%5d  %6.2f  %4.0f | %12.2f  %13.2f | %15.0f%%  %14.0f%% | %d\n", l, o, b / o / 1e6, s, p, rs, rp, z }'
  done
  rm -f level.zip pair.a pair.b single.last pair.last ours.last single.ratios pair.ratios
  echo
fi

if [[ " $only " == *" entries "* ]]; then
  echo "files    add s  peak MB  bytes per entry beyond 1,000 files"
  base_kb=""
  for n in 1000 16000 100000; do
    if [ ! -d "entries-$n" ]; then
      /usr/bin/python3 - "$n" <<'PY'
import os, sys
n = int(sys.argv[1])
for i in range(n):
    folder = f"entries-{n}.tmp/d{i // 100:04d}"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/f{i:06d}.txt", "w") as f:
        f.write(f"entry {i}\n")
PY
      mv "entries-$n.tmp" "entries-$n"
    fi
    : > entries.times
    for _ in $(seq 1 "$reps"); do
      rm -f entries.zip
      run "$zipbench" add -6 -r entries.zip "entries-$n" >> entries.times
    done
    w=$(cut -d' ' -f1 entries.times | median); kb=$(cut -d' ' -f2 entries.times | median)
    [ -n "$base_kb" ] || base_kb=$kb
    awk -v n="$n" -v w="$w" -v kb="$kb" -v b="$base_kb" 'BEGIN {
      printf "%6d  %6.2f  %7.1f  %s\n", n, w, kb / 1024, (n > 1000 ? sprintf("%.0f", (kb - b) * 1024 / (n - 1000)) : "-") }'
  done
  rm -f entries.zip
  echo
fi

if [[ " $only " == *" growth "* ]]; then
  for k in 4 16; do
    if [ ! -d "tree-x$k" ]; then
      mkdir "tree-x$k.tmp"
      for c in $(seq 1 "$k"); do cp -al tree "tree-x$k.tmp/copy$c"; done
      mv "tree-x$k.tmp" "tree-x$k"
    fi
  done
  ln -sfn tree tree-x1
  for mb in 200 800; do
    [ -f "file-$mb.bin" ] || { for _ in $(seq 1 $((mb / 100))); do cat big.bin; done > "file-$mb.tmp" && mv "file-$mb.tmp" "file-$mb.bin"; }
  done
  echo "job          add s  peak MB | test s  peak MB | extract s  peak MB | add s per unit"
  measure_job() {  # LABEL UNITS ADD_OPTION PATH
    local label=$1 units=$2 option=$3 path=$4
    : > add.times; : > test.times; : > extract.times
    for _ in $(seq 1 "$reps"); do
      rm -f growth.zip; rm -rf growth-out
      run "$zipbench" add -6 "$option" growth.zip "$path" >> add.times
      run "$zipbench" test growth.zip >> test.times
      run "$zipbench" extract -o growth.zip growth-out >> extract.times
    done
    rm -rf growth-out growth.zip
    local a am t tm x xm
    a=$(cut -d' ' -f1 add.times | median); am=$(cut -d' ' -f2 add.times | median)
    t=$(cut -d' ' -f1 test.times | median); tm=$(cut -d' ' -f2 test.times | median)
    x=$(cut -d' ' -f1 extract.times | median); xm=$(cut -d' ' -f2 extract.times | median)
    awk -v l="$label" -v u="$units" -v a="$a" -v am="$am" -v t="$t" -v tm="$tm" -v x="$x" -v xm="$xm" 'BEGIN {
      printf "%-11s %6.2f  %7.1f | %6.2f  %7.1f | %9.2f  %7.1f | %.3f\n", l, a, am / 1024, t, tm / 1024, x, xm / 1024, a / u }'
  }
  measure_job "tree 1x" 1 -r tree-x1/
  measure_job "tree 4x" 4 -r tree-x4
  measure_job "tree 16x" 16 -r tree-x16
  measure_job "file 200 MiB" 2 -j file-200.bin
  measure_job "file 800 MiB" 8 -j file-800.bin
fi
echo "load now: $(cut -d' ' -f1-3 /proc/loadavg)"
