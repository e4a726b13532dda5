#!/bin/bash
# The bash completion of mirstat-export or mirstat-check, loaded into bash
# with bash-completion: what it offers for options, their values and files,
# and that it knows every option of --help. Skipped (status 77) without
# bash-completion.
# Usage: completion.sh COMPLETION_FILE PROGRAM
completion=$(realpath "$1") program=$(realpath "$2")
name=${program##*/}
function=_${name//-/_}
library=/usr/share/bash-completion/bash_completion
if [ ! -f "$library" ]; then
  echo "bash-completion is not installed (apt-get install bash-completion): the completion is not checked"
  exit 77
fi
# shellcheck source=/dev/null
source "$library" || exit 1
# shellcheck source=/dev/null
source "$completion" || exit 1

# compopt works only while bash completes a line for real, not in a call.
compopt() { :; }

folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" && mkdir sub && touch week.log week.log.1.gz a.csv -- -dash || exit 1

failures=0
# completions LINE: what completing the command line LINE offers (its last
# word is the one completed), sorted, one space between.
completions() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  local -a typed=()
  read -r -a typed <<<"$line"
  [[ $line == *" " ]] && typed+=("")
  # bash splits words at "=" as readline does; bash-completion joins them.
  COMP_WORDS=()
  local word
  for word in "${typed[@]}"; do
    if [[ $word == --*=* ]]; then
      COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
    else
      COMP_WORDS+=("$word")
    fi
  done
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  echo "${got% }"
}

# offers LINE WANT
offers() {
  local got
  got=$(completions "$1")
  if [[ $got != "$2" ]]; then
    echo "'$1': offered '$got', wanted '$2'"
    failures=$((failures + 1))
  fi
}

if [[ $name == mirstat-export ]]; then
  offers "mirstat-export --form" "--format="
  offers "mirstat-export --format=" "csv html json prometheus text"
  offers "mirstat-export --format=j" "json"
  offers "mirstat-export -f " "csv html json prometheus text"
  offers "mirstat-export -t n" "nodes"
  offers "mirstat-export --table " "echoes nodes"
  offers "mirstat-export --by=" "day hour hour-of-day log month week"
  offers "mirstat-export -b hour-" "hour-of-day"
  offers "mirstat-export -b w" "week"
  offers "mirstat-export --since=y" "yesterday"
  offers "mirstat-export --until " "today yesterday"
  offers "mirstat-export --top=" ""
  offers "mirstat-export -o " "-dash a.csv sub week.log week.log.1.gz"
  offers "mirstat-export --output=s" "sub"
  offers "mirstat-export --he" "--help"
  offers "mirstat-export --db=" "-dash a.csv sub week.log week.log.1.gz"
  offers "mirstat-export --wait " ""
  offers "mirstat-export --nodelist=w" "week.log week.log.1.gz"
  offers "mirstat-export --echolist " "-dash a.csv sub week.log week.log.1.gz"
  offers "mirstat-export -f csv w" "week.log week.log.1.gz"
  offers "mirstat-export week.log " "-dash a.csv sub week.log week.log.1.gz"
  offers "mirstat-export -- -" "-dash"
else
  offers "mirstat-check --crit" "--critical="
  offers "mirstat-check --are" "--areas --areas-only"
  offers "mirstat-check --db=" "-dash a.csv sub week.log week.log.1.gz"
  offers "mirstat-check -w " ""
  offers "mirstat-check --nodelist=s" "sub"
  offers "mirstat-check -q w" "week.log week.log.1.gz"
fi

# Every option that --help names is offered.
offered=" $(completions "$name -") "
for option in $("$program" --help | grep -o -e '--[a-z][a-z-]*' -e '^  -[a-zA-Z]' | sort -u); do
  if [[ $offered != *" $option "* && $offered != *" $option= "* ]]; then
    echo "--help names $option, which the completion does not offer"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "completion ok"
[ $failures -eq 0 ]
