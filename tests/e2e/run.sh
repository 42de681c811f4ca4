#!/usr/bin/env bash
# End to end: the built tanrel signs in against the development service through headless
# Chromium and with a pasted code, and the AWS SDK for JavaScript assumes a written profile.
# Usage: tests/e2e/run.sh path/to/tanrel
set -euo pipefail
tanrel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "e2e: $*" >&2; exit 1; }

source "$root/tests/require.sh"
require_tool chromium chromium
require_tool node nodejs
require_tool npm npm

if [ ! -d "$here/node_modules/@aws-sdk/client-sts" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >&2)
fi

source "$root/tools/dev_service.sh"
start_dev_service "$work" || exit 1

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
config="$HOME/.aws/config"

# 1. The browser sign-in: Chromium follows the portal's redirect to the loopback callback.
export BROWSER="$root/tools/headless_browser.sh" TANREL_TEST_PAGE="$work/page.html"
timeout 120 "$tanrel" login "$base" >"$work/out" 2>"$work/err" </dev/null || fail "browser login failed: $(cat "$work/err")"
for _ in $(seq 100); do [ -s "$work/page.html" ] && break; sleep 0.1; done
grep -q '<h1>You are signed in</h1>' "$work/page.html" || fail "the browser did not show the signed-in page"
grep -q '^Opening your browser to sign in:$' "$work/err" || fail "no sign-in prompt on standard error"
[ "$(grep -c '^\[profile acme-' "$config")" = 3 ] || fail "expected three profiles in $config"
[ "$(stat -c %a "$config")" = 600 ] || fail "the config file is not 0600"

# 2. A pasted code, limited to one permission set: the browser's profiles stay.
unset BROWSER
timeout 120 "$tanrel" login "$base" --code "$code" --permission-set readonly >"$work/out" 2>"$work/err" </dev/null ||
  fail "code login failed: $(cat "$work/err")"
grep -q '^Use it with: aws sts get-caller-identity --profile acme-dev-readonly$' "$work/out" || fail "unexpected report: $(cat "$work/out")"
grep -q '^tanrel_login = tanrel login acme --permission-set readonly$' "$config" || fail "the narrower login was not recorded"
[ "$(grep -c '^\[profile acme-' "$config")" = 3 ] || fail "a narrower login removed other profiles"
# The code was for one use only.
if "$tanrel" login "$base" --code "$code" >/dev/null 2>"$work/err" </dev/null; then fail "a used code was accepted"; fi
grep -qx 'tanrel: This code is not valid. Copy a new one from Access keys.' "$work/err" || fail "unexpected refusal: $(cat "$work/err")"

# 3. An AWS SDK uses the profile on its own: web identity token file, role, STS, caller identity.
identity=$(cd "$here" && AWS_CONFIG_FILE="$config" AWS_ENDPOINT_URL_STS="$base/sts" AWS_SHARED_CREDENTIALS_FILE=/dev/null \
  NODE_NO_WARNINGS=1 timeout 60 node caller_identity.mjs acme-dev-readonly) || fail "the AWS SDK could not use the profile"
case "$identity" in
  *'"Arn":"arn:aws:sts::222222222222:assumed-role/tanrel-readonly/ann.lee@example.com"'*) ;;
  *) fail "unexpected caller identity: $identity" ;;
esac
echo "e2e: browser login, code login and SDK role assumption passed"
