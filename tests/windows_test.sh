#!/usr/bin/env bash
# The Windows program under Wine (Debian's wine64), from the build folder of scripts/windows.sh.
#   unit      the unit tests, tanrel_test.exe
#   program   tanrel.exe from outside: version and usage with their statuses; `skills install`,
#             a --code login and a browser sign-in against the development service, as a Wine
#             user whose name is not ASCII; the files where Windows keeps them, and botocore
#             reading the profiles back
# Each mode keeps a Wine prefix of its own in the build folder (made on the first run, ~20 s).
#   build     scripts/windows.sh into the build folder (what the other two run)
# Usage: tests/windows_test.sh build|unit|program <build folder>
set -euo pipefail
mode=$1
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/require.sh"
require_tool x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
require_tool wine wine
if [ "$mode" = build ]; then
  TANREL_SKIP_SETUP=1 exec "$root/scripts/windows.sh" "$2"
fi
build=$(realpath "$2")
work=$(mktemp -d)
service_pid=
export WINEPREFIX="$build/wine-$mode" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names the user, and so the profile folder, after USER. The program runs as a user whose
# name is not ASCII; the unit tests keep ASCII folders, since std::filesystem reads the tests'
# narrow path strings in the ANSI code page.
if [ "$mode" = program ]; then
  export USER="Zoë Ångström" LOGNAME="Zoë Ångström"
fi
# Wine reads the Unix side's environment and arguments in the locale's character set.
export LC_ALL=C.UTF-8
cleanup() {
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows $mode: $*" >&2; exit 1; }

# The first start of a prefix creates it and prints notes of its own.
[ -d "$WINEPREFIX" ] || wine cmd /c exit >/dev/null 2>&1 </dev/null || true

if [ "$mode" = unit ]; then
  wine "$build/tanrel_test.exe" --gtest_brief=1 "${@:3}" </dev/null
  exit
fi
[ "$mode" = program ] || fail "unknown mode (unit or program)"

tanrel="$build/tanrel.exe"
# Runs tanrel.exe with the given arguments; its outputs land in $work/out and $work/err.
run() {
  local status=0
  timeout 180 wine "$tanrel" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  echo "$status"
}
# The Unix path of a Windows one, inside the prefix.
unix_path() { winepath -u "$1" 2>/dev/null; }

# 1. Build stamp and usage, with their exit statuses.
[ "$(run version)" = 0 ] || fail "version failed: $(cat "$work/err")"
stamp=$(cat "$work/out")
[[ $stamp =~ ^[0-9]{12}-[0-9a-f]{7}$ ]] || fail "version prints '$stamp'"
[ "$stamp" = "$(cat "$build/version.txt")" ] || fail "version prints $stamp, the build stamped $(cat "$build/version.txt")"
[ "$(run help)" = 0 ] || fail "help failed"
usage=$(cat "$work/out")
grep -q '^Usage:$' <<<"$usage" || fail "help prints: $usage"
[ "$(run)" = 2 ] || fail "no command word did not exit with 2"
[ "$(cat "$work/err")" = "$usage" ] || fail "no command word printed: $(cat "$work/err")"
[ "$(run LOGIN)" = 2 ] || fail "an unknown command word did not exit with 2"
# The arguments arrive as UTF-8: an org name outside ASCII is quoted back unchanged.
[ "$(run login ácme)" = 1 ] || fail "a bad org name did not exit with 1"
[ "$(cat "$work/err")" = 'tanrel: "ácme" is not the name of a Tanrel org' ] || fail "bad org name: $(cat "$work/err")"

source "$root/tools/dev_service.sh"
start_dev_service "$work" || exit 1

# Checks the profiles of a login in the config file at Windows path $1, through botocore.
check_profiles() {
  local config=$1 want=$2
  local unix
  unix=$(unix_path "$config")
  [ -f "$unix" ] || fail "no config file at $config"
  /usr/bin/python3 - "$unix" "$want" <<'EOF' || fail "botocore does not read the profiles of $config back"
import botocore.configloader, sys
profiles = botocore.configloader.load_config(sys.argv[1])["profiles"]
ours = {name: p for name, p in profiles.items() if p.get("tanrel_org") == "acme"}
assert len(ours) == int(sys.argv[2]), ours
for name, p in ours.items():
    assert p["role_arn"].startswith("arn:aws:iam::"), p
    assert p["web_identity_token_file"].endswith("\\.aws\\tanrel\\acme\\" + name + ".jwt"), p
    assert p["role_session_name"] == "ann.lee@example.com", p
    assert p["region"], p
EOF
  # Each token file is where its profile says, and holds a compact JWS.
  while read -r file; do
    local token
    token=$(cat "$(unix_path "$file")") || fail "no token file $file"
    [[ $token =~ ^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$ ]] || fail "$file does not hold a token"
  done < <(sed -n 's/^web_identity_token_file = //p' "$unix" | tr -d '\r')
}

# 2. The Wine user, whose name (and so profile folder) is not ASCII, nor free of blanks, as
# Windows user names can be: skills install, then a login with a pasted code.
home="C:\\users\\$USER"
appdata="$home\\AppData\\Roaming"
# The prefix is this script's own: what an earlier run left in the profile goes.
rm -rf "$(unix_path "$home\\.aws")" "$(unix_path "$home\\.agents")" "$(unix_path "$appdata\\tanrel")"
[ "$(run skills install)" = 0 ] || fail "skills install failed: $(cat "$work/err")"
grep -qxF "Installed $home\\.agents\\skills\\tanrel\\SKILL.md" "$work/out" || fail "skills install printed: $(cat "$work/out")"
cmp -s "$(unix_path "$home\\.agents\\skills\\tanrel\\SKILL.md")" "$root/cli/SKILL.md" || fail "the skill file is not the skill text"
settings=$(unix_path "$appdata\\tanrel\\settings.json")
[ "$(cat "$settings")" = $'{\n  "skills": "installed"\n}' ] || fail "settings: $(cat "$settings" 2>&1)"

[ "$(run login "$base" --code "$code")" = 0 ] || fail "code login failed: $(cat "$work/err")"
grep -qF "AWS CLI profiles in $home\\.aws\\config" "$work/out" || fail "code login reported: $(cat "$work/out")"
check_profiles "$home\\.aws\\config" 3

# 3. A browser sign-in: rundll32 url.dll,FileProtocolHandler hands the address to Wine's browser
# setting, which names the test browser.
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$root/tools/headless_browser.sh" /f \
  >/dev/null 2>&1 </dev/null || fail "cannot set Wine's browser"
export TANREL_TEST_PAGE="$work/page.html"
rm -rf "$(unix_path "$home\\.aws")"
[ "$(run login "$base")" = 0 ] || fail "browser login failed: $(cat "$work/err")"
grep -q '^Opening your browser to sign in:$' "$work/err" || fail "no sign-in prompt: $(cat "$work/err")"
for _ in $(seq 100); do [ -s "$work/page.html" ] && break; sleep 0.1; done
grep -q '<h1>You are signed in</h1>' "$work/page.html" || fail "the browser did not show the signed-in page"
check_profiles "$home\\.aws\\config" 3
echo "windows program: version, usage, skills install, code login and browser sign-in as $USER passed"
