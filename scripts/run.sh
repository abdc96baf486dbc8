#!/usr/bin/env bash
# Installs what is missing, builds qvzip and starts it. Arguments go to qvzip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVZIP_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target qvzip
exec build/bin/qvzip "$@"
