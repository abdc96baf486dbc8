#!/usr/bin/env bash
# ftpbench beside curl against an FTP server of your own on this machine (vsftpd,
# proftpd, pure-ftpd, ...): an upload of MEGABYTES (200) into the folder "upload", then
# a listing of a folder of 20,000 files. Whole-process wall time, median of ROUNDS (5)
# runs each, and peak memory; the uploaded bytes are compared with the file sent.
#
#   FTP_PASSWORD=... bench/ftp/server-bench.sh [--tls] HOST PORT USER HOME [MEGABYTES]
#
# HOME is the user's folder on the server as this machine sees it: the script makes
# HOME/upload and HOME/many (20,000 empty files) there and reads the uploads back.
# With --tls both sides use explicit TLS; the server's certificate is taken as it is
# (ftpbench trusts its fingerprint, curl gets -k). BIN names ftpbench's folder
# (default build/bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${BIN:-$here/../../build/bin}" && pwd)
tls=()
curl_tls=()
if [ "${1:-}" = --tls ]; then
  shift
  tls=(--tls)
  curl_tls=(--ssl-reqd -k)
fi
host=$1 port=$2 user=$3 home=$4 mb=${5:-200}
rounds=${ROUNDS:-5}
: "${FTP_PASSWORD:?set FTP_PASSWORD}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$home/upload" "$home/many"
if [ "$(find "$home/many" -maxdepth 1 -type f | wc -l)" -lt 20000 ]; then
  (cd "$home/many" && seq -f 'entry number %05g.txt' 1 20000 | xargs -d '\n' touch)
fi
owner=$(stat -c %U "$home")
chown -R "$owner" "$home/upload" "$home/many" 2>/dev/null || true
head -c $((mb * 1000000)) /dev/urandom >"$work/big.bin"

if [ ${#tls[@]} -gt 0 ]; then
  fingerprint=$(echo | openssl s_client -connect "$host:$port" -starttls ftp 2>/dev/null \
                | openssl x509 -noout -fingerprint -sha256 | cut -d= -f2)
  tls+=(--trust "$fingerprint")
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# label, function: the median wall time and the largest peak of ROUNDS runs. The
# function runs in a shell of its own, so that /usr/bin/time times the whole of it.
measure() {
  local label=$1; shift
  : >"$work/times"
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f "%e %M" -o "$work/one" bash -c "$1" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    cat "$work/one" >>"$work/times"
  done
  printf '%-28s %6s s   peak %6s KB\n' "$label" "$(cut -d' ' -f1 "$work/times" | median)" \
      "$(cut -d' ' -f2 "$work/times" | sort -n | tail -1)"
}
# The options go to the timed shells as words (none holds a blank).
tls_words="${tls[*]}" curl_tls_words="${curl_tls[*]}"
ours_put() { printf '%s\n' "$FTP_PASSWORD" | "$bin/ftpbench" --host "$host" --port "$port" --user "$user" \
                 --password-stdin $tls_words --cwd upload put "$work/big.bin"; }
ours_list() { printf '%s\n' "$FTP_PASSWORD" | "$bin/ftpbench" --host "$host" --port "$port" --user "$user" \
                  --password-stdin $tls_words list many; }
curl_put() { curl -sS $curl_tls_words -T "$work/big.bin" "ftp://$user:$FTP_PASSWORD@$host:$port/upload/"; }
curl_list() { curl -sS $curl_tls_words "ftp://$user:$FTP_PASSWORD@$host:$port/many/"; }
export -f ours_put ours_list curl_put curl_list
export bin host port user work tls_words curl_tls_words

measure "ftpbench put $mb MB" ours_put
cmp "$work/big.bin" "$home/upload/big.bin"
rm -f "$home/upload/big.bin"
measure "curl put $mb MB" curl_put
cmp "$work/big.bin" "$home/upload/big.bin"
rm -f "$home/upload/big.bin"
measure "ftpbench list 20,000" ours_list
measure "curl list 20,000" curl_list
