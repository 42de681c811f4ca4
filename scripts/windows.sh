#!/usr/bin/env bash
# Builds the Windows program: build-windows/tanrel.exe (or <folder>/tanrel.exe) and its unit
# tests tanrel_test.exe, for x86-64 Windows with Debian's mingw-w64 cross compiler, every library
# linked in statically from Debian 12's own sources (scripts/windows_deps.sh). The program needs
# no DLL beyond Windows' own, which is checked here.
# Usage: scripts/windows.sh [--program-only] [folder]
#   --program-only   build tanrel.exe alone, not the tests (the package script)
# SOURCE_DATE_EPOCH, when set, gives the build stamp's minute; two builds of one commit then
# give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(tanrel tanrel_test)
tests=ON
if [ "${1:-}" = --program-only ]; then
  targets=(tanrel)
  tests=OFF
  shift
fi
out=${1:-build-windows}
[ -n "${TANREL_SKIP_SETUP:-}" ] || scripts/setup.sh

start=$SECONDS
mapfile -t prefixes < <(scripts/windows_deps.sh)
[ ${#prefixes[@]} -gt 0 ] || exit 1
libraries=$((SECONDS - start))
list=$(IFS=';' && echo "${prefixes[*]}")

# -O2 as on Linux: at -O3 g++ 12 warns falsely about string concatenation (-Wrestrict).
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DTANREL_WINDOWS_PREFIXES="$list" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
  -DTANREL_WERROR=ON -DTANREL_REPRODUCIBLE=ON -DTANREL_TESTS=$tests >/dev/null
cmake --build "$out" -j 2 --target "${targets[@]}"

# Only Windows' own DLLs may be imported.
system_dlls=(advapi32 bcrypt crypt32 kernel32 msvcrt normaliz psapi secur32 shell32 user32 ws2_32)
for exe in "${targets[@]}"; do
  while read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"${dll%.[Dd][Ll][Ll]}")
    if [[ " ${system_dlls[*]} " != *" $lower "* ]]; then
      echo "windows: $exe.exe imports $dll, which is not part of Windows" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$out/$exe.exe" | sed -n 's/^\s*DLL Name: //p')
done
echo "windows: libraries ready in ${libraries}s, program built in $((SECONDS - start - libraries))s" >&2
echo "$out/tanrel.exe"
