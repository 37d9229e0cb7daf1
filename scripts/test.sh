#!/usr/bin/env bash
# Sets up, builds and runs every test. With --sanitize: a second build folder
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

dir=build/test
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build/sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON -DZELTO_BUILD_BENCH=OFF)
  # Mesa's driver leaves dynamic thread-local blocks that LeakSanitizer
  # crashes on when it walks them; it need not track them.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The instrumented program runs several times slower; runs of the whole
  # program last longer so they reach the same points.
  export ZELTO_TEST_TIME_SCALE=3
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
jobs=$(nproc)
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
