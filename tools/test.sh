#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer configuration, and runs
# every test (unit, GL, end-to-end) in both, under a virtual X display when there is none.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

jobs=$(nproc)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_BENCHMARKS=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZR_SANITIZE=ON -DZR_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build-asan" -j"$jobs"

status=0
echo "== Tests: normal build"
(cd "$top/build" && ctest --output-on-failure) || status=1
echo "== Tests: AddressSanitizer and UndefinedBehaviorSanitizer build"
# Leak checking covers our own code in the unit tests; the GL driver and the window
# system keep allocations until exit, so it is off where they are loaded.
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -L unit) || status=1
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -LE unit) || status=1
exit $status
