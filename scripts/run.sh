#!/usr/bin/env bash
# Installs what is missing, builds qvzip and starts it. Arguments go to qvzip.
# QVZIP_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
build=${QVZIP_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVZIP_BUILD_TESTS=OFF
# The program target brings the compression libraries and the stub along.
cmake --build "$build" -j "$(nproc)" --target qvzip
exec "$build/bin/qvzip" "$@"
