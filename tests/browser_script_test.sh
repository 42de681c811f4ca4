#!/usr/bin/env bash
# tools/headless_browser.sh with a stand-in chromium that prints a page. Without TANREL_TEST_PAGE
# it writes nothing: that case runs in a mount namespace of its own whose /dev is a fresh tmpfs
# holding one null device, so a faulty script can only damage that copy, and afterwards /dev/null
# must still be a character device and nothing else may have appeared in /dev. With
# TANREL_TEST_PAGE it writes the page to a new path and leaves a file already there alone.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/tools/headless_browser.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/tmp" "$work/pages"
cat >"$work/bin/chromium" <<'SH'
#!/bin/sh
for arg; do last=$arg; done
printf '<h1>%s</h1>\n' "$last"
SH
chmod +x "$work/bin/chromium"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# Runs the script on one address, then waits for its background part, which ends by removing the
# folder it made under TMPDIR.
browse() {
  PATH="$work/bin:$PATH" TMPDIR="$work/tmp" "$script" "$1"
  for _ in $(seq 200); do
    [ -z "$(ls -A "$work/tmp")" ] && return 0
    sleep 0.05
  done
  echo "the browser script did not finish" >&2
  return 1
}
export -f browse
export script work

# TANREL_TEST_PAGE: a new path, or one holding someone's file.
echo mine >"$work/pages/taken.html"
TANREL_TEST_PAGE="$work/pages/new.html" browse http://127.0.0.1:1/new
TANREL_TEST_PAGE="$work/pages/taken.html" browse http://127.0.0.1:1/taken
[ "$(cat "$work/pages/new.html")" = '<h1>http://127.0.0.1:1/new</h1>' ] || fail "the page was not delivered"
[ "$(cat "$work/pages/taken.html")" = mine ] || fail "a file already at TANREL_TEST_PAGE was replaced"
[ "$(ls -A "$work/pages" | tr '\n' ' ')" = "new.html taken.html " ] || fail "stray files: $(ls -A "$work/pages")"

if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
  [ "$status" -eq 0 ] || exit 1
  echo "skipped the unset case: a private /dev needs root allowed to make a mount namespace (unshare --mount, mknod)"
  exit 77
fi
seen=$(env -u TANREL_TEST_PAGE unshare --mount --propagation private bash -c '
  set -e
  mount -t tmpfs -o mode=755 tanrel-test-dev /dev
  mknod -m 666 /dev/null c 1 3
  browse http://127.0.0.1:1/unset
  stat -c %F /dev/null
  ls -A /dev | tr "\n" " "')
[ "$seen" = $'character special file\nnull ' ] || fail "with TANREL_TEST_PAGE unset, the private /dev ended as: $seen"
[ -c /dev/null ] || fail "/dev/null is no longer a character device"
[ "$status" -eq 0 ] && echo "ok: the browser script writes only its own files"
exit "$status"
