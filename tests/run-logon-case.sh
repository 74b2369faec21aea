#!/usr/bin/env bash
# Runs tokendisk-logon.cmd under one of Wine's cmd.exe from a folder of the
# prefix whose path holds spaces and parentheses, beside a copy of
# tokendisk.exe and the simulated library, and compares what each run printed
# and returned, and the lines it appended to the log, with what the case
# expects. Every run's standard input is a pipe that stays open and silent,
# so a script that waited for input would meet the time limit.
#
#   run-logon-case.sh --wine WINE --cmd CMD --script CMD_FILE --exe EXE --library LIB --dir DIR [options]
#
#   --cmd CMD              the cmd.exe to run it, a Windows path
#   --setting NAME=VALUE   environment of the runs (the simulated library's)
#   --no-exe               no tokendisk.exe beside the script
#   --log-folder KIND      the LOGFOLDER argument: writable, backslash-ended
#                          (writable, given with a trailing backslash),
#                          missing, a-file (a file of that name),
#                          log-is-a-folder, full-disk (the log is /dev/full),
#                          stale-lock (a killed run's lock left beside the
#                          log), lock-is-a-file (a file of the lock's name,
#                          as where folders cannot be made); default: no
#                          argument
#   --user NAME            the user's name that the script sees (default jdoe)
#   --computer NAME        the computer's name that it sees (default PC-01)
#   --log-name NAME        the log's file name it must write, without .log
#                          (default: the computer's name)
#   --at-once N            start N runs at once (default 1)
# What the case expects of each run:
#   --stdout TEXT          standard output, with printf's escapes (\r, \n)
#   --stderr TEXT          standard error, likewise; @LOG@ stands for the
#                          log's Windows path (default: empty)
#   --status N             exit status
#   --log-line OUTCOME     a line of the log with this outcome, repeated for
#                          each line the log must hold, in any order
set -u

wine='' cmd='' script='' exe='' library='' dir='' settings=() no_exe=0 log_kind='' user=jdoe at_once=1
computer=PC-01 log_name=''
expect_stdout='' expect_stderr='' expect_status=0 expect_log=()
while [ $# -gt 0 ]; do
  case $1 in
    --no-exe) no_exe=1; shift; continue ;;
    --wine) wine=$2 ;;
    --cmd) cmd=$2 ;;
    --script) script=$2 ;;
    --exe) exe=$2 ;;
    --library) library=$2 ;;
    --dir) dir=$2 ;;
    --setting) settings+=("$2") ;;
    --log-folder) log_kind=$2 ;;
    --user) user=$2 ;;
    --computer) computer=$2 ;;
    --log-name) log_name=$2 ;;
    --at-once) at_once=$2 ;;
    --stdout) expect_stdout=$2 ;;
    --stderr) expect_stderr=$2 ;;
    --status) expect_status=$2 ;;
    --log-line) expect_log+=("$2") ;;
    *) echo "run-logon-case.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

domain=CORP
case_name=${dir##*/cases/} case_name=${case_name//\//-}
# Where an administrator would put it: a vendor's folder below Program Files (x86).
folder_in_windows="C:\\Program Files (x86)\\Vendor (x)\\Mid dle\\$case_name"
folder=$WINEPREFIX/drive_c/${folder_in_windows#C:\\}
folder=${folder//\\//}
# The log folder in a folder of the case's own, where nothing else may appear.
around_logs_in_windows="C:\\tokendisk logs (x)!\\$case_name"
around_logs=$WINEPREFIX/drive_c/${around_logs_in_windows#C:\\}
around_logs=${around_logs//\\//}
logs_in_windows="$around_logs_in_windows\\logs" logs=$around_logs/logs
log_name=${log_name:-$computer}
log_in_windows="$logs_in_windows\\$log_name.log" log=$logs/$log_name.log

rm -rf "$dir" "$folder" "$around_logs" && mkdir -p "$dir" "$folder" "$logs" || exit 2
cp "$script" "$folder/tokendisk-logon.cmd" && cp "$library" "$folder/QuenCsp11_T820.dll" || exit 2
[ "$no_exe" = 1 ] || cp "$exe" "$folder/tokendisk.exe" || exit 2

log_argument=("$logs_in_windows")
case $log_kind in
  '') log_argument=() ;;
  writable) ;;
  backslash-ended) log_argument=("$logs_in_windows\\") ;;
  missing) rmdir "$logs" || exit 2 ;;
  a-file) rmdir "$logs" && echo "not a folder" >"$logs" || exit 2 ;;
  log-is-a-folder) mkdir "$log" || exit 2 ;;
  full-disk) ln -s /dev/full "$log" || exit 2 ;;
  stale-lock) mkdir "$log.lock" || exit 2 ;;
  lock-is-a-file) echo "not a lock" >"$log.lock" || exit 2 ;;
  *) echo "run-logon-case.sh: unknown log folder $log_kind" >&2; exit 2 ;;
