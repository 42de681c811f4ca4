#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs each for the given number of seconds
# (default 30) from the seed corpus in fuzz/corpus. New inputs go to a scratch folder, not into
# the repository; a crash leaves its input in build-fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
scripts/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTANREL_FUZZ=ON -DTANREL_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_login_args fuzz_config fuzz_decrypt fuzz_answer fuzz_settings
for target in login_args config decrypt answer settings; do
  scratch=$(mktemp -d)
  echo "fuzz_$target: ${seconds}s"
  status=0
  (cd build-fuzz && ./fuzz_$target -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
     "$scratch" ../fuzz/corpus/$target >"fuzz_$target.log" 2>&1) || status=$?
  rm -rf "$scratch"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|SUMMARY)' "build-fuzz/fuzz_$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "build-fuzz/fuzz_$target.log"
    echo "fuzz_$target failed"
    exit 1
  fi
done
