#!/usr/bin/env bash
# Builds the Debian package qvzip_<version>_<arch>.deb (program, libraries, stub,
# desktop entry, metadata, icons, file-manager actions) in build-package/ and checks
# it with lintian; any lintian error fails. Run by hand; it is a full Release build,
# too slow for the test suite. QVZIP_PACKAGE_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
if ! command -v lintian >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends lintian
fi
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null 2>&1 || { echo "package: $tool is missing" >&2; exit 1; }
done

build=${QVZIP_PACKAGE_BUILD_DIR:-build-package}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Debian's build flags, with all its hardening (fortified functions, read-only
# relocations bound at start), for the binaries that go into the package.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVZIP_BUILD_TESTS=OFF \
      -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
      -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
      -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# The program target brings the libraries, the stub and the scripts with it.
cmake --build "$build" --target qvzip -j "$(nproc)"
rm -f "$build"/qvzip_*.deb
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/qvzip_*.deb)
echo "package: $package"
dpkg-deb --info "$package" | sed -n '/Package:/,$p'
lintian --fail-on error --info "$package"
echo "install it with: sudo apt-get install ./$package"
