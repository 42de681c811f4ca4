#!/usr/bin/env bash
# Prints the merge's time and peak memory for configs of 1,000, 10,000 and 100,000 sections,
# next to botocore parsing the same file. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target merge_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-10s %12s %12s %14s %14s %16s\n' sections bytes merge_ms peak_rss_kb botocore_ms botocore_rss_kb
for n in 1000 10000 100000; do
  read -r sections bytes ms rss _ < <(build/merge_bench "$n" "$tmp/config")
  read -r bms brss < <(/usr/bin/python3 - "$tmp/config" <<'PY'
import resource, sys, time
import botocore.configloader as c
start = time.perf_counter()
c.raw_config_parse(sys.argv[1])
print("%.2f %d" % ((time.perf_counter() - start) * 1000, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
PY
)
  printf '%-10s %12s %12s %14s %14s %16s\n' "$sections" "$bytes" "$ms" "$rss" "$bms" "$brss"
done
