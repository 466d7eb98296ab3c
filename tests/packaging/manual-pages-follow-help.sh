#!/usr/bin/env bash
# Keeps each manual page in step with its program's --help:
#   manual-pages-follow-help.sh MAN_DIR PROGRAM...
# A page names every option that --help names and describes no option (a
# paragraph that starts with it in bold) that --help lacks. kvlctl is checked
# command by command: each command in the "Commands and their options:" listing
# of `kvlctl --help` needs a section "## COMMAND" under COMMANDS of
# packaging/man/kvlctl.1.scd, matched against the options listed under that
# command in `kvlctl COMMAND --help`; a section for a command that kvlctl does
# not list fails too.
set -euo pipefail

man_dir=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

run_help() { env -u KVL_DEVICE_PASSWORD -u XDG_CONFIG_HOME HOME="$home" "$@" --help; }

# The roff of a page with the minus escapes undone, so that options read plainly.
plain_roff() { sed -e 's/\\-/-/g' "$1"; }

options_named() { grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
options_described() { grep -oE -- '^\\fB--[a-z][a-z0-9-]*' | sed 's/^\\fB//' | sort -u; }

# compare WHAT HELP_OPTIONS TEXT: every help option is named in TEXT, every
# option TEXT describes is in HELP_OPTIONS.
compare() {
  local what=$1 help_options=$2 text=$3 option
  for option in $help_options; do
    grep -qF -- "$option" <<<"$text" || fail "$what: --help names $option, the manual page does not"
  done
  for option in $(options_described <<<"$text"); do
    grep -qxF -- "$option" <<<"$help_options" ||
      fail "$what: the manual page describes $option, which --help does not name"
  done
}

# The commands of kvlctl's listing, and the options listed under one of them.
listed_commands() {
  awk '/^Commands and their options:/ { on = 1; next }
    on && /^[^ ]/ { on = 0 }
    on && /^  [a-z][a-z-]*( |$)/ { print $1 }'
}
listed_options() {
  awk -v c="$1" '/^Commands and their options:/ { on = 1; next }
    on && /^[^ ]/ { on = 0 }
    on && /^  [a-z][a-z-]*( |$)/ { mine = ($1 == c); next }
    on && mine && /^  --/ { print $1 }' | sort -u
}
# The roff of the section .SS COMMAND of COMMANDS.
command_section() {
  awk -v c="$1" '/^\.SH / { in_commands = ($2 == "COMMANDS"); mine = 0; next }
    /^\.SS / { mine = in_commands && $2 == c; next }
    mine'
}
page_commands() { awk '/^\.SH / { on = ($2 == "COMMANDS"); next } on && /^\.SS / { print $2 }'; }

for program in "$@"; do
  name=$(basename "$program")
  page=$man_dir/$name.1
  [ -f "$page" ] || { fail "$name: no manual page $page"; continue; }
  roff=$(plain_roff "$page")
  help=$(run_help "$program") || { fail "$name --help failed"; continue; }
  if [ "$name" != kvlctl ]; then
    compare "$name" "$(options_named <<<"$help")" "$roff"
    continue
  fi
  commands=$(listed_commands <<<"$help")
  [ -n "$commands" ] || fail "kvlctl --help lists no commands"
  # The usage lines (--help, --version) are named somewhere in the page.
  for option in $(sed '/^Commands and their options:/,$d' <<<"$help" | options_named); do
    grep -qF -- "$option" <<<"$roff" || fail "kvlctl: --help names $option, the manual page does not"
  done
  for command in $commands; do
    section=$(command_section "$command" <<<"$roff")
    if [ -z "$section" ]; then
      fail "kvlctl $command: no section \"## $command\" under COMMANDS in the manual page"
      continue
    fi
    command_help=$(run_help "$program" "$command") || { fail "kvlctl $command --help failed"; continue; }
    compare "kvlctl $command" "$(listed_options "$command" <<<"$command_help")" "$section"
  done
  for command in $(page_commands <<<"$roff"); do
    grep -qxF -- "$command" <<<"$commands" ||
      fail "kvlctl: the manual page has a section for $command, which kvlctl --help does not list"
  done
done
exit $failed
