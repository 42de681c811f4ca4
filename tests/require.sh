# Sourced by the test scripts. require_tool <command> <Debian package>: a test whose tool is
# missing is skipped with the reason (exit 77, ctest's SKIP_RETURN_CODE), except in CI (CI set),
# where a missing tool is a failure.
require_tool() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $1 is missing (Debian package $2): run scripts/setup.sh" >&2
    exit 1
  fi
  echo "SKIP: $1 is missing (Debian package $2): run scripts/setup.sh"
  exit 77
}
