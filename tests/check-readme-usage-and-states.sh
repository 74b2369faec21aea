#!/usr/bin/env bash
# The guides show what the programs have, each fact from its one place:
# - the runner's usage from src/logon-usage.txt (which the runner prints), in
#   tokendisk-reference.md as a block of lines without "usage: ", and a
#   paragraph there for each of its options, beginning with it in bold;
# - the summary's header line from LOGON_SUMMARY_HEADER in
#   src/logon-summary.h, as the first line of README's example of it;
# - the summary's states from logon_states in src/logon-row.h (which the
#   summary prints, and whose needs_a_look makes its status 1), as the first
#   two columns of README's table of states, in their order, and the numbers
#   of "does not stick" in its row;
# - the summary's statuses (src/logon-summary.cpp's, and the usage error's of
#   src/logon-log.h) as the first column of README's table of them;
# - the simulated library's settings, every TOKENSIM_ name that
#   sim/tokensim.c reads, as the names in the first column of the
#   reference's table of them;
# - the event IDs of src/logon-messages.mc as the reference's table of
#   events, and its alert query as that table's Warning and Error IDs;
# - README, which the package installs, under 500 lines with its quick
#   start in the first 20, so that the administrator meets it on the first
#   screen.
#
#   check-readme-usage-and-states.sh --source DIR
set -u
source "$(dirname "$0")/checks.sh"
options source -- "$@"
readme=$source/README.md
reference=$source/tokendisk-reference.md
[ -s "$readme" ] && [ -s "$reference" ] || setup_failed "README.md and tokendisk-reference.md"

usage_shown=$(sed 's/^usage: /       /; s/^       /    /' "$source/src/logon-usage.txt") ||
  setup_failed "the usage of src/logon-usage.txt"
# The reference's block that starts with the usage's first line, as long as the usage.
reference_block=$(grep -A "$(($(wc -l <<<"$usage_shown") - 1))" -m 1 -xF -- "$(head -n 1 <<<"$usage_shown")" "$reference")
check "the reference shows the runner's usage" equal "$reference_block" "$usage_shown"
# Each option of the usage has its paragraph, which starts with it in bold.
usage_options=$(grep -o -- '--[a-z][a-z-]*' "$source/src/logon-usage.txt" | sort -u)
reference_options=$(grep -o '^\*\*`--[a-z][a-z-]*' "$reference" | sed 's/^\*\*`//' | sort -u)
check "the reference has a paragraph for each option of the usage" equal "$reference_options" "$usage_options"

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

# Every name the simulator reads: a quoted "TOKENSIM_..." (getenv's or
# _wgetenv's), and TOKENSIM_PRINT_ with each place that print_at() is given.
settings=$({ grep -o '"TOKENSIM_[A-Z_]*"' "$source/sim/tokensim.c" | tr -d '"'
             sed -n 's/.*print_at("\([A-Z]*\)");.*/TOKENSIM_PRINT_\1/p' "$source/sim/tokensim.c"; } | sort -u)
[ -n "$settings" ] || setup_failed "the settings of sim/tokensim.c"
# The TOKENSIM_ names in the first cells of the table after "| variable | effect |".
reference_settings=$(awk '/^\| variable \| effect \|$/ { table = 1; next }
                          table && /^\|---/ { next }
                          table && /^\|/ { split($0, cells, "|"); print cells[2]; next }
                          table { exit }' "$reference" | grep -o 'TOKENSIM_[A-Z_]*[A-Z]' | sort -u)
check "the reference's table of the simulator's settings" equal "$reference_settings" "$settings"

ids=$(sed -n 's/^MessageId=\([0-9]*\)$/\1/p' "$source/src/logon-messages.mc")
[ -n "$ids" ] || setup_failed "the IDs of src/logon-messages.mc"
# The table after "| ID | type | the run |": each row's ID, and its type.
events=$(awk -F' [|] ' '/^\| ID \| type \| the run \|$/ { table = 1; next }
                         table && /^\|---/ { next }
                         table && /^\| / { sub(/^\| /, "", $1); print $1, $2; next }
                         table { exit }' "$reference")
check "the reference's table of events" equal "$(cut -d' ' -f1 <<<"$events")" "$ids"
check "the reference's alert query, the Warning and Error IDs" equal \
  "$(grep -o 'EventID=[0-9]*' "$reference" | cut -d= -f2)" "$(awk '$2 != "Information" { print $1 }' <<<"$events")"

lines=$(wc -l <"$readme")
check "README is under 500 lines" equal "$lines lines$([ "$lines" -lt 500 ] || echo ', 500 or more')" "$lines lines"
quick_start=$(grep -n -m 1 -x '## Quick start' "$readme" | cut -d: -f1)
check "README's quick start begins in its first 20 lines" equal \
  "the heading on line ${quick_start:-(none)}$([ "${quick_start:-99}" -le 20 ] || echo ', after line 20')" \
  "the heading on line ${quick_start:-(none)}"

checks_passed
