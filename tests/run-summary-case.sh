#!/usr/bin/env bash
# Runs tokendisk-logon.exe --summary under Wine on a folder of logs made for
# the case, in a folder of the prefix whose path holds blanks, parentheses
# and a letter beyond ASCII, and compares standard output, standard error
# and the exit status with what the case expects, byte for byte.
#
#   run-summary-case.sh --emulator WINE --exe EXE --fixtures DIR --dir DIR [options]
#
#   --log NAME             a log of tests/summary-logs (with .log), copied
#                          into the folder (repeat for more)
#   --folder-named NAME    a folder of that name in the folder
#   --long-line-log NAME   NAME.log: a run, a line of 100,000 bytes, a run
#   --no-folder            the folder is not there
#   --since DAYS           --since DAYS
# What the case expects:
#   --stdout TEXT          standard output, with printf's escapes (\t, \r, \n)
#   --stderr TEXT          standard error, likewise; @FOLDER@ stands for the
#                          folder's Windows path (default: empty)
#   --status N             exit status (default 0)
set -u

source "$(dirname "$0")/checks.sh"
options emulator exe fixtures dir log+ folder-named+ long-line-log+ no-folder! since= stdout= stderr= status=0 -- "$@"

case_name=${dir##*/cases/} case_name=${case_name//\//-}
logs_in_windows="C:\\tokendisk logs (x) Ω\\$case_name"
logs=$WINEPREFIX/drive_c/${logs_in_windows#C:\\}
logs=${logs//\\//}
setup "a fresh case folder" rm -rf "$dir" "$logs"
setup "the case folder" mkdir -p "$dir" "$logs"
for name in "${log[@]}"; do
  setup "the log $name" cp "$fixtures/$name" "$logs/$name"
done
for name in "${folder_named[@]}"; do
  setup "the folder $name" mkdir "$logs/$name"
done
header=$(log_header) || exit 2
for name in "${long_line_log[@]}"; do
  {
    printf '%s\r\n' "$header"
    printf '2098-01-01T08:00:00Z\t%s\tCORP\\jdoe\tEnableDiskDevice!\t1\t1.0.0.0\tnone\tnone\r\n' "$name"
    head -c 100000 /dev/zero | tr '\0' x
    printf '\r\n2098-01-02T08:00:00Z\t%s\tCORP\\jdoe\tcheck ok!\t0\t1.0.0.0\tnone\tnone\r\n' "$name"
  } >"$logs/$name.log" || { echo "SETUP FAILED: the long line's log $name"; exit 2; }
done
[ "$no_folder" = 0 ] || setup "no folder" rmdir "$logs"

"$emulator" "$exe" --summary "$logs_in_windows" ${since:+--since "$since"} </dev/null >"$dir/stdout" 2>"$dir/stderr"
run_status=$?

printf '%b' "$stdout" >"$dir/expected-stdout"
stderr_text=$(printf '%b' "$stderr"; printf x) stderr_text=${stderr_text%x}
printf '%s' "${stderr_text//@FOLDER@/$logs_in_windows}" >"$dir/expected-stderr"
[ "$run_status" = "$status" ] || fail "exit status" "$status" "$run_status"
# The first line that differs, each as cat -A shows it (^I a tab, ^M$ CR LF).
for stream in output error; do
  file=std${stream:0:3}  # stdout, stderr
  differ=$(cmp "$dir/expected-$file" "$dir/$file" 2>&1) && continue
  number=$(printf '%s' "$differ" | sed -n 's/.*line \([0-9]*\).*/\1/p')
  number=${number:-1}
  fail "standard $stream, line $number" "$(sed -n "${number}p" "$dir/expected-$file" | cat -A)" \
    "$(sed -n "${number}p" "$dir/$file" | cat -A)"
done

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir; the logs: $logs)"
  exit 1
fi
