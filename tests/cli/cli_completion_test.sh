#!/usr/bin/env bash
# The bash completion that picocli wrote from the command model: it registers
# for veilsmith, completes the commands and each command's options the tool's
# own help lists, and file names where a command takes a file.
#
#   cli_completion_test.sh TOOL COMPLETION_SCRIPT
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
completion=${2:?usage: cli_completion_test.sh TOOL COMPLETION_SCRIPT}

# The words bash would offer for the last of WORDS, one a line, sorted: the
# function that the script registers is called as bash calls it on TAB.
offered() {
  # shellcheck disable=SC2016  # expanded by the inner bash
  bash -c '
    compopt() { :; }  # needs a completion in progress; there is none here
    source "$1" || exit 1
    shift
    spec=$(complete -p veilsmith) || exit 1
    fn=${spec#*-F }
    fn=${fn%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$fn" veilsmith "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | sed '/^$/d' | sort
}

same() {  # same DESCRIPTION WANTED GOT
  [[ "$2" == "$3" ]] || {
    last="completion"
    fail "$1: wanted [$(tr '\n' ' ' <<<"$2")], got [$(tr '\n' ' ' <<<"$3")]"
  }
}

# shellcheck disable=SC2016  # expanded by the inner bash
check "the script registers a completion function for veilsmith" \
  bash -c 'compopt() { :; }; source "$1" && complete -p veilsmith | grep -q -- "-F "' _ "$completion"

# The commands, as the tool's help lists them.
run --help
expect_rc 0
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p' "$work/out" | sort)
check "the help lists the commands" test "$(wc -l <<<"$commands")" -ge 7
same "commands" "$commands" "$(offered veilsmith "")"
same "commands starting with 'ke'" keytype "$(offered veilsmith ke)"
same "commands starting with 'h'" "$(printf 'help\nhex')" "$(offered veilsmith h)"

# Each command's options, as its help lists them (one option a line, long names).
while read -r cmd; do
  [[ $cmd == help ]] && continue
  run "$cmd" --help
  expect_rc 0
  options=$(grep -E '^ +(-[a-zA-Z], )?--[a-z]' "$work/out" | grep -oE -- '--[a-z]+' | sort -u)
  same "options of $cmd" "$options" "$(offered veilsmith "$cmd" --)"
done <<<"$commands"
same "sign's options starting with --o" --out "$(offered veilsmith sign --o)"

# Files where a file is wanted.
mkdir "$work/keys"
: >"$work/keys/ec.pk8"
: >"$work/keys/ec.pem"
: >"$work/keys/other"
same "files after sign --key" "$(printf '%s\n' "$work/keys/ec.pem" "$work/keys/ec.pk8")" \
  "$(offered veilsmith sign --key "$work/keys/ec")"
same "files after keytype --public" "$work/keys/other" \
  "$(offered veilsmith keytype --public "$work/keys/o")"
same "files after verify --sig" "$work/keys/other" "$(offered veilsmith verify --sig "$work/keys/o")"
finish
