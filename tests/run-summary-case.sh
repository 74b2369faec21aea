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
#   --log-named LOG=NAME   the log LOG of tests/summary-logs copied as NAME
#                          (printf's escapes: \u200B), as any user of the
#                          share can (repeat for more)
#   --empty-logs N         N empty files, empty-01.log and on, as any user
#                          of the share can make
#   --folder-named NAME    a folder of that name in the folder, last written
#                          at 2098-01-01T00:00:00Z
#   --held-log NAME        the log NAME, held open by --holder (hold-log.exe)
#                          with share mode 0 while the summary runs
#   --long-line-log NAME   NAME.log: a run, a line of 100,000 bytes, a run
#   --block-end-log NAME   NAME.log: 1 MiB of runs, and the last one, which
#                          found the simulated library, across the 1 MiB mark
#                          where the summary's first read of a file ends
#   --no-folder            the folder is not there
#   --since DAYS           --since DAYS
#   --expect NAME          --expect with a list of tests/summary-lists, copied
#                          beside the folder; "-" names a list that is not there
#   --needs-a-look         --needs-a-look
#   --file-time NAME=TIME  the log NAME's last write time (UTC, as the log
#                          writes times), which the summary takes for its
#                          last_seen (repeat for more). By default each
#                          copied file gets the time of its last run, wherever
#                          it stands, and 5 s, as when the share's server set
#                          it when that run wrote its line; a file without a
#                          run 2098-01-01T00:00:00Z. A checkout gives them the
#                          day's time.
# What the case expects:
#   --stdout TEXT          standard output, with printf's escapes (\t, \r, \n)
#   --stderr TEXT          standard error, likewise; @FOLDER@ stands for the
#                          folder's Windows path, @LIST@ for the list's
#                          (default: empty)
#   --status N             exit status (default 0)
# The checks are bash's own: a case starts rm, mkdir, one cp for the logs, a
# touch for each, and its run.
set -u

