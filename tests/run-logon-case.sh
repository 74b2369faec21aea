#!/usr/bin/env bash
# Runs tokendisk-logon.exe (or its twin, by its own name) under Wine from a folder of the prefix whose path
# holds spaces and parentheses, beside a copy of tokendisk.exe and the
# simulated library, and compares what each run printed and returned, the
# lines it appended to the log (every field, the bytes, the header once) and
# the library's log of its calls with what the case expects; and that no
# program of the case's folder is left running. Every run's standard input
# is a pipe that stays open and silent, so a program that waited for input
# would meet the time limit.
#
#   run-logon-case.sh --wine WINE --runner EXE --exe EXE --library LIB --version VERSION --dir DIR [options]
#
#   --version VERSION      tokendisk.exe's FileVersion, as the log must give it
#   --setting NAME=VALUE   environment of the runs: the simulated library's, or
#                          names that lie (USERNAME, COMPUTERNAME); Wine takes
#                          the user's name from the Unix USER
#   --arg ARG              an argument of the runner (repeat for more)
#   --no-exe               no tokendisk.exe beside the runner
#   --no-library           no library beside it
#   --folder-suffix TEXT   the runner's folder named after the case and TEXT
#   --log-folder KIND      adds --log FOLDER: writable, backslash-ended
#                          (writable, given with a trailing backslash),
#                          missing, a-file (a file of that name),
#                          log-is-a-folder, full-disk (the log is /dev/full),
#                          long-missing (32,277 characters, beyond what an
#                          event's string holds, and missing), long-pairs
#                          (likewise, 31,938 UTF-16 code units, with a
#                          surrogate pair where the event's string keeps
#                          its start and one where its end begins)
#   --at-once N            start N runs at once (default 1)
#   --killed-after SECONDS each run is killed (SIGKILL) after SECONDS, alone, as a
#                          log-off or a shutdown ends it (status 137)
#   --own-server WINESERVER  the case's runs start the prefix's server
#                          afresh: the server traces requests, and names the
#                          computer, as its first program finds them
#   --trace-access         with --own-server: the server traces each request
#                          (wineserver -d, as WINEDEBUG=+server starts it),
#                          and each open of the log must
#                          ask for FILE_APPEND_DATA (0x4) without
#                          FILE_WRITE_DATA (0x2)
#   --hostname NAME        with --own-server: the Unix host's name that Wine
#                          sees, in a UTS namespace of the case's own
# What the case expects of each run:
#   --stdout TEXT          standard output, with printf's escapes (\r, \n)
#   --stderr TEXT          standard error, likewise; @LOG@ stands for the
#                          log's Windows path (default: empty)
#   --status N             exit status
#   --computer NAME        the computer's name in the log and its file's name
#                          (default: the one Wine's registry holds)
#   --log-line OUTCOME     a line of the log with this outcome, the status
#                          above, the real computer and user, the version,
#                          and the library beside the runner (or none),
#                          repeated for each line the log must hold
#   --library-log WORDS    the library's calls in all runs (default: not checked)
#   --state-written        the simulated library kept its state beside itself
#   --event "TYPE ID[|STRING...]"  an event that each run writes, in order
#                          (repeat for more; "none": no event): its type
#                          (information, warning, error), its ID, and its
#                          strings; without them, the log line's five fields
#                          (the outcome and status above, the version, the
#                          library beside the runner or none, its version).
#                          @FOLDER@ stands for the log folder as given,
#                          without a trailing backslash; check-events.py
#                          says how a longer string is expected. The runs
#                          then show Wine's traces of ReportEventW, which
#                          it reads apart from their standard error, and
#                          formats each event with
#   --format-event EXE     tests/format-event.c, built
# A --watch case (tests/watch-steps.sh says the steps): its watcher ends as a
# log-off ends it (status 137); --status is its runs'.
#   --watch STEP           a step of its session (repeat for more)
#   --device-change EXE    tests/device-change.c, built
set -u

source "$(dirname "$0")/checks.sh"
options wine runner exe library version dir setting+ arg+ no-exe! no-library! folder-suffix= log-folder= at-once=1 \
        killed-after= own-server= trace-access! hostname= computer= stdout= stderr= status=0 log-line+ \
        library-log=unchecked state-written! event+ format-event= watch+ device-change= -- "$@"
