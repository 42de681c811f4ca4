# bash completion for tanrel

# The Tanrel orgs named in the AWS config file, for `tanrel login <TAB>`.
_tanrel_orgs() {
  local config=${AWS_CONFIG_FILE:-$HOME/.aws/config}
  [ -r "$config" ] || return 0
  sed -n 's/^[[:space:]]*tanrel_org[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' "$config" 2>/dev/null | sort -u
}

_tanrel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "login skills version help" -- "$cur")
    return 0
  fi
  case ${COMP_WORDS[1]} in
    login)
      case $prev in
        --code | --account | --permission-set | --prefix | --profile) return 0 ;;
      esac
      # One target: once it has been typed, only options remain.
      local i word target=
      for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
          --code | --account | --permission-set | --prefix | --profile) ((i++)) ;;
          -*) ;;
          *) target=$word ;;
        esac
      done
      if [[ $cur == -* || -n $target ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--code --account --permission-set --prefix --profile" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -W "$(_tanrel_orgs)" -- "$cur")
      fi
      ;;
    skills)
      [ "$COMP_CWORD" -eq 2 ] && mapfile -t COMPREPLY < <(compgen -W "install remove" -- "$cur")
      ;;
  esac
  return 0
}

complete -F _tanrel tanrel
