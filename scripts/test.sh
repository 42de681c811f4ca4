#!/usr/bin/env bash
# Everything CI checks: a build with warnings as errors, the lint, its tests, a short fuzzing pass, then
# the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANREL_WERROR=ON -DTANREL_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
# Form: clang-format, clang-tidy over cli/, includes that go one way.
scripts/lint.sh build
(cd build && ctest --output-on-failure -j "$jobs")

# A short pass of every fuzz target (libFuzzer, clang 14, sanitizers on).
scripts/fuzz.sh "${TANREL_FUZZ_SECONDS:-30}"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANREL_WERROR=ON -DTANREL_SANITIZE=ON -DTANREL_TESTS=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
