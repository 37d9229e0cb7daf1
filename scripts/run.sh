#!/usr/bin/env bash
# Sets up, builds in Release and runs the screen saver: in a window of its own
# when $DISPLAY is set, otherwise headless for a few seconds, writing stills
# to a folder it names. Arguments, when given, go to the program as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target zelto-saver
program=build/release/bin/zelto-saver

if [ $# -gt 0 ] || [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

stills="$(mktemp -d "${TMPDIR:-/tmp}/zelto-stills.XXXXXX")"
echo "No display: running headless for 8 seconds, stills every second in $stills"
"$program" --headless --size 960x540 --seconds 8 --stills "$stills"
echo "Stills are in $stills"
