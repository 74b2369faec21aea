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
#   --killed-after SECONDS each run is killed (SIGKILL), alone, as a log-off or
#                          a shutdown ends it (status 137): once the library's
#                          log holds a CheckDiskDevice a run, the runs all in
#                          their check, or after SECONDS at most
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
# log-off ends it (status 137), or closed; --status is its runs'.
#   --watch STEP           a step of its session (repeat for more)
#   --device-change EXE    tests/device-change.c, built
# The checks are bash's own tests and expansions: a case starts no program
# but those that make its folders, its runs, and iconv (and a --watch
# case, its steps' own).
set -u

here=${0%/*}
[ "$here" != "$0" ] || here=.
source "$here/checks.sh"
options wine runner exe library version dir setting+ arg+ no-exe! no-library! folder-suffix= log-folder= at-once=1 \
        killed-after= own-server= trace-access! hostname= computer= stdout= stderr= status=0 log-line+ \
        library-log=unchecked state-written! event+ format-event= watch+ device-change= -- "$@"
source "$here/watch-steps.sh"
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
# One cp for the files that have their names already, one more for each other.
copies=("$runner") renamed=()
[ "$no_exe" = 1 ] || copies+=("$exe") renamed+=(tokendisk.exe)
[ "$no_library" = 1 ] || copies+=("$library") renamed+=(QuenCsp11_T820.dll)
for ((i = ${#copies[@]} - 1; i > 0; i--)); do
  name=${renamed[i - 1]}
  [ "${copies[i]##*/}" = "$name" ] || { cp -- "${copies[i]}" "$folder/$name" || exit 2; unset 'copies[i]'; }
done
cp -- "${copies[@]}" "$folder/" || exit 2

# hosted: the command that puts what follows it under the case's host name, if any.
hosted=()
[ -z "$hostname" ] || hosted=(unshare --map-root-user --uts /usr/bin/python3 -c
  'import os, socket, sys; socket.sethostname(sys.argv[1].encode()); os.execvp(sys.argv[2], sys.argv[2:])' "$hostname")
if [ -n "$own_server" ]; then
  "$own_server" -k 2>/dev/null
  "$own_server" -w 2>/dev/null
  # A server that traces starts with the runs, its trace in their standard error.
  [ "$trace_access" = 0 ] || "${hosted[@]}" "$own_server" -d -p 2>"$dir/server-trace"
fi
# The names Wine gives the programs it runs, whatever their environment
# says: its computer name, from the Unix host, and the Unix user's name.
# The log's file is named after the computer. The prefix's fixture noted
# the name; a case with a host name of its own asks Wine.
wine_computer=
if [ -z "$hostname" ] && [ -s "$WINEPREFIX.computer-name" ]; then
  file_text wine_computer "$WINEPREFIX.computer-name"
  wine_computer=${wine_computer%$'\n'}
