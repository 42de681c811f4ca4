#!/usr/bin/env bash
# Builds the release files in the given folder (default build-package) and prints their paths:
#   tanrel_<version>_<arch>.deb           the Debian package; its dependencies come from the
#                                         shared libraries the program and its online module
#                                         link (dpkg-shlibdeps)
#   tanrel-<version>-windows-x64.zip      tanrel.exe (scripts/windows.sh), the README, the license
# SOURCE_DATE_EPOCH (the reproducible-builds convention) gives the build stamp's minute and the
# files' times; without it the current time does. Two runs on one commit with the same value
# give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-package}
[ -n "${TANREL_SKIP_SETUP:-}" ] || scripts/setup.sh
# One time for both builds, so that both carry the same stamp.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DTANREL_TESTS=OFF \
  -DTANREL_WERROR=ON -DTANREL_REPRODUCIBLE=ON >/dev/null
cmake --build "$out" --target tanrel >/dev/null
rm -f "$out"/tanrel_*.deb "$out"/tanrel-*-windows-x64.zip
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/tanrel_*.deb

TANREL_SKIP_SETUP=1 scripts/windows.sh --program-only "$out/windows" >/dev/null
stamp=$(cat "$out/windows/version.txt")
zip="$out/tanrel-$stamp-windows-x64.zip"
/usr/bin/python3 - "$zip" "$out/windows/tanrel.exe" README.md dist/debian/copyright <<'EOF'
import os, sys, time, zipfile
# Fixed order, times and attributes: the archive depends only on the files' bytes.
when = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]  # zip's epoch is 1980
out, exe, readme, license = sys.argv[1:]
with zipfile.ZipFile(out + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
    for path, name in ((exe, "tanrel.exe"), (readme, "README.md"), (license, "LICENSE.txt")):
        info = zipfile.ZipInfo(name, when)
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            z.writestr(info, f.read())
os.replace(out + ".tmp", out)
EOF
echo "$zip"
