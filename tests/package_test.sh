#!/usr/bin/env bash
# Builds the release files twice, in two folders, with the commit's time as SOURCE_DATE_EPOCH:
# both builds must give the same bytes. Checks the Debian package's name, contents and
# dependencies, runs the binary from a root it is extracted into, renders the man page and has
# lintian check the package; checks the Windows archive's name and contents.
# With the loader audit module that hides libraries (second argument), it also runs the extracted
# program as on a machine without the libraries of the online module.
set -euo pipefail
work=$1
hide_libraries=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$root/tests/require.sh"
require_tool dpkg-shlibdeps dpkg-dev
require_tool lintian lintian
require_tool man man-db
require_tool groff groff-base
require_tool x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix

epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1700000000)
mapfile -t built < <(TANREL_SKIP_SETUP=1 SOURCE_DATE_EPOCH=$epoch "$root/scripts/package.sh" "$work/build")
mapfile -t again < <(TANREL_SKIP_SETUP=1 SOURCE_DATE_EPOCH=$epoch "$root/scripts/package.sh" "$work/build-again")
[ ${#built[@]} = 2 ] && [ ${#again[@]} = 2 ] || fail "package.sh printed ${built[*]} and ${again[*]}"
deb=${built[0]} zip=${built[1]}
for i in 0 1; do
  cmp "${built[i]}" "${again[i]}" || fail "two builds of one commit differ: ${built[i]} ${again[i]}"
done
cmp "$work/build/windows/tanrel.exe" "$work/build-again/windows/tanrel.exe" || fail "two builds of tanrel.exe differ"
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") =~ ^tanrel_[0-9]{12}-[0-9a-f]{7}_${arch}\.deb$ ]] || fail "package name $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tanrel ./usr/share/man/man1/tanrel.1.gz ./usr/share/bash-completion/completions/tanrel \
  ./usr/share/zsh/vendor-completions/_tanrel ./usr/share/fish/vendor_completions.d/tanrel.fish \
  ./usr/share/doc/tanrel/copyright ./usr/share/doc/tanrel/changelog.Debian.gz \
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tanrel/tanrel-online.so"; do
  grep -qxF "$path" <<<"$contents" || fail "$path missing from the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for lib in libc6 libcurl4 libssl3 libre2-9 libcpp-httplib0.11 libutf8proc2 zlib1g libstdc++6; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done

rm -rf "$work/root"
dpkg-deb -x "$deb" "$work/root"
stamp=$("$work/root/usr/bin/tanrel" version)
[ "$stamp" = "$(dpkg-deb -f "$deb" Version)" ] || fail "version prints $stamp"
[ "${stamp%-*}" = "$(date -u -d "@$epoch" +%Y%m%d%H%M)" ] || fail "the stamp $stamp is not the minute of SOURCE_DATE_EPOCH"

[ "$(basename "$zip")" = "tanrel-$stamp-windows-x64.zip" ] || fail "Windows archive name $(basename "$zip")"
listing=$(/usr/bin/python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
[ "$listing" = "tanrel.exe README.md LICENSE.txt" ] || fail "the Windows archive holds $listing"
usage=$("$work/root/usr/bin/tanrel" help)
grep -q '^Usage:$' <<<"$usage" || fail "help prints: $usage"
# The installed program finds its online module (127.0.0.1:1 refuses: the login gets as far as
# the network).
out=$("$work/root/usr/bin/tanrel" login http://127.0.0.1:1 --code c 2>&1 </dev/null) && fail "login succeeded: $out"
[[ $out == "tanrel: cannot reach Tanrel: "* ]] || fail "login from the package: $out"

if [ -n "$hide_libraries" ]; then
  # The package names these libraries although the program itself does not link them.
  hidden=libcurl.so.4:libcpp-httplib.so.0.11:libssl.so.3:libcrypto.so.3:libz.so.1
  without() { LD_AUDIT=$hide_libraries HIDE_LIBRARIES=$1 HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    "$work/root/usr/bin/tanrel" "${@:2}" </dev/null 2>&1; }
  rm -rf "$work/home"
  mkdir "$work/home"
  [ "$(without "$hidden" version)" = "$stamp" ] || fail "version without the online libraries"
  without "$hidden" help | grep -q '^Usage:$' || fail "help without the online libraries"
  without "$hidden" skills install >/dev/null || fail "skills install without the online libraries"
  [ -s "$work/home/.agents/skills/tanrel/SKILL.md" ] || fail "skills install wrote no skill"
  out=$(without libcurl.so.4 login http://127.0.0.1:1 --code c) && fail "login without libcurl succeeded"
  [ "$out" = "tanrel: cannot load the libraries that login needs: libcurl.so.4: cannot open shared object file: No such file or directory" ] ||
    fail "login without libcurl: $out"
fi

page=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/tanrel.1.gz" 2>&1)
grep -q 'short-lived AWS access' <<<"$page" || fail "man page does not render: $page"
warnings=$(zcat "$work/root/usr/share/man/man1/tanrel.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "man page warnings: $warnings"

report=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian: $report"
grep -v 'running with root privileges' <<<"$report" || true
echo "ok: $(basename "$deb") $(basename "$zip"), each twice with the same bytes"
