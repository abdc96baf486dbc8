#!/usr/bin/env bash
# FTP upload benchmark: ftpbench beside curl -T, the same file to the same pyftpdlib
# server on loopback, whole-process wall time and peak memory from /usr/bin/time.
#
#   bench/ftp/ftp-bench.sh [BUILD_BIN_DIR] [MEGABYTES]     (defaults: build/bin, 500)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
mb=${2:-500}
work=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/root"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 "$here/../../tests/support/servers/ftp_server.py" --port "$port" --root "$work/root" \
    --user "bench:pw:elradfmw" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do grep -q READY "$work/server.log" && break; sleep 0.1; done
head -c 1000000 /dev/urandom >"$work/small.bin"
head -c $((mb * 1000000)) /dev/urandom >"$work/big.bin"
run() {  # label, command...: prints wall seconds and peak KB
  local label=$1; shift
  /usr/bin/time -f "$label %e s wall, %M KB peak" "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  tail -1 "$work/time.txt"
}
upload() { echo pw | "$bin/ftpbench" --host 127.0.0.1 --port "$port" --user bench --password-stdin put "$1"; }
export -f upload; export bin port
run "ftpbench 1 MB:" bash -c 'upload "$0"' "$work/small.bin"
run "ftpbench $mb MB:" bash -c 'upload "$0"' "$work/big.bin"
cmp "$work/big.bin" "$work/root/big.bin"
rm -f "$work/root/big.bin"
run "curl $mb MB:" curl -sS -T "$work/big.bin" "ftp://bench:pw@127.0.0.1:$port/"
cmp "$work/big.bin" "$work/root/big.bin"
