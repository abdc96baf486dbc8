#!/usr/bin/env bash
# FTP upload benchmark: ftpbench beside curl -T, the same file to the same pyftpdlib
# server on loopback, whole-process wall time and peak memory from /usr/bin/time; then
# the same over explicit TLS beside Python's ftplib (FTP_TLS) to a TLS-only server.
#
#   bench/ftp/ftp-bench.sh [BUILD_BIN_DIR] [MEGABYTES]     (defaults: build/bin, 500)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
mb=${2:-500}
work=$(mktemp -d)
trap 'kill $server $tls_server 2>/dev/null; rm -rf "$work"' EXIT
tls_server=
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
rm -f "$work/root/big.bin"

# Explicit TLS, certificate trusted by its fingerprint.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
fingerprint=$(openssl x509 -in "$work/cert.pem" -noout -fingerprint -sha256 | cut -d= -f2)
tls_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 "$here/../../tests/support/servers/ftp_server.py" --port "$tls_port" --root "$work/root" \
    --user "bench:pw:elradfmw" --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" --tls-required \
    >"$work/tls-server.log" 2>&1 &
tls_server=$!
for _ in $(seq 50); do grep -q READY "$work/tls-server.log" && break; sleep 0.1; done
upload_tls() {
  echo pw | "$bin/ftpbench" --host 127.0.0.1 --port "$tls_port" --user bench --password-stdin \
      --tls --trust "$fingerprint" put "$1"
}
export -f upload_tls; export tls_port fingerprint
run "ftpbench TLS 1 MB:" bash -c 'upload_tls "$0"' "$work/small.bin"
run "ftpbench TLS $mb MB:" bash -c 'upload_tls "$0"' "$work/big.bin"
cmp "$work/big.bin" "$work/root/big.bin"
rm -f "$work/root/big.bin"
run "python ftplib TLS $mb MB:" /usr/bin/python3 -c '
import ftplib, ssl, sys
context = ssl.create_default_context(); context.check_hostname = False; context.verify_mode = ssl.CERT_NONE
ftp = ftplib.FTP_TLS(context=context); ftp.connect("127.0.0.1", int(sys.argv[1])); ftp.login("bench", "pw"); ftp.prot_p()
with open(sys.argv[2], "rb") as f: ftp.storbinary("STOR big.bin", f, blocksize=262144)
ftp.quit()' "$tls_port" "$work/big.bin"
cmp "$work/big.bin" "$work/root/big.bin"
