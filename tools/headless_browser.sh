#!/bin/sh
# A browser for tests: headless Chromium opens the address given as the one argument and follows
# the portal's redirect to the loopback callback. When TANREL_TEST_PAGE names a path where nothing
# is yet, the page it ends on is written there, whole, through a rename; otherwise the page is
# dropped. The script writes, moves and removes only files and folders that it created itself.
# Runs in the background: the caller is not kept waiting.
work=$(mktemp -d) || exit 1
(
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --dump-dom "$1" >"$work/page.html" 2>/dev/null
  page=${TANREL_TEST_PAGE:-}
  if [ -n "$page" ] && [ ! -e "$page" ] && [ ! -L "$page" ] && tmp=$(mktemp "$page.XXXXXX"); then
    # The new file lies beside the page, so the rename is atomic; -n never replaces what another
    # program put there in the meantime, and the file is then removed again.
    cat "$work/page.html" >"$tmp" && mv -n "$tmp" "$page"
    rm -f "$tmp"
  fi
  rm -rf "$work"
) </dev/null >/dev/null 2>&1 &
