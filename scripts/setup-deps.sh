#!/usr/bin/env bash
# Installs the Debian packages qvzip needs to build, run and test. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  zlib1g-dev libdeflate-dev libsodium-dev libssl-dev
  libbz2-dev liblzma-dev libzstd-dev libisal-dev
  libgtest-dev googletest
  zip unzip 7zip libarchive-tools python3
  libssh-dev openssh-server openssh-client
  python3-aiosmtpd python3-pyftpdlib python3-openssl dnsmasq-base dovecot-pop3d curl openssl
  clang libclang-rt-14-dev
  xvfb xauth xdg-utils
  # -- desktop --: checking the desktop entry, the file-manager actions and the metadata
  desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