else
  wine_computer=$(computer_name "${hosted[@]}" "$wine")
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
  long-missing) printf -v deep '\\%05d' {1..5370}
                arg[${#arg[@]} - 1]="$logs_in_windows$deep"
                log_in_windows="${arg[${#arg[@]} - 1]}\\$computer.log" ;;
  # An event's string keeps the first 128 code units, and the last 31,708:
  # here U+1F600's two units are the 128th and 129th, and another's low
  # unit is the first of the last 31,708.
  long-pairs) printf -v pad '%*s' $((126 - ${#logs_in_windows})) '' && printf -v middle '%100s' '' &&
                printf -v deep '\\%05d' {1..5284}
              arg[${#arg[@]} - 1]="$logs_in_windows\\${pad// /a}😀${middle// /m}😀${deep}end"
              log_in_windows="${arg[${#arg[@]} - 1]}\\$computer.log" ;;
  *) echo "run-logon-case.sh: unknown log folder $log_folder" >&2; exit 2 ;;
esac
# listing VARIABLE: every path below the log folder, and the folder's bytes
# when it is a file.
listing() {
  local paths text=
  shopt -s globstar dotglob nullglob
  paths=("$logs"/**)
  shopt -u globstar dotglob nullglob
  [ ! -f "$logs" ] || file_text text "$logs"
  printf -v "$1" '%s\n' "${paths[@]}" "$text"
}
[ ${#log_line[@]} -gt 0 ] || listing logs_before

# killed_in_their_check: once every run is in the library's check (the
# library's log holds a CheckDiskDevice a run), or at KILLED_AFTER, the
# runs' timeouts kill them (SIGALRM: their time is up) as they would at
# KILLED_AFTER. (Waiting out KILLED_AFTER was 3 s a case, the runs in their
# check within a second.)
killed_in_their_check() {
  local calls until=$((SECONDS + killed_after)) pid
  while ((SECONDS < until)); do
    calls=0
    [ ! -f "$dir/library.log" ] || calls=$(grep -c -x CheckDiskDevice "$dir/library.log")
    ((calls < at_once)) || break
    sleep 0.05
  done
  ((${#hosted[@]} == 0)) || return 0  # the runs' own timeouts, at KILLED_AFTER
  for pid in "${runs[@]}"; do kill -ALRM "$pid" 2>/dev/null; done
}

# Standard input that never ends and never speaks: a pipe opened for reading
# and writing, its one writer being its reader.
exec 3<> <(:)
TZ=UTC0 printf -v started '%(%Y-%m-%dT%H:%M:%SZ)T' -1
# With events, Wine's traces go to standard error with the runner's own.
errors=stderr
[ ${#event[@]} -eq 0 ] || errors=stderr-and-trace
(
  cd "$dir" || exit 2
  unset "${!TOKENSIM_@}"  # only the case's settings
  windows_path -v TOKENSIM_LOG "$dir/library.log"
  export TOKENSIM_LOG
  for variable in "${setting[@]}"; do export "$variable"; done
  # Wine's ReportEventW shows the type and the ID (fixme), and each string
  # with eventlog's trace, warn or err, for an Information, Warning or Error.
  [ ${#event[@]} -eq 0 ] || export WINEDEBUG=-all,fixme+advapi,+eventlog
  runs=()
  for ((run = 1; run <= at_once; run++)); do
    "${hosted[@]}" timeout --foreground -s "$kill_signal" "$run_limit" "$wine" "$folder/$runner_name" "${arg[@]}" \
      <&3 >"$dir/stdout-$run" 2>"$dir/$errors-$run" &
    runs+=($!)
  done
  [ ${#watch[@]} -eq 0 ] || watch_steps
  [ -z "$killed_after" ] || killed_in_their_check
  for ((run = 1; run <= at_once; run++)); do
    wait "${runs[run - 1]}"
    echo $? >"$dir/status-$run"
  done
)
failures=$((failures + $(watch_failures)))
TZ=UTC0 printf -v ended '%(%Y-%m-%dT%H:%M:%SZ)T' -1
exec 3<&-
if [ -n "$own_server" ]; then  # its trace complete; the next case starts its own
  "$own_server" -k 2>/dev/null
  "$own_server" -w 2>/dev/null
fi
# The user Wine gives the runs, from their USER: the driver's unless the case
# sets it (\u: the name of the driver's own user).
user=${USER-}
[ -n "$user" ] || { user='\u' user=${user@P}; }
for variable in "${setting[@]}"; do [[ $variable != USER=* ]] || user=${variable#USER=}; done

printf -v expected_stdout '%b' "$stdout"
printf '%s' "$expected_stdout" >"$dir/expected-stdout"
printf -v expected_stderr '%b' "$stderr"
expected_stderr=${expected_stderr//@LOG@/$log_in_windows}
printf '%s' "$expected_stderr" >"$dir/expected-stderr"
# The fields of the run that the log and the events give.
program_version=$version library_in_windows="$folder_in_windows\\QuenCsp11_T820.dll" library_version="0.0.0.0 simulated"
[ "$no_exe" = 0 ] || program_version=none
[ "$no_library" = 0 ] || library_in_windows=none library_version=none
# apart_trace RUN: the run's standard error, Wine's own lines
# ("0024:fixme:advapi:...") apart: into trace-RUN, the rest into stderr-RUN.
apart_trace() {
  local LC_ALL=C text line trace='' rest='' wine_trace='^[0-9a-f]+:[a-z]+:(advapi|eventlog):'
  file_text text "$dir/stderr-and-trace-$1" || fail "the standard error and Wine's trace of run $1, read" "text" "$(shown "$dir/stderr-and-trace-$1")"
  while [ -n "$text" ]; do
    line=${text%%$'\n'*}
    if [ "$line" = "$text" ]; then text=''; else line+=$'\n' text=${text#*$'\n'}; fi
    if [[ $line =~ $wine_trace ]]; then trace+=$line; else rest+=$line; fi
  done
  printf '%s' "$trace" >"$dir/trace-$1"
  printf '%s' "$rest" >"$dir/stderr-$1"
}
exit_status=$status
[ ${#watch[@]} -eq 0 ] || [[ " ${watch[*]} " == *" close "* ]] || exit_status=137
for ((run = 1; run <= at_once; run++)); do
  [ ${#event[@]} -eq 0 ] || apart_trace $run
  file_text run_status "$dir/status-$run"
  run_status=${run_status%$'\n'}
  [ "$run_status" = "$exit_status" ] || fail "exit status of run $run" "$exit_status" "$run_status"
  file_text actual "$dir/stdout-$run" && [ "$actual" = "$expected_stdout" ] ||
    fail "standard output of run $run" "$(shown "$dir/expected-stdout")" "$(shown "$dir/stdout-$run")"
  file_text actual "$dir/stderr-$run" && [ "$actual" = "$expected_stderr" ] ||
    fail "standard error of run $run" "$(shown "$dir/expected-stderr")" "$(shown "$dir/stderr-$run")"
done
# The events: TYPE, ID and the strings, apart by tabs, for check-events.py.
expected_events=()
run_fields=${expected_stdout%%[$'\r\n']*}$'\t'$status$'\t'$program_version$'\t'$library_in_windows$'\t'$library_version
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
    /usr/bin/python3 -B "$here/check-events.py" "$dir/trace-$run" "$wine" "$format_event" \
      "$folder_in_windows\\$runner_name" "${expected_events[@]}" || failures=$((failures + 1))
  done
fi

if [ "$trace_access" = 1 ]; then
  # Wine's server trace: "0024: create_file( access=00100084, ..., filename="..." )".
  mapfile -t creates < <(grep -a -F ': create_file( ' "$dir/server-trace")
  opens=()
  for line in "${creates[@]}"; do
    [[ $line == *"$computer.log\""* && $line =~ access=[0-9a-f]* ]] && opens+=("${BASH_REMATCH[0]}")
  done
  [ ${#opens[@]} -gt 0 ] || fail "an open of the log in the server's trace" "create_file( access=... ) of $computer.log" "none"
  for open in "${opens[@]}"; do
    access=$((16#${open#access=}))
    (( (access & 4) && !(access & 2) )) ||
      fail "the log opened with FILE_APPEND_DATA (0x4) and without FILE_WRITE_DATA (0x2)" "access with 0x4, without 0x2" "$open"
  done
fi

if [ "$state_written" = 1 ]; then
  [ -f "$folder/tokensim.state" ] || fail "the library's state beside it" "$folder/tokensim.state" "none"
fi
if [ "$library_log" != unchecked ]; then
  file_text actual "$dir/library.log"  # none when nothing loaded the library
  read_status=$? actual=${actual//$'\r'/} actual=${actual//$'\n'/ } actual=${actual% }
  [ $read_status != 2 ] && [ "$actual" = "$library_log" ] || fail "the library's calls" "$library_log" "$actual"
fi

# Not a program of the case's folder is left running (Wine shows a process
# by its Windows path as its command line; an ended one that waits for its
# parent is a zombie, Z), a second after the runs. Only this prefix's
# processes count: another build tree's suite may run the same case at the
# same time. Read from /proc, as ps would, but without a process.
left_running() {
  local entry arguments status environment variable
  left=''
  for entry in /proc/[0-9]*; do
    { mapfile -d '' -t arguments <"$entry/cmdline"; } 2>/dev/null || continue
    [[ "${arguments[*]}" == *"\\$case_name$folder_suffix\\"* ]] || continue
    { read -r status <"$entry/stat"; } 2>/dev/null || continue
    status=${status##*) } status=${status%% *}  # after the command's name in parentheses
    [ "$status" != Z ] || continue
    { mapfile -d '' -t environment <"$entry/environ"; } 2>/dev/null || continue
    for variable in "${environment[@]}"; do
      [ "$variable" != "WINEPREFIX=$WINEPREFIX" ] || { left+="${arguments[*]} "; break; }
    done
  done
}
left_running
[ -z "$left" ] || { sleep 1; left_running; }
[ -z "$left" ] || fail "no program of the case's folder left running" "" "$left"

shopt -s dotglob nullglob
around=()
for path in "$around_logs"/*; do [ "$path" = "$around_logs/logs" ] || around+=("./${path##*/}"); done
shopt -u dotglob nullglob
[ ${#around[@]} -eq 0 ] || fail "nothing written beside the log folder" "" "${around[*]}"
if [ ${#log_line[@]} -eq 0 ]; then
  listing logs_after
  [ "$logs_after" = "$logs_before" ] || fail "the log folder, left as it was" "$logs_before" "$logs_after"
else
  # The file: UTF-8 with a byte-order mark, the header once and first, every
  # line ended by CR LF.
  log_header -v header
  file_text log_text "$log"
  case $? in
    1) fail "the log, read" "$log" "none" ;;
    2) fail "the log without a NUL byte" "no NUL byte" "$(shown "$log")" ;;
  esac
  lines=()
  while [ -n "$log_text" ]; do  # its lines, the last one with or without its line end
    line=${log_text%%$'\n'*}
    lines+=("$line")
    [ "$line" != "$log_text" ] || break
    log_text=${log_text#*$'\n'}
  done
  [ "${lines[0]-}" = "$header"$'\r' ] ||
    fail "the log's first line: a byte-order mark and the header" "$(printf '%q' "$header"$'\r')" "$(printf '%q' "${lines[0]-}")"
  headers=0 bare=0
  for line in "${lines[@]}"; do
    [[ $line != *"${header#$'\xEF\xBB\xBF'}"* ]] || headers=$((headers + 1))
    [[ -z $line || $line == *$'\r' ]] || bare=$((bare + 1))
  done
  [ "$headers" = 1 ] || fail "the header once" 1 "$headers"
  iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || fail "the log in UTF-8" "valid UTF-8" "$(od -c "$log" | head -n 20)"
  file_text log_text "$log"
  [[ $log_text == *$'\r\n' ]] || fail "the log's last line ended by CR LF" '\r\n' "$(printf '%q' "${log_text: -2}")"
  [ "$bare" = 0 ] || fail "each line ended by CR LF" "0 lines without CR" "$bare"

  # Each line: TIME COMPUTER DOMAIN\USER OUTCOME STATUS VERSION LIBRARY LIBRARY_VERSION.
  outcomes=()
  for line in "${lines[@]:1}"; do
    IFS=$'\t' read -r time line_computer line_user outcome line_status line_version line_library \
                       line_library_version extra <<<"${line//$'\r'/}"
    [[ $time =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ && ! $time < $started && ! $time > $ended ]] ||
      fail "the time in UTC, ISO 8601 with seconds, within the runs" "$started to $ended" "$time"
    [ "$line_computer" = "$computer" ] || fail "the computer as Wine names it" "$computer" "$line_computer"
    [ "$line_user" = "$wine_computer\\$user" ] || fail "the user as Wine names it" "$wine_computer\\$user" "$line_user"
    [ "$line_status" = "$status" ] || fail "the status in the log" "$status" "$line_status"
    [ "$line_version" = "$program_version" ] || fail "tokendisk.exe's version" "$program_version" "$line_version"
    [ "$line_library" = "$library_in_windows" ] || fail "the library's path" "$library_in_windows" "$line_library"
    [ "$line_library_version" = "$library_version" ] || fail "the library's version" "$library_version" "$line_library_version"
    [ -z "$extra" ] || fail "eight fields" "" "$extra"
    outcomes+=("$outcome")
  done
  # in_order VARIABLE ITEM...: the ITEMs in order, each ended by a line end.
  in_order() {
    local items=() item i
    for item in "${@:2}"; do
      for ((i = ${#items[@]}; i > 0; i--)); do
        [[ ${items[i - 1]} > $item ]] || break
        items[i]=${items[i - 1]}
      done
      items[i]=$item
    done
    printf -v "$1" '%s\n' "${items[@]}"
    [ ${#items[@]} -gt 0 ] || printf -v "$1" ''
  }
  in_order expected_outcomes "${log_line[@]}"
  in_order actual_outcomes "${outcomes[@]}"
  [ "$actual_outcomes" = "$expected_outcomes" ] ||
    fail "the outcomes in the log" "$(printf '%q' "$expected_outcomes")" "$(printf '%q' "$actual_outcomes")"
fi

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir; the runner's folder: $folder)"
  exit 1
fi
