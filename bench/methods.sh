#!/usr/bin/env bash
# Extraction speed of the methods beyond deflate, beside 7zz on the same
# archives, and our Deflate64 decoder beside our inflate on the same data.
#
#   bench/methods.sh [BUILD_BIN_DIR]      (default: build/bin next to the sources)
#
# Environment: QVZIP_BENCH_DIR (work folder, default /tmp/qvzip-bench-methods),
# QVZIP_BENCH_REPS (runs per measurement, default 3; medians are reported),
# QVZIP_BENCH_CORPUS_MB (size of the corpus, default 64), QVZIP_BENCH_ONLY (a
# space-separated subset of: BZip2 LZMA Zstd Deflate64 Deflate).
#
# The corpus: C and C++ headers from /usr/include (text) followed by a quarter
# of its size from libLLVM (machine code), one file. 7zz writes the bzip2, LZMA,
# Deflate64 and deflate archives; the zstd tool compresses the zstd entry, which
# Python wraps in a zip (no peer writes that method into zips). Times are
# whole-process wall times from /usr/bin/time; 7zz runs with its default
# threads and with one (-mmt1), as our decoders use one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
bin=$(cd "$bin" && pwd)
zipbench=$bin/zipbench
work=${QVZIP_BENCH_DIR:-/tmp/qvzip-bench-methods}
reps=${QVZIP_BENCH_REPS:-3}
corpus_mb=${QVZIP_BENCH_CORPUS_MB:-64}
only=${QVZIP_BENCH_ONLY:-BZip2 LZMA Zstd Deflate64 Deflate}
python=/usr/bin/python3

[ -x "$zipbench" ] || { echo "no zipbench in $bin (build the zipbench target)" >&2; exit 2; }
for tool in 7zz zstd /usr/bin/time "$python"; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"

# ---- fixtures ---------------------------------------------------------------
corpus=corpus-$corpus_mb.bin
if [ ! -f "$corpus" ]; then
  echo "building the $corpus_mb MiB corpus" >&2
  text=$((corpus_mb * 1024 * 1024 * 3 / 4))
  (set +o pipefail; find /usr/include -name '*.h' -type f -print0 | sort -z | xargs -0 cat | head -c $text > corpus.tmp) 2>/dev/null
  llvm=$(ls /usr/lib/x86_64-linux-gnu/libLLVM-1*.so.1 | head -n 1)
  head -c $((corpus_mb * 1024 * 1024 - $(stat -c %s corpus.tmp))) "$llvm" >> corpus.tmp
  mv corpus.tmp "$corpus"
fi
for m in BZip2 LZMA Deflate64 Deflate; do
  [ -f "$m-$corpus_mb.zip" ] || { echo "7zz: $m" >&2; 7zz a -tzip -mm=$m "$m-$corpus_mb.zip" "$corpus" > /dev/null; }
done
if [ ! -f "Zstd-$corpus_mb.zip" ]; then
  echo "zstd" >&2
  zstd -q -f -3 "$corpus" -o corpus.zst
  "$python" - "$corpus" corpus.zst "Zstd-$corpus_mb.zip" <<'PY'
import struct, sys, zlib
plain_path, packed_path, out = sys.argv[1:4]
crc, size = 0, 0
with open(plain_path, "rb") as f:
    while chunk := f.read(1 << 20):
        crc = zlib.crc32(chunk, crc)
        size += len(chunk)
data = open(packed_path, "rb").read()
name = plain_path.encode()
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, 93, 0, 0x5A21, crc, len(data), size, len(name), 0) + name
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x033F, 63, 0, 93, 0, 0x5A21, crc, len(data), size,
                      len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
with open(out, "wb") as f:
    f.write(local + data + central + end)
PY
  rm -f corpus.zst
fi

# ---- measurements -----------------------------------------------------------
rm -f ./*.times
# measure NAME COMMAND...: runs the command after clearing its output folder,
# appends the wall time to NAME.times.
measure() {
  local name=$1
  shift
  rm -f "$name.times"
  for _ in $(seq "$reps"); do
    rm -rf out
    mkdir out
    /usr/bin/time -f "%e" -o time.tmp "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat time.tmp >> "$name.times"
  done
  rm -rf out
}
median() { sort -n "$1.times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "corpus: $corpus_mb MiB; medians of $reps runs, whole process, seconds"
printf '%-10s %10s %8s %8s %8s %10s %10s\n' method "zip size" ours 7zz 7zz-mmt1 "ours/7zz" "ours/mmt1"
for m in $only; do
  archive=$m-$corpus_mb.zip
  measure "ours-$m" "$zipbench" extract -o "$archive" out
  measure "7zz-$m" 7zz x -y -oout "$archive"
  measure "7zz1-$m" 7zz x -y -mmt1 -oout "$archive"
  o=$(median "ours-$m"); t=$(median "7zz-$m"); t1=$(median "7zz1-$m")
  printf '%-10s %10s %8s %8s %8s %10s %10s\n' "$m" "$(stat -c %s "$archive")" "$o" "$t" "$t1" "$(ratio "$o" "$t")" "$(ratio "$o" "$t1")"
done
if [ -f ours-Deflate64.times ] && [ -f ours-Deflate.times ]; then
  echo "Deflate64 / deflate, ours: $(ratio "$(median ours-Deflate64)" "$(median ours-Deflate)")"
fi
