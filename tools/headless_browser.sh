#!/bin/sh
# A browser for tests: headless Chromium opens the address given as the one argument, follows
# the portal's redirect to the loopback callback, and writes the page it ends on to
# $TANREL_TEST_PAGE. Runs in the background: the caller is not kept waiting.
profile=$(mktemp -d)
(
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --dump-dom "$1" >"${TANREL_TEST_PAGE:-/dev/null}.tmp" 2>/dev/null
  mv "${TANREL_TEST_PAGE:-/dev/null}.tmp" "${TANREL_TEST_PAGE:-/dev/null}" 2>/dev/null
  rm -rf "$profile"
) </dev/null >/dev/null 2>&1 &
