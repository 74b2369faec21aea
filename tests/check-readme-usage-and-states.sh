#!/usr/bin/env bash
# README shows the runner's usage, the summary's header, states and statuses
# as the program has them, each from its one place: the usage from
# src/logon-usage.txt (which the runner prints), shown as a block of lines
# without "usage: "; the header line from LOGON_SUMMARY_HEADER in
# src/logon-summary.h, as the first line of the example of the summary; the
# states from logon_states in src/logon-row.h (which the summary prints and
# whose needs_a_look makes its status 1), as the first two columns of the
# summary's table of states, in their order, and the numbers of "does not
# stick" in its row; the summary's statuses from src/logon-summary.cpp (and
# the usage error's from src/logon-log.h) as the first column of the table of
# its statuses.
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

header=$(sed -n 's/^#define LOGON_SUMMARY_HEADER "\(.*\)"$/\1/p' "$source/src/logon-summary.h")
[ -n "$header" ] || setup_failed "LOGON_SUMMARY_HEADER in src/logon-summary.h"
header=$(printf '%b' "$header")
# The example's first line: the indented line that starts with the first column's name.
readme_header=$(grep -m 1 -x "    ${header%%$'\t'*}"$'\t.*' "$readme")
check "README's example of the summary starts with its header" equal "$readme_header" "    $header"

# Each state as "NAME|yes" or "NAME|no", in the declaration's order.
states=$(sed -n '/^constexpr LogonStateName logon_states\[\] = {$/,/^};$/ s/^ *{"\(.*\)", \(true\|false\)},$/\1|\2/p' \
           "$source/src/logon-row.h" | sed 's/|true$/|yes/; s/|false$/|no/')
[ -n "$states" ] || setup_failed "logon_states in src/logon-row.h"
# The rows of the table after "| state | needs a look | when |", up to its end.
readme_states=$(awk '/^\| state \| needs a look \| when \|$/ { table = 1; next }
                     table && /^\|---/ { next }
                     table && /^\| `/ { split($0, cells, "`"); split($0, columns, " \\| "); print cells[2] "|" columns[2]; next }
                     table { exit }' "$readme")
check "README's table of the summary's states and which need a look" equal "$readme_states" "$states"

constant() {  # constant NAME: its value in src/logon-row.h
  sed -n "s/^const int $1 = \([0-9]*\);.*/\1/p" "$source/src/logon-row.h"
}
enables=$(constant logon_enables_not_sticking) found=$(constant logon_found_enabled_sticking)
minutes=$(constant logon_occasion_minutes)
[ -n "$enables" ] && [ -n "$found" ] && [ -n "$minutes" ] || setup_failed "the numbers of does not stick in src/logon-row.h"
stick_row=$(grep -m 1 '^| `does not stick` |' "$readme")
for words in "$enables occasions enabled" "$found occasions in a row" "$minutes minutes"; do
  check "README's row of does not stick says \"$words\"" says <(printf '%s\n' "$stick_row") "$words"
done

statuses=$({ sed -n 's/^const int status_[a-z_]* = \([0-9]*\);.*/\1/p' "$source/src/logon-summary.cpp"
             sed -n 's/^const int logon_status_usage = \([0-9]*\);.*/\1/p' "$source/src/logon-log.h"; } | sort -n)
[ "$(wc -l <<<"$statuses")" -ge 3 ] || setup_failed "the summary's statuses in src/logon-summary.cpp"
readme_statuses=$(awk '/^\| status \| when \|$/ { table = 1; next }
                       table && /^\|---/ { next }
                       table && /^\| [0-9]/ { split($0, cells, " "); print cells[2]; next }
                       table { exit }' "$readme")
check "README's table of the summary's statuses" equal "$readme_statuses" "$statuses"

checks_passed
