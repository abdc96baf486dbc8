#!/usr/bin/env bash
# Speed, size and memory of qvzip's libraries (through zipbench) beside zip and
# unzip, on the same files in the same run.
#
#   bench/compare.sh [BUILD_BIN_DIR]      (default: build/bin next to the sources)
#
# Environment: QVZIP_BENCH_DIR (work folder, default /tmp/qvzip-bench),
# QVZIP_BENCH_REPS (runs per measurement, default 3; medians are reported),
# QVZIP_BENCH_ONLY (a space-separated subset of: tree big list),
# QVZIP_BENCH_HUGE=1 also streams a 2 GiB file at level 1 to check peak memory.
#
# Fixtures (tree, big, list): see fixtures.sh.
# Times are whole-process wall times and peak memory the maximum resident set,
# both from /usr/bin/time. The archives name the files by the same absolute
# paths (zip -D: no folder entries, as zipbench adds none), so sizes compare.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
bin=$(cd "$bin" && pwd)
zipbench=$bin/zipbench
work=${QVZIP_BENCH_DIR:-/tmp/qvzip-bench}
reps=${QVZIP_BENCH_REPS:-3}
only=${QVZIP_BENCH_ONLY:-tree big list}
python=/usr/bin/python3

[ -x "$zipbench" ] || { echo "no zipbench in $bin (build the zipbench target)" >&2; exit 2; }
for tool in zip unzip /usr/bin/time "$python"; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"

# ---- fixtures (shared with scaling.sh) ----------------------------------------
. "$here/fixtures.sh"
build_tree_fixture
build_big_fixture
build_list_fixture
tree_files=$(find tree -type f | wc -l)
tree_bytes=$(du -sb tree | cut -f1)

