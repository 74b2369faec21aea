#!/usr/bin/env bash
# README shows the runner's usage and the summary's states as the program
# has them, each from its one place: the usage from src/logon-usage.txt
# (which the runner prints), shown as a block of lines without "usage: ";
# the states from logon_state_names in src/logon-row.cpp (which the summary
# prints), as the first column of the summary's table of states, in their
# order.
#
#   check-readme-usage-and-states.sh --source DIR
set -u
source "$(dirname "$0")/checks.sh"
options source -- "$@"
readme=$source/README.md

usage_shown=$(sed 's/^usage: /       /; s/^       /    /' "$source/src/logon-usage.txt") ||
  setup_failed "the usage of src/logon-usage.txt"
# README's block that starts with the usage's first line, as long as the usage.
readme_block=$(grep -A "$(($(wc -l <<<"$usage_shown") - 1))" -m 1 -xF -- "$(head -n 1 <<<"$usage_shown")" "$readme")
check "README shows the runner's usage" equal "$readme_block" "$usage_shown"

states=$(sed -n 's/^const char \*const logon_state_names\[\] = {\(.*\)};$/\1/p' "$source/src/logon-row.cpp" |
         sed 's/", "/\n/g; s/"//g')
[ -n "$states" ] || setup_failed "logon_state_names in src/logon-row.cpp"
# The rows of the table after "| state | when |", up to its end.
readme_states=$(awk '/^\| state \| when \|$/ { table = 1; next }
                     table && /^\|---/ { next }
                     table && /^\| `/ { split($0, cells, "`"); print cells[2]; next }
                     table { exit }' "$readme")
check "README's table of the summary's states" equal "$readme_states" "$states"

checks_passed
