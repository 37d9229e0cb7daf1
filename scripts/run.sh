#!/usr/bin/env bash
# Sets up, builds in Release and runs the screen saver.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target zelto
exec build/release/bin/zelto "$@"
