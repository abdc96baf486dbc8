#!/usr/bin/env bash
# Quick check that zipbench drives both libraries: add a tiny tree, test it,
# extract it, compare, and let unzip confirm the archive. No timing here.
set -euo pipefail
zipbench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/sub/deeper"
printf 'hello\n' > "$work/tree/a.txt"
head -c 200000 /dev/urandom > "$work/tree/sub/random.bin"
seq 1 20000 > "$work/tree/sub/deeper/numbers.txt"
: > "$work/tree/empty.txt"

"$zipbench" add -9 -r "$work/out.zip" "$work/tree" | grep -q '^add: 4 files'
"$zipbench" test "$work/out.zip" | grep -q '^test: 4 files'
unzip -tq "$work/out.zip" >/dev/null
"$zipbench" extract "$work/out.zip" "$work/dest" | grep -q '^extract: 4 files'
diff -r "$work/tree" "$work/dest${work}/tree"

# -j stores bare names; a wrong password is a message and a non-zero exit.
"$zipbench" add -j -P secret "$work/locked.zip" "$work/tree/a.txt" >/dev/null
unzip -Z1 "$work/locked.zip" | grep -qx 'a.txt'
"$zipbench" test -P secret "$work/locked.zip" >/dev/null
if "$zipbench" test -P wrong "$work/locked.zip" >/dev/null 2>&1; then
  echo "a wrong password was not reported" >&2
  exit 1
fi
# "list" exists when zipbench was built with the archive component.
if "$zipbench" 2>&1 | grep -q 'zipbench list'; then
  "$zipbench" list "$work/out.zip" 2>/dev/null | grep -q '^list: 4 entries'
  # A name extraction refuses is an error for list as for test: exit 1, named whole.
  /usr/bin/python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("ok.txt", "fine")
    z.writestr("../evil.txt", "outside")' "$work/unsafe.zip"
  for command in list test; do
    if "$zipbench" $command "$work/unsafe.zip" > "$work/$command.out" 2>&1; then
      echo "$command accepted an unsafe name" >&2
      exit 1
    fi
  done
  grep -q 'unsafe name.*: \.\./evil.txt$' "$work/list.out"
  "$zipbench" list "$work/out.zip" | grep -vq 'unsafe'
fi
echo "zipbench smoke test passed"