here=${0%/*}
[ "$here" != "$0" ] || here=.
source "$here/checks.sh"
options emulator exe fixtures dir log+ log-named+ empty-logs=0 folder-named+ long-line-log+ block-end-log+ no-folder! since= expect= file-time+ stdout= stderr= \
  status=0 holder= held-log+ needs-a-look! -- "$@"
declare -A file_times=()
for item in "${file_time[@]}"; do
  file_times[${item%%=*}]=${item#*=}
done

case_name=${dir##*/cases/} case_name=${case_name//\//-}
logs_in_windows="C:\\tokendisk logs (x) Ω\\$case_name"
logs=$WINEPREFIX/drive_c/${logs_in_windows#C:\\}
logs=${logs//\\//}
setup "a fresh case folder" rm -rf "$dir" "$logs"
setup "the case folder" mkdir -p "$dir" "$logs"
# written_at FILE TIME: FILE's last write time TIME, a time as the log writes
# them, and 5 s: "@SECONDS" since 1970, for touch -d.
written_at() {
  local parts y m d
  [[ $2 =~ ^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z$ ]] &&
    ((10#${BASH_REMATCH[2]} >= 1 && 10#${BASH_REMATCH[2]} <= 12 && 10#${BASH_REMATCH[3]} >= 1 && 10#${BASH_REMATCH[3]} <= 31 &&
      10#${BASH_REMATCH[4]} < 24 && 10#${BASH_REMATCH[5]} < 60 && 10#${BASH_REMATCH[6]} < 60)) ||
    setup_failed "a time of $1 that can be read: $2"
  parts=("${BASH_REMATCH[@]:1}") y=$((10#${BASH_REMATCH[1]})) m=$((10#${BASH_REMATCH[2]})) d=$((10#${BASH_REMATCH[3]}))
  # The days since 1970-01-01 of the proleptic Gregorian date (from March, so
  # that February's leap day ends a year).
  ((y -= m <= 2, m = (m + 9) % 12))
  local days=$((365 * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + d - 1 - 719468))
  setup "the log ${1##*/} written at $2 and 5 s" touch -d "@$((days * 86400 + 10#${parts[3]} * 3600 + 10#${parts[4]} * 60 + 10#${parts[5]} + 5))" "$1"
}
# last_run_time VARIABLE FILE: the last run's time in FILE (a time and a tab,
# wherever it stands), or 2098-01-01T00:00:00Z less 5 s when it has none.
last_run_time() {
  local LC_ALL=C parts text run=$'[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\t'
  [ -f "$2" ] && { mapfile -d '' -t parts <"$2"; } 2>/dev/null || setup_failed "the log $2, read"
  printf -v "$1" 2097-12-31T23:59:55Z
  for text in "${parts[@]}"; do  # apart at NUL bytes (UTF-16, say), which no time holds
    while [[ $text =~ $run ]]; do
      printf -v "$1" '%s' "${BASH_REMATCH[0]%$'\t'}"
      text=${text#*"${BASH_REMATCH[0]}"}
    done
  done
}
[ ${#log[@]} -eq 0 ] || setup "the logs ${log[*]}" cp -- "${log[@]/#/$fixtures/}" "$logs/"
for name in "${log[@]}"; do
  time=${file_times[$name]-}
  if [ -n "$time" ]; then
    setup "the log $name written at $time" touch -d "$time" "$logs/$name"
  else
    last_run_time time "$fixtures/$name"
    written_at "$logs/$name" "$time"
  fi
done
for item in "${log_named[@]}"; do
  printf -v name '%b' "${item#*=}"
  setup "the log ${item%%=*} as $name" cp "$fixtures/${item%%=*}" "$logs/$name"
  last_run_time time "$logs/$name"
  written_at "$logs/$name" "$time"
done
empty=()
for ((i = 1; i <= empty_logs; i++)); do
  printf -v name 'empty-%02d.log' "$i"
  empty+=("$logs/$name")
done
[ ${#empty[@]} -eq 0 ] || setup "the empty logs empty-01.log to ${empty[-1]##*/}" touch -d 2098-01-01T00:00:00Z "${empty[@]}"
for name in "${folder_named[@]}"; do
  setup "the folder $name" mkdir "$logs/$name"
  setup "the folder $name written at 2098-01-01T00:00:00Z" touch -d 2098-01-01T00:00:00Z "$logs/$name"
done
log_header -v header
for name in "${long_line_log[@]}"; do
  {
    printf '%s\r\n' "$header"
    printf '2098-01-01T08:00:00Z\t%s\tCORP\\jdoe\tEnableDiskDevice!\t1\t1.0.0.0\tnone\tnone\r\n' "$name"
    head -c 100000 /dev/zero | tr '\0' x
    printf '\r\n2098-01-02T08:00:00Z\t%s\tCORP\\jdoe\tcheck ok!\t0\t1.0.0.0\tnone\tnone\r\n' "$name"
  } >"$logs/$name.log" || { echo "SETUP FAILED: the long line's log $name"; exit 2; }
  written_at "$logs/$name.log" 2098-01-02T08:00:00Z  # its last run's
done
for name in "${block_end_log[@]}"; do
  {
    printf '%s\r\n' "$header"
    run=$(printf '2098-01-01T08:00:00Z\t%s\tCORP\\jdoe\tcheck ok!\t0\t1.0.0\tnone\tnone' "$name")
    # The last run starts 40 bytes before the mark: runs before it, the last
    # of them with a user's name long enough to bring it there.
    before=$((1024 * 1024 - 40 - $(printf '%s\r\n' "$header" | wc -c))) runs=$((before / (${#run} + 2) - 1))
    for ((i = 0; i < runs; i++)); do printf '%s\r\n' "$run"; done
    pad=$(printf '%*s' $((before - (runs + 1) * (${#run} + 2))) '' | tr ' ' x)
    printf '%s\r\n' "${run/jdoe/jdoe$pad}"
    printf '2098-01-02T08:00:00Z\t%s\tCORP\\jdoe\tcheck ok!\t0\t1.0.0\tC:\\tokendisk\\QuenCsp11_T820.dll\t0.0.0.0 simulated\r\n' "$name"
  } >"$logs/$name.log" || { echo "SETUP FAILED: the log $name, across the first read's end"; exit 2; }
  written_at "$logs/$name.log" 2098-01-02T08:00:00Z  # its last run's
done
for name in "${!file_times[@]}"; do
  [ -e "$logs/$name" ] || setup "a --file-time for a log that the case has: $name" false
done
[ "$no_folder" = 0 ] || setup "no folder" rmdir "$logs"

list_in_windows="$logs_in_windows.list"
if [ -n "$expect" ]; then
  list=${logs%/*}/$case_name.list
  setup "no list left from before" rm -f "$list"
  [ "$expect" = - ] || setup "the list $expect" cp "$fixtures/../summary-lists/$expect" "$list"
fi
# Each held log's holder, told by a file beside the folder when to let go.
holders=()
for ((i = 0; i < ${#held_log[@]}; i++)); do
  signal=${logs%/*}/$case_name.held-$i signal_in_windows="$logs_in_windows.held-$i"
  setup "no signal left from before" rm -f "$signal.ready" "$signal.release"
  "$emulator" "$holder" "$logs_in_windows\\${held_log[i]}" "$signal_in_windows.ready" "$signal_in_windows.release" \
    </dev/null >"$dir/holder-$i.out" 2>&1 &
  holders+=($!)
  tries=0
  while [ ! -e "$signal.ready" ] && [ "$tries" -lt 600 ]; do sleep 0.05; tries=$((tries + 1)); done
  setup "${held_log[i]} held open" test -e "$signal.ready"
done
needs_a_look_option=()
[ "$needs_a_look" = 0 ] || needs_a_look_option=(--needs-a-look)
"$emulator" "$exe" --summary "$logs_in_windows" ${since:+--since "$since"} ${expect:+--expect "$list_in_windows"} \
  "${needs_a_look_option[@]}" </dev/null >"$dir/stdout" 2>"$dir/stderr"
run_status=$?
for ((i = 0; i < ${#held_log[@]}; i++)); do
  touch "${logs%/*}/$case_name.held-$i.release"
  wait "${holders[i]}" || fail "the holder of ${held_log[i]}" "status 0" "status $? ($(cat "$dir/holder-$i.out"))"
done

printf -v expected_stdout '%b' "$stdout"
printf '%s' "$expected_stdout" >"$dir/expected-stdout"
printf -v expected_stderr '%b' "$stderr"
expected_stderr=${expected_stderr//@LIST@/$list_in_windows} expected_stderr=${expected_stderr//@FOLDER@/$logs_in_windows}
printf '%s' "$expected_stderr" >"$dir/expected-stderr"
[ "$run_status" = "$status" ] || fail "exit status" "$status" "$run_status"
# The first line that differs, each as cat -A shows it (^I a tab, ^M$ CR LF).
for stream in output error; do
  file=std${stream:0:3}  # stdout, stderr
  expected=expected_$file
  file_text actual "$dir/$file" && [ "$actual" = "${!expected}" ] && continue
  differ=$(cmp "$dir/expected-$file" "$dir/$file" 2>&1)
  number=$(printf '%s' "$differ" | sed -n 's/.*line \([0-9]*\).*/\1/p')
  number=${number:-1}
  fail "standard $stream, line $number" "$(sed -n "${number}p" "$dir/expected-$file" | cat -A)" \
    "$(sed -n "${number}p" "$dir/$file" | cat -A)"
done

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir; the logs: $logs)"
  exit 1
fi