# ---- measuring ----------------------------------------------------------------
# measure NAME COMMAND...: runs the command, appends "wall_s peak_kb user_s sys_s" to NAME.times.
measure() {
  local name=$1; shift
  if ! /usr/bin/time -f '%e %M %U %S' -o "$name.last" "$@" >/dev/null 2>"$name.err"; then
    echo "FAILED: $*" >&2; cat "$name.err" >&2; exit 1
  fi
  tail -n 1 "$name.last" >> "$name.times"
}
median_column() {  # FILE COLUMN
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
median_cpu() {  # FILE: median of user + system seconds
  awk '{ print $3 + $4 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
max_column() {
  sort -n -k"$2","$2" "$1" | tail -n 1 | awk -v c="$2" '{ print $c }'
}
size_of() { stat -c %s "$1"; }

results=()
report() {  # LABEL ZIPNAME OURNAME GOAL_RATIO [ZIP_ARCHIVE OUR_ARCHIVE]
  local label=$1 theirs=$2 ours=$3 goal=$4
  local t o ct co mt mo ratio cpu_ratio verdict sizes=""
  t=$(median_column "$theirs.times" 1); o=$(median_column "$ours.times" 1)
  ct=$(median_cpu "$theirs.times"); co=$(median_cpu "$ours.times")
  mt=$(max_column "$theirs.times" 2); mo=$(max_column "$ours.times" 2)
  ratio=$(awk -v t="$t" -v o="$o" 'BEGIN { printf "%.2f", (o > 0 ? t / o : 0) }')
  cpu_ratio=$(awk -v t="$ct" -v o="$co" 'BEGIN { printf "%.2f", (o > 0 ? t / o : 0) }')
  verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r >= g ? "met" : "MISSED") }')
  if [ $# -ge 6 ]; then
    local zs os
    zs=$(size_of "$5"); os=$(size_of "$6")
    sizes=$(awk -v z="$zs" -v o="$os" 'BEGIN { printf "\n%24s size zip %d, ours %d (%.4f)%s", "", z, o, o / z, (o <= z ? "" : " LARGER") }')
  fi
  results+=("$(printf '%-22s wall zip %7.2fs ours %7.2fs x%-6s goal x%-2s %-6s | cpu zip %7.2fs ours %7.2fs x%-6s | peak MB zip %6.1f ours %6.1f%s' \
    "$label" "$t" "$o" "$ratio" "$goal" "$verdict" "$ct" "$co" "$cpu_ratio" \
    "$(awk -v k="$mt" 'BEGIN{print k/1024}')" "$(awk -v k="$mo" 'BEGIN{print k/1024}')" "$sizes")")
}

rm -f ./*.times ./*.err ./*.last
for run in $(seq 1 "$reps"); do
  echo "run $run of $reps" >&2
  if [[ " $only " == *" tree "* ]]; then
    rm -f tree-zip.zip tree-ours.zip
    measure tree-zip-add zip -q -r -9 -D tree-zip.zip "$work/tree"
    measure tree-ours-add "$zipbench" add -9 -r tree-ours.zip "$work/tree"
    rm -rf x-zip x-ours
    measure tree-zip-extract unzip -q -o tree-zip.zip -d x-zip
    measure tree-ours-extract "$zipbench" extract -o tree-ours.zip x-ours
    rm -rf x-zip x-ours
  fi
  if [[ " $only " == *" big "* ]]; then
    rm -f big-zip.zip big-ours.zip
    measure big-zip-add zip -q -9 big-zip.zip "$work/big.bin"
    measure big-ours-add "$zipbench" add -9 big-ours.zip "$work/big.bin"
    rm -rf x-zip x-ours
    measure big-zip-extract unzip -q -o big-zip.zip -d x-zip
    measure big-ours-extract "$zipbench" extract -o big-ours.zip x-ours
    cmp -s x-ours/"$work"/big.bin big.bin || { echo "extracted big.bin differs" >&2; exit 1; }
    rm -rf x-zip x-ours
  fi
  if [[ " $only " == *" list "* ]]; then
    measure list-zip unzip -l list.zip
    measure list-ours "$zipbench" list list.zip
    rm -rf x-list
    measure list-unzip-extract unzip -q -o list.zip -d x-list
    rm -rf x-list
  fi
done

if [ "${QVZIP_BENCH_HUGE:-0}" = 1 ]; then
  echo "streaming a 2 GiB file" >&2
  [ -f huge.bin ] || { for _ in $(seq 1 20); do cat big.bin; done | head -c $((2048 * 1024 * 1024)) > huge.bin; }
  rm -f huge-ours.zip
  measure huge-ours-add "$zipbench" add -1 huge-ours.zip "$work/huge.bin"
  rm -rf x-ours
  measure huge-ours-extract "$zipbench" extract -o huge-ours.zip x-ours
  rm -rf x-ours huge-ours.zip
fi

echo
echo "qvzip libraries (zipbench) beside zip/unzip; medians of $reps runs, whole process"
echo "wall: elapsed time; cpu: user + system time (less sensitive to other load); load now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $tree_files files, $tree_bytes bytes; big: $(size_of big.bin) bytes; list: 100000 entries"
if [[ " $only " == *" tree "* ]]; then
  report "tree add -9" tree-zip-add tree-ours-add 4 tree-zip.zip tree-ours.zip
  report "tree extract" tree-zip-extract tree-ours-extract 2
fi
if [[ " $only " == *" big "* ]]; then
  report "100 MiB add -9" big-zip-add big-ours-add 3 big-zip.zip big-ours.zip
  report "100 MiB extract" big-zip-extract big-ours-extract 2
fi
if [[ " $only " == *" list "* ]]; then
  report "list 100,000 entries" list-zip list-ours 2
fi
printf '%s\n' "${results[@]}"
# The unzipping wizard on the same archive: from being handed it to the first
# painted contents list, inside one process (wizardbench, offscreen).
if [[ " $only " == *" list "* ]]; then
  if [ -x "$bin/wizardbench" ]; then
    mkdir -p -m 700 "$work/runtime"
    XDG_RUNTIME_DIR=$work/runtime "$bin/wizardbench" --list list.zip --rounds "$reps" | tail -n 1 |
      awk '{ for (i = 1; i < NF; ++i) if ($i == "median") m = $(i + 1)
             print $0 "; goal 0.3 s " (m + 0 <= 0.3 ? "met" : "MISSED") }'
    # "All Files" of the same archive through the wizard, from the click on
    # "Un-Zip It!" to the done page, beside unzip -q (whole process) into a fresh folder.
    u=$(median_column list-unzip-extract.times 1)
    mkdir -p x-wizard
    XDG_RUNTIME_DIR=$work/runtime "$bin/wizardbench" --extract-all list.zip x-wizard --rounds "$reps" | tail -n 1 |
      awk -v u="$u" '{ for (i = 1; i < NF; ++i) if ($i == "median") m = $(i + 1)
             print $0 "; unzip -q " u " s; goal no slower " (m + 0 <= u + 0 ? "met" : "MISSED") }'
    rm -rf x-wizard
  else
    echo "no wizardbench in $bin: the wizard's listing and extraction were not measured"
  fi
fi
if [ -f huge-ours-add.times ]; then
  awk '{ printf "2 GiB add -1: %.2fs wall, peak %.1f MB\n", $1, $2 / 1024 }' huge-ours-add.times
  awk '{ printf "2 GiB extract: %.2fs wall, peak %.1f MB\n", $1, $2 / 1024 }' huge-ours-extract.times
fi