source "$(dirname "$0")/watch-steps.sh"
kill_signal=TERM run_limit=90  # a run stuck for good is ended within the test's time limit
[ -z "$killed_after" ] || kill_signal=KILL run_limit=$killed_after
[ ${#watch[@]} -eq 0 ] || kill_signal=KILL  # the steps end the watcher through its timeout
case_name=${dir##*/cases/} case_name=${case_name//\//-}
# Where an administrator would put it: a vendor's folder below Program Files (x86).
folder_in_windows="C:\\Program Files (x86)\\Vendor (x)\\Mid dle\\$case_name$folder_suffix"
folder=$WINEPREFIX/drive_c/${folder_in_windows#C:\\}
folder=${folder//\\//}
# The log folder in a folder of the case's own, where nothing else may appear.
around_logs_in_windows="C:\\tokendisk logs (x)!\\$case_name"
around_logs=$WINEPREFIX/drive_c/${around_logs_in_windows#C:\\}
around_logs=${around_logs//\\//}
logs_in_windows="$around_logs_in_windows\\logs" logs=$around_logs/logs

rm -rf "$dir" "$folder" "$around_logs" && mkdir -p "$dir" "$folder" "$logs" || exit 2
runner_name=${runner##*/}  # tokendisk-logon.exe, or its windowless twin
cp "$runner" "$folder/$runner_name" || exit 2
[ "$no_exe" = 1 ] || cp "$exe" "$folder/tokendisk.exe" || exit 2
[ "$no_library" = 1 ] || cp "$library" "$folder/QuenCsp11_T820.dll" || exit 2

# hosted COMMAND...: COMMAND, under the case's host name when it has one.
hosted() {
  if [ -n "$hostname" ]; then
    unshare --map-root-user --uts /usr/bin/python3 -c \
      'import os, socket, sys; socket.sethostname(sys.argv[1].encode()); os.execvp(sys.argv[2], sys.argv[2:])' "$hostname" "$@"
  else
    "$@"
  fi
}
if [ -n "$own_server" ]; then
  "$own_server" -k 2>/dev/null
  "$own_server" -w 2>/dev/null
  # A server that traces starts with the runs, its trace in their standard error.
  [ "$trace_access" = 0 ] || hosted "$own_server" -d -p 2>"$dir/server-trace"
fi
# The names Wine gives the programs it runs, whatever their environment
# says: its computer name, from the Unix host, and the Unix user's name.
# The log's file is named after the computer. The prefix's fixture noted
# the name; a case with a host name of its own asks Wine.
if [ -z "$hostname" ] && [ -s "$WINEPREFIX.computer-name" ]; then
  wine_computer=$(<"$WINEPREFIX.computer-name")
else
  wine_computer=$(computer_name hosted "$wine")
fi
[ -n "$wine_computer" ] || { echo "SETUP FAILED: the computer's name from Wine's registry"; exit 2; }
computer=${computer:-$wine_computer}
log_in_windows="$logs_in_windows\\$computer.log" log=$logs/$computer.log

[ -z "$log_folder" ] || arg+=(--log "$logs_in_windows")
case $log_folder in
  '' | writable) ;;
  backslash-ended) arg[${#arg[@]} - 1]="$logs_in_windows\\" ;;
  missing) rmdir "$logs" || exit 2 ;;
  a-file) rmdir "$logs" && echo "not a folder" >"$logs" || exit 2 ;;
  log-is-a-folder) mkdir "$log" || exit 2 ;;
  full-disk) ln -s /dev/full "$log" || exit 2 ;;
  long-missing) arg[${#arg[@]} - 1]="$logs_in_windows$(printf '\\%05d' $(seq 1 5370))"
                log_in_windows="${arg[${#arg[@]} - 1]}\\$computer.log" ;;
  # An event's string keeps the first 128 code units, and the last 31,708:
  # here U+1F600's two units are the 128th and 129th, and another's low
  # unit is the first of the last 31,708.
  long-pairs) start="$logs_in_windows\\$(printf 'a%.0s' $(seq 1 $((126 - ${#logs_in_windows}))))"
              arg[${#arg[@]} - 1]="$start😀$(printf 'm%.0s' $(seq 1 100))😀$(printf '\\%05d' $(seq 1 5284))end"
              log_in_windows="${arg[${#arg[@]} - 1]}\\$computer.log" ;;
  *) echo "run-logon-case.sh: unknown log folder $log_folder" >&2; exit 2 ;;
esac
logs_before=$(find "$logs" 2>/dev/null | sort; cat "$logs" 2>/dev/null)

exec 3< <(exec sleep 120)  # standard input that never ends and never speaks
silent_input=$!
trap 'kill "$silent_input" 2>/dev/null' EXIT
started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
(
  cd "$dir" || exit 2
  unset "${!TOKENSIM_@}"  # only the case's settings
  export TOKENSIM_LOG=$(windows_path "$dir/library.log")
  for variable in "${setting[@]}"; do export "$variable"; done
  # Wine's ReportEventW shows the type and the ID (fixme), and each string
  # with eventlog's trace, warn or err, for an Information, Warning or Error.
  [ ${#event[@]} -eq 0 ] || export WINEDEBUG=-all,fixme+advapi,+eventlog
  for ((run = 1; run <= at_once; run++)); do
    (
      hosted timeout --foreground -s "$kill_signal" "$run_limit" "$wine" "$folder/$runner_name" "${arg[@]}" <&3 >"$dir/stdout-$run" 2>"$dir/stderr-$run"
      echo $? >"$dir/status-$run"
    ) &
  done
  [ ${#watch[@]} -eq 0 ] || watch_steps
  wait
)
failures=$((failures + $(watch_failures)))
ended=$(date -u +%Y-%m-%dT%H:%M:%SZ)
if [ -n "$own_server" ]; then  # its trace complete; the next case starts its own
  "$own_server" -k 2>/dev/null
  "$own_server" -w 2>/dev/null
fi
# The user Wine gives the runs, from their USER: the driver's unless the case sets it.
user=${USER:-$(id -un)}
for variable in "${setting[@]}"; do [[ $variable != USER=* ]] || user=${variable#USER=}; done

printf '%b' "$stdout" >"$dir/expected-stdout"
stderr_text=$(printf '%b' "$stderr"; printf x) stderr_text=${stderr_text%x}
printf '%s' "${stderr_text//@LOG@/$log_in_windows}" >"$dir/expected-stderr"
# The fields of the run that the log and the events give.
program_version=$version library_in_windows="$folder_in_windows\\QuenCsp11_T820.dll" library_version="0.0.0.0 simulated"
[ "$no_exe" = 0 ] || program_version=none
[ "$no_library" = 0 ] || library_in_windows=none library_version=none
# Wine's own lines, "0024:fixme:advapi:...", apart from the runner's standard error.
wine_trace='^[0-9a-f]+:[a-z]+:(advapi|eventlog):'
if [ ${#event[@]} -gt 0 ]; then
  for ((run = 1; run <= at_once; run++)); do
    mv "$dir/stderr-$run" "$dir/stderr-and-trace-$run" &&
      grep -aE "$wine_trace" "$dir/stderr-and-trace-$run" >"$dir/trace-$run"
    grep -avE "$wine_trace" "$dir/stderr-and-trace-$run" >"$dir/stderr-$run"
  done
fi
exit_status=$status
[ ${#watch[@]} -eq 0 ] || exit_status=137
for ((run = 1; run <= at_once; run++)); do
  run_status=$(cat "$dir/status-$run")
  [ "$run_status" = "$exit_status" ] || fail "exit status of run $run" "$exit_status" "$run_status"
  cmp -s "$dir/expected-stdout" "$dir/stdout-$run" ||
    fail "standard output of run $run" "$(shown "$dir/expected-stdout")" "$(shown "$dir/stdout-$run")"
  cmp -s "$dir/expected-stderr" "$dir/stderr-$run" ||
    fail "standard error of run $run" "$(shown "$dir/expected-stderr")" "$(shown "$dir/stderr-$run")"
done
# The events: TYPE, ID and the strings, apart by tabs, for check-events.py.
expected_events=()
run_fields=$(printf '%b' "$stdout" | head -n 1 | tr -d '\r\n')$'\t'$status$'\t'$program_version$'\t'$library_in_windows$'\t'$library_version
folder_given=${logs_in_windows}
[[ $log_folder != long-* ]] || folder_given=${arg[${#arg[@]} - 1]}
for spec in "${event[@]}"; do
  type_id=${spec%%|*} type_id=${type_id/ /$'\t'} strings=${spec#*|}
  case $spec in
    none) expected_events+=(none) ;;
    *'|'*) strings=${strings//@FOLDER@/$folder_given} expected_events+=("$type_id"$'\t'"${strings//|/$'\t'}") ;;
    *) expected_events+=("$type_id"$'\t'"$run_fields") ;;
  esac
done
if [ ${#event[@]} -gt 0 ]; then
  for ((run = 1; run <= at_once; run++)); do
    /usr/bin/python3 -B "$(dirname "$0")/check-events.py" "$dir/trace-$run" "$wine" "$format_event" \
      "$folder_in_windows\\$runner_name" "${expected_events[@]}" || failures=$((failures + 1))
  done
fi

if [ "$trace_access" = 1 ]; then
  # Wine's server trace: "0024: create_file( access=00100084, ..., filename="..." )".
  opens=$(grep -a ': create_file( ' "$dir/server-trace" | grep -aF "$computer.log\"" | grep -ao 'access=[0-9a-f]*')
  [ -n "$opens" ] || fail "an open of the log in the server's trace" "create_file( access=... ) of $computer.log" "none"
  for open in $opens; do
    access=$((16#${open#access=}))
    (( (access & 4) && !(access & 2) )) ||
      fail "the log opened with FILE_APPEND_DATA (0x4) and without FILE_WRITE_DATA (0x2)" "access with 0x4, without 0x2" "$open"
  done
fi

if [ "$state_written" = 1 ]; then
  [ -f "$folder/tokensim.state" ] || fail "the library's state beside it" "$folder/tokensim.state" "none"
fi
if [ "$library_log" != unchecked ]; then
  actual=$(tr -d '\r' 2>/dev/null <"$dir/library.log" | tr '\n' ' ') actual=${actual% }
  [ "$actual" = "$library_log" ] || fail "the library's calls" "$library_log" "$actual"
fi

# Not a program of the case's folder is left running (Wine shows a process
# by its Windows path; an ended one that waits for its parent shows as Z),
# a second after the runs. Only this prefix's processes count: another
# build tree's suite may run the same case at the same time.
left_running() {
  local pid state command
  while read -r pid state command; do
    [[ $state == Z* || $command != *"\\$case_name$folder_suffix\\"* ]] ||
      ! tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" ||
      printf '%s ' "$command"
  done < <(ps -eo pid=,stat=,args=)
}
left=$(left_running)
[ -z "$left" ] || { sleep 1; left=$(left_running); }
[ -z "$left" ] || fail "no program of the case's folder left running" "" "$left"

around=$(cd "$around_logs" && find . ! -path . ! -path './logs' ! -path './logs/*')
[ -z "$around" ] || fail "nothing written beside the log folder" "" "$around"
if [ ${#log_line[@]} -eq 0 ]; then
  logs_after=$(find "$logs" 2>/dev/null | sort; cat "$logs" 2>/dev/null)
  [ "$logs_after" = "$logs_before" ] || fail "the log folder, left as it was" "$logs_before" "$logs_after"
else
  # The file: UTF-8 with a byte-order mark, the header once and first, every
  # line ended by CR LF.
  header=$(log_header) || exit 2
  first=$(head -n 1 "$log")
  [ "$first" = "$header"$'\r' ] || fail "the log's first line: a byte-order mark and the header" "$(printf '%q' "$header"$'\r')" "$(printf '%q' "$first")"
  headers=$(grep -cF "${header#$'\xEF\xBB\xBF'}" "$log")
  [ "$headers" = 1 ] || fail "the header once" 1 "$headers"
  iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || fail "the log in UTF-8" "valid UTF-8" "$(od -c "$log" | head -n 20)"
  [ "$(tail -c 2 "$log" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "the log's last line ended by CR LF" '\r\n' "$(tail -c 2 "$log" | od -An -c)"
  bare=$(grep -c $'[^\r]$' "$log")
  [ "$bare" = 0 ] || fail "each line ended by CR LF" "0 lines without CR" "$bare"

  # Each line: TIME COMPUTER DOMAIN\USER OUTCOME STATUS VERSION LIBRARY LIBRARY_VERSION.
  printf '%s\n' "${log_line[@]}" | sort >"$dir/expected-outcomes"
  : >"$dir/outcomes"
  while IFS=$'\t' read -r time line_computer line_user outcome line_status line_version line_library \
                          line_library_version extra; do
    [[ $time =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ && ! $time < $started && ! $time > $ended ]] ||
      fail "the time in UTC, ISO 8601 with seconds, within the runs" "$started to $ended" "$time"
    [ "$line_computer" = "$computer" ] || fail "the computer as Wine names it" "$computer" "$line_computer"
    [ "$line_user" = "$wine_computer\\$user" ] || fail "the user as Wine names it" "$wine_computer\\$user" "$line_user"
    [ "$line_status" = "$status" ] || fail "the status in the log" "$status" "$line_status"
    [ "$line_version" = "$program_version" ] || fail "tokendisk.exe's version" "$program_version" "$line_version"
    [ "$line_library" = "$library_in_windows" ] || fail "the library's path" "$library_in_windows" "$line_library"
    [ "$line_library_version" = "$library_version" ] || fail "the library's version" "$library_version" "$line_library_version"
    [ -z "$extra" ] || fail "eight fields" "" "$extra"
    printf '%s\n' "$outcome" >>"$dir/outcomes"
  done < <(tail -n +2 "$log" | tr -d '\r')
  sort -o "$dir/outcomes" "$dir/outcomes"
  cmp -s "$dir/expected-outcomes" "$dir/outcomes" ||
    fail "the outcomes in the log" "$(shown "$dir/expected-outcomes")" "$(shown "$dir/outcomes")"
fi

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir; the runner's folder: $folder)"
  exit 1
fi
