#!/usr/bin/env bash
# Drives the bash completion as bash does on <TAB>: COMP_WORDS and COMP_CWORD set, the function
# that `complete -p tanrel` names called, COMPREPLY compared. The fish completion answers the
# same cases through `complete -C`, when fish is installed. Completions compare as sorted sets.
set -euo pipefail
dist=$(cd "$(dirname "$0")/.." && pwd)/dist/completions
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '[profile acme-dev]\ntanrel_org = acme\n[profile x]\nregion = eu-west-1\n[profile beta-a]\n  tanrel_org=beta\n' >"$tmp/config"

# line typed before <TAB> | expected completions, space-separated
cases=(
  "tanrel log|login"
  "tanrel |login skills version help"
  "tanrel login --pe|--permission-set"
  "tanrel login --pr|--prefix --profile"
  "tanrel login acme --|--code --account --permission-set --prefix --profile"
  "tanrel login --prefix |"
  "tanrel login |acme beta"
  "tanrel login a|acme"
  "tanrel login acme |--code --account --permission-set --prefix --profile"
  "tanrel login acme --prefix team |--code --account --permission-set --prefix --profile"
  "tanrel login --prefix team |acme beta"
  "tanrel login --prefix=team |acme beta"
  "tanrel login acme/prod --p|--permission-set --prefix --profile"
  "tanrel skills |install remove"
  "tanrel skills in|install"
  "tanrel skills install |"
  "tanrel version |"
)

sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'; }

bashCompletes() {
  AWS_CONFIG_FILE="$tmp/config" bash --norc --noprofile -c '
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2
    COMP_POINT=${#2}
    fn=$(complete -p tanrel | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$fn" tanrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    echo "${COMPREPLY[*]}"' _ "$dist/tanrel.bash" "$1"
}

fishCompletes() {
  AWS_CONFIG_FILE="$tmp/config" fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dist/tanrel.fish" "$1" |
    cut -f1 | tr '\n' ' '
}

shells=(bash)
if command -v fish >/dev/null; then
  shells+=(fish)
elif [ -n "${CI:-}" ]; then
  echo "FAIL: fish is missing (Debian package fish): run scripts/setup.sh" >&2
  exit 1
else
  echo "fish cases skipped: fish is not installed"
fi

status=0
for shell in "${shells[@]}"; do
  for case in "${cases[@]}"; do
    line=${case%%|*}
    want=$(sorted <<<"${case#*|}")
    got=$("${shell}Completes" "$line" | sorted)
    if [ "$got" != "$want" ]; then
      echo "FAIL: $shell: '$line<TAB>' gave '$got', want '$want'" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "ok: ${#cases[@]} completions in ${shells[*]}"
exit "$status"
