#!/usr/bin/env bash
# SFTP upload benchmark: ftpbench --sftp beside curl -T sftp:// (libssh2) and OpenSSH's
# sftp -b, the same file to the same OpenSSH sshd on loopback (its own host key, key
# login for the current user), whole-process wall time and peak memory from
# /usr/bin/time; each upload is compared with the original.
#
#   bench/ftp/sftp-bench.sh [BUILD_BIN_DIR] [MEGABYTES]     (defaults: build/bin, 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
mb=${2:-200}
work=$(mktemp -d)
chmod 755 "$work"
server=
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/home/.ssh"
user=$(id -un)
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/home/.ssh/id_ed25519"
cp "$work/home/.ssh/id_ed25519.pub" "$work/authorized_keys"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
[ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
Subsystem sftp internal-sftp
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
server=$!
for _ in $(seq 50); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done
fingerprint=$(ssh-keygen -l -E sha256 -f "$work/host_key.pub" | cut -d' ' -f2)
head -c 1000000 /dev/urandom >"$work/small.bin"
head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/big.bin"
export HOME="$work/home"
unset SSH_AUTH_SOCK
run() {  # label, command...: prints wall seconds and peak KB
  local label=$1; shift
  /usr/bin/time -f "$label %e s wall, %M KB peak" "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  tail -1 "$work/time.txt"
}
ours() { "$bin/ftpbench" --sftp --host 127.0.0.1 --port "$port" --user "$user" --trust "$fingerprint" --cwd "$work/root" put "$1"; }
export -f ours; export bin port user fingerprint work
run "ftpbench --sftp 1 MB:" bash -c 'ours "$0"' "$work/small.bin"
run "ftpbench --sftp $mb MiB:" bash -c 'ours "$0"' "$work/big.bin"
cmp "$work/big.bin" "$work/root/big.bin"; rm -f "$work/root/big.bin"
run "curl -T sftp:// $mb MiB:" curl -sS --key "$HOME/.ssh/id_ed25519" --pubkey "$HOME/.ssh/id_ed25519.pub" \
    --hostpubsha256 "${fingerprint#SHA256:}" -T "$work/big.bin" "sftp://$user@127.0.0.1:$port$work/root/"
cmp "$work/big.bin" "$work/root/big.bin"; rm -f "$work/root/big.bin"
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$HOME/.ssh/known_hosts"
echo "put $work/big.bin $work/root/big.bin" >"$work/batch"
run "sftp -b $mb MiB:" sftp -q -b "$work/batch" -P "$port" -i "$HOME/.ssh/id_ed25519" \
    -o UserKnownHostsFile="$HOME/.ssh/known_hosts" -o BatchMode=yes "$user@127.0.0.1"
cmp "$work/big.bin" "$work/root/big.bin"
