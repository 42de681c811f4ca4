#!/usr/bin/env bash
# The main job, on this machine alone: builds tanrel, starts the development service, signs in
# through a browser (headless Chromium unless BROWSER names another), shows the report and the
# profiles written, and has the AWS SDK for JavaScript assume one of them.
# The demo's home is build/demo-home: your own ~/.aws is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANREL_TESTS=OFF >/dev/null
cmake --build build --target tanrel >/dev/null
(cd tests/e2e && [ -d node_modules/@aws-sdk/client-sts ] || npm ci --no-audit --no-fund --loglevel=error)

demo="$root/build/demo-home"
rm -rf "$demo"
mkdir -p "$demo"
source tools/dev_service.sh
service_pid=
trap '[ -z "$service_pid" ] || kill $service_pid 2>/dev/null || true' EXIT
start_dev_service "$demo"

export HOME="$demo" XDG_CONFIG_HOME="$demo/.config"
export BROWSER="${BROWSER:-$root/tools/headless_browser.sh}"
echo "\$ tanrel login $base"
build/tanrel login "$base" </dev/null
echo
echo "\$ cat $demo/.aws/config"
cat "$demo/.aws/config"
echo
echo "\$ ls -l $demo/.aws/tanrel/acme"
ls -l "$demo/.aws/tanrel/acme"
echo
echo "The AWS SDK for JavaScript assumes acme-prod-admin through the development service's STS:"
(cd tests/e2e && AWS_CONFIG_FILE="$demo/.aws/config" AWS_ENDPOINT_URL_STS="$base/sts" \
  AWS_SHARED_CREDENTIALS_FILE=/dev/null NODE_NO_WARNINGS=1 node caller_identity.mjs acme-prod-admin)
