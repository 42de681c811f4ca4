#!/usr/bin/env bash
# Installs what tanrel needs on Debian 12, through apt-get, and only what is missing: a tool
# already on the PATH is left alone. Runs as root or through sudo.
#   scripts/setup.sh demo   building tanrel and running the demo: the compiler, the libraries,
#                           Chromium, Node and npm, and the development service's Python module
#   scripts/setup.sh        (or test) all of that, and what the tests, the fuzzing, the package
#                           and the Windows build add
set -euo pipefail
purpose=${1:-test}
case $purpose in
  demo | test) ;;
  *) echo "usage: scripts/setup.sh [demo|test]" >&2; exit 2 ;;
esac

# A tool on the PATH counts; otherwise its Debian package.
tools=(
  "g++:g++" "cmake:cmake" "ninja:ninja-build" "pkg-config:pkg-config" "git:git"
  "node:nodejs" "npm:npm" "chromium:chromium" "gzip:gzip"
)
# Libraries and Debian's own python3 modules; for the tests' Windows build also the 64-bit Wine,
# zlib for Windows, the whole of perl (OpenSSL's Configure needs more of it than perl-base has)
# and the Unicode tables RE2's source is built with: the package must be installed.
packages=(
  ca-certificates libcurl4-openssl-dev libssl-dev libre2-dev nlohmann-json3-dev libcpp-httplib-dev
  zlib1g-dev libutf8proc-dev python3 python3-jwcrypto
)
if [ "$purpose" = test ]; then
  tools+=(
    "clang++-14:clang-14" "clang-format-14:clang-format-14" "clang-tidy-14:clang-tidy-14"
    "x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix" "dpkg-shlibdeps:dpkg-dev" "lintian:lintian"
    "wine:wine" "man:man-db" "groff:groff-base" "fish:fish"
  )
  packages+=(libgtest-dev libgmock-dev libclang-rt-14-dev python3-botocore wine64 libz-mingw-w64-dev perl unicode-data)
fi

missing=()
for pair in "${tools[@]}"; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
done
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
# The tools run Debian's python3, whatever python3 comes first on the PATH.
[ -x /usr/bin/python3 ] || missing+=(python3)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >&2
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
