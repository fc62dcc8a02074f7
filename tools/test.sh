#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer configuration, and runs
# every test (unit, GL, end-to-end) in both, under a virtual X display when there is none;
# then runs each fuzz target of a third, clang build for a fixed time.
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
# The fuzz targets (docs/design.md, "Fuzzing"): clang and libFuzzer, only the targets and the
# parts of the program they call. ZR_FUZZ_SECONDS sets how long each runs (60).
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-fuzz" -DZR_FUZZ=ON -DZR_BENCHMARKS=OFF \
  -DZR_FUZZ_SECONDS="${ZR_FUZZ_SECONDS:-60}" >/dev/null
cmake --build "$top/build-fuzz" -j"$jobs" --target fuzz

status=0
echo "== Tests: normal build"
(cd "$top/build" && ctest --output-on-failure) || status=1
echo "== Tests: AddressSanitizer and UndefinedBehaviorSanitizer build"
# Leak checking covers our own code in the unit tests; the GL driver and the window
# system keep allocations until exit, so it is off where they are loaded.
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -L unit) || status=1
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -LE unit) || status=1
echo "== Fuzzing: each parser of outside input for a fixed time"
(cd "$top/build-fuzz" && ctest --output-on-failure -L fuzz -j"$jobs") || status=1
cat "$top"/build-fuzz/tests/fuzz/runs/*/summary 2>/dev/null || true
exit $status
