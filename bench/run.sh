#!/usr/bin/env bash
# Prints every figure of tanrel's performance table next to its anchor, as ratios from one run,
# with the peak RSS of each process (bench/bench.py measures and prints):
#   start-up        `tanrel version` against `/bin/true` and Debian's AWS CLI `aws --version`
#   a big config    what a 10,000- and a 100,000-section AWS config add to a `--code` login of 10
#                   profiles against the development service, against botocore reading the file
#   memory          the peak RSS of that login at 100,000 sections against the file's size
#   fuzzing         fuzz_config's executions per second against the other fuzz targets'
# Run on purpose on a quiet machine; nothing here passes or fails a build. BENCH_STARTUP_RUNS,
# BENCH_LOGIN_RUNS and BENCH_FUZZ_SECONDS change how long it measures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The AWS CLI is only an anchor: without it that figure is reported as not measured.
if [ ! -x /usr/bin/aws ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -q --no-install-recommends awscli >&2 || echo "awscli not installed" >&2
fi
jobs=${BENCH_JOBS:-2}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target tanrel merge_bench >/dev/null
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTANREL_FUZZ=ON -DTANREL_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_login_args fuzz_config fuzz_decrypt fuzz_answer fuzz_settings >/dev/null
echo "tanrel $(build/tanrel version) on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo
exec /usr/bin/python3 bench/bench.py
