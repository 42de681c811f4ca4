#!/usr/bin/env bash
# Builds the Debian package tanrel_<version>_<arch>.deb in the given folder (default
# build-package) and prints its path. The package's dependencies come from the shared libraries
# that the program and its online module link, through dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-package}
[ -n "${TANREL_SKIP_SETUP:-}" ] || scripts/setup.sh
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DTANREL_TESTS=OFF \
  -DTANREL_WERROR=ON >/dev/null
cmake --build "$out" --target tanrel >/dev/null
rm -f "$out"/tanrel_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/tanrel_*.deb
