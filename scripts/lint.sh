#!/usr/bin/env bash
# The checks of the code's form: clang-format over every C++ file, clang-tidy over cli/ (with the
# compile commands of the given build folder, default build), and no two files of cli/ including
# each other.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format-14 --dry-run -Werror "${sources[@]}" || status=1

mapfile -t cli < <(git ls-files 'cli/*.cpp' | grep -v '^cli/platform_windows\.cpp$')
run-clang-tidy-14 -quiet -p "$build" -j "$(nproc)" "${cli[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" || tail -20 "$build/clang-tidy.log"
  status=1
}

# Includes go one way: a file pair of cli/ never includes one that includes it.
while read -r a b; do
  if grep -q "#include \"$a.h\"" "cli/$b.h" "cli/$b.cpp" 2>/dev/null; then
    echo "cli/$a and cli/$b include each other"
    status=1
  fi
done < <(grep -o '#include "[a-z_0-9]*\.h"' cli/*.cpp cli/*.h | sed -E 's#cli/([a-z_0-9]+)\.(cpp|h):\#include "([a-z_0-9]+)\.h"#\1 \3#' | awk '$1 != $2' | sort -u)

[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