esac
logs_before=$(find "$logs" 2>/dev/null | sort; cat "$logs" 2>/dev/null)

# Wine's cmd turns the status of a batch file run by "call" into 1, and
# cmd /c "PATH" ARGS drops the quotes of a PATH with parentheses: a batch
# file of a plain path starts the script, as a log-on's cmd /c would.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# The names come through the environment as they are (CASE_USERNAME for
# USERNAME...): a set of the name itself in the batch file would take its
# quotes and & as the batch file's own.
{
  for name in COMPUTERNAME USERDOMAIN USERNAME; do
    printf '@for /f "tokens=1* delims==" %%%%A in (%s) do @set "%s=%%%%B"\r\n' "'set CASE_$name'" "$name"
  done
  printf '@"%s\\tokendisk-logon.cmd" %%*\r\n' "$folder_in_windows"
} >"$dir/start.cmd" || exit 2
export CASE_COMPUTERNAME=$computer CASE_USERDOMAIN=$domain CASE_USERNAME=$user

exec 3< <(exec sleep 120)  # standard input that never ends and never speaks
silent_input=$!
trap 'kill "$silent_input" 2>/dev/null' EXIT
(
  cd "$dir" || exit 2
  unset "${!TOKENSIM_@}"  # only the case's settings
  for setting in "${settings[@]}"; do export "$setting"; done
  for ((run = 1; run <= at_once; run++)); do
    (
      timeout 60 "$wine" "$cmd" /c "$(windows_path "$dir/start.cmd")" "${log_argument[@]}" \
        <&3 >"$dir/stdout-$run" 2>"$dir/stderr-$run"
      echo $? >"$dir/status-$run"
    ) &
  done
  wait
)

source "$(dirname "$0")/case-report.sh"
printf '%b' "$expect_stdout" >"$dir/expected-stdout"
stderr_text=$(printf '%b' "$expect_stderr"; printf x) stderr_text=${stderr_text%x}
printf '%s' "${stderr_text//@LOG@/$log_in_windows}" >"$dir/expected-stderr"
for ((run = 1; run <= at_once; run++)); do
  status=$(cat "$dir/status-$run")
  [ "$status" = "$expect_status" ] || fail "exit status of run $run" "$expect_status" "$status"
  cmp -s "$dir/expected-stdout" "$dir/stdout-$run" ||
    fail "standard output of run $run" "$(shown "$dir/expected-stdout")" "$(shown "$dir/stdout-$run")"
  cmp -s "$dir/expected-stderr" "$dir/stderr-$run" ||
    fail "standard error of run $run" "$(shown "$dir/expected-stderr")" "$(shown "$dir/stderr-$run")"
done

around=$(cd "$around_logs" && find . ! -path . ! -path './logs' ! -path './logs/*')
[ -z "$around" ] || fail "nothing written beside the log folder" "" "$around"
if [ ${#expect_log[@]} -eq 0 ]; then
  logs_after=$(find "$logs" 2>/dev/null | sort; cat "$logs" 2>/dev/null)
  [ "$logs_after" = "$logs_before" ] || fail "the log folder, left as it was" "$logs_before" "$logs_after"
else
  # DATE TIME<tab>COMPUTER<tab>DOMAIN\USER<tab>OUTCOME, dated this year;
  # a " is left out of the names.
  year=$(date +%Y) tab=$'\t' computer=${computer//\"/} user=${user//\"/}
  printf '%s\n' "${expect_log[@]}" | sort >"$dir/expected-outcomes"
  : >"$dir/outcomes"
  while IFS= read -r line; do
    if [[ $line == *"$year"*"$tab$computer$tab$domain\\$user$tab"*$'\r' ]]; then
      line=${line%$'\r'}
      printf '%s\n' "${line##*$tab}" >>"$dir/outcomes"
    else
      fail "a log line of the form DATE TIME, $computer, $domain\\$user, OUTCOME, apart by tabs" "" "$(printf '%q' "$line")"
    fi
  done <"$log"
  sort -o "$dir/outcomes" "$dir/outcomes"
  cmp -s "$dir/expected-outcomes" "$dir/outcomes" ||
    fail "the outcomes in the log" "$(shown "$dir/expected-outcomes")" "$(shown "$dir/outcomes")"
  if [ "$log_kind" = lock-is-a-file ]; then
    [ "$(cat "$log.lock")" = "not a lock" ] || fail "the file of the lock's name, untouched" "not a lock" "$(cat "$log.lock")"
  else
    [ ! -e "$log.lock" ] || fail "the lock beside the log, taken away" "no $log.lock" "it is there"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir; the script's folder: $folder)"
  exit 1
fi
