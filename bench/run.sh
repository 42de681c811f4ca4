#!/usr/bin/env bash
# Prints tanrel's figures next to what a user would otherwise run on the same input:
#   start-up        `tanrel version` against Debian's AWS CLI `aws --version`
#   merge           mergeConfig on 1,000 / 10,000 / 100,000 sections against botocore parsing them
#   login --code    a whole login against the development service with 10 / 100 / 1,000 permission
#                   sets: the client's own CPU time (user + system) and peak memory
# Run on purpose on a quiet machine; nothing here passes or fails a build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
if [ ! -x /usr/bin/aws ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -q --no-install-recommends awscli >&2
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tanrel merge_bench >/dev/null
tmp=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source tools/dev_service.sh

now_ns() { date +%s%N; }

# Mean wall time in milliseconds of `runs` runs of a command, and its peak memory in KiB.
startup() {
  local runs=$1
  shift
  "$@" >/dev/null 2>&1
  local start end
  start=$(now_ns)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
  end=$(now_ns)
  local rss
  rss=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
  awk -v ns=$((end - start)) -v n="$runs" -v rss="$rss" 'BEGIN { printf "%.2f %s\n", ns / n / 1e6, rss }'
}

echo "== start-up (mean of repeated runs)"
printf '%-28s %10s %12s\n' command wall_ms peak_rss_kb
read -r tms trss < <(startup 200 build/tanrel version)
read -r ams arss < <(startup 10 /usr/bin/aws --version)
printf '%-28s %10s %12s\n' "tanrel version" "$tms" "$trss" "aws --version (Debian)" "$ams" "$arss"
awk -v a="$ams" -v t="$tms" 'BEGIN { printf "ratio: the AWS CLI takes %.0fx as long\n\n", a / t }'

echo "== merge (one mergeConfig; botocore parses the same file)"
printf '%-10s %12s %10s %12s %12s %14s %8s\n' sections bytes merge_ms peak_rss_kb botocore_ms botocore_rss_kb ratio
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
  ratio=$(awk -v b="$bms" -v m="$ms" 'BEGIN { printf "%.0fx", b / m }')
  printf '%-10s %12s %10s %12s %12s %14s %8s\n' "$sections" "$bytes" "$ms" "$rss" "$bms" "$brss" "$ratio"
done
echo

echo "== login --code against the development service (median of 5 runs into one config)"
printf '%-16s %14s %12s %12s\n' permission_sets client_cpu_ms wall_ms peak_rss_kb
for n in 10 100 1000; do
  /usr/bin/python3 - "$n" >"$tmp/service.json" <<'PY'
import json, sys
n = int(sys.argv[1])
sets = [{"accountId": "%012d" % (100000000000 + i // 10), "accountName": "Account %d" % (i // 10),
         "permissionSet": "Set%d" % (i % 10)} for i in range(n)]
print(json.dumps({"org": "acme", "email": "ann.lee@example.com", "region": "eu-west-1", "permissionSets": sets}))
PY
  start_dev_service "$tmp" --config "$tmp/service.json" --reusable-code
  home="$tmp/home-$n"
  mkdir -p "$home"
  : >"$tmp/runs"
  for _ in 1 2 3 4 5; do
    env -u AWS_CONFIG_FILE HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      /usr/bin/time -o "$tmp/time" -f '%U %S %e %M' build/tanrel login "$base" --code "$code" </dev/null >/dev/null 2>&1
    awk '{ printf "%.1f %.0f %d\n", ($1 + $2) * 1000, $3 * 1000, $4 }' "$tmp/time" >>"$tmp/runs"
  done
  written=$(grep -c '^\[profile acme-' "$home/.aws/config")
  [ "$written" -eq "$n" ] || { echo "login wrote $written profiles, not $n" >&2; exit 1; }
  read -r cpu wall rss < <(sort -n "$tmp/runs" | sed -n 3p)
  printf '%-16s %14s %12s %12s\n' "$n" "$cpu" "$wall" "$rss"
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=
done
echo "(wall time includes the development service encrypting every token in Python)"
