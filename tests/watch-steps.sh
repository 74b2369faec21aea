# What happens in a --watch case's session while its watcher runs, for
# run-logon-case.sh, which sources this file and calls watch_steps once
# the watcher is started. The steps (--watch STEP, in order):
#   runs N           wait (60 s at most) until the watcher's Nth run is over:
#                    its line printed, logged and its event written
#   checks N         wait until the library's log holds N calls of
#                    CheckDiskDevice: the Nth run is in its check
#   arrival N [MS]   N devices arrive at once, a burst (tests/device-change.c),
#                    or MS milliseconds apart, a stream
#   removal N        N devices go
#   sleep S          S seconds pass
#   alone S          S seconds pass, and never are two runs' tokendisk.exe
#                    running at once (looked at every tenth of a second,
#                    and for as long as ps takes)
#   close            the watcher's window is closed (WM_CLOSE): it ends by
#                    itself after the run in progress, which the driver
#                    then waits for (60 s at most) instead of killing it,
#                    and its status is its last run's
#   make FILE        FILE is made in the case's folder, the runs' working
#                    folder (TOKENSIM_WAIT_FOR=FILE: a slow check that ends)
#   second STATUS LINE  a second watcher, with the case's arguments, exits at
#                    once (30 s at most) with STATUS and LINE on its standard
#                    output, nothing on its standard error
# Then the watcher is killed (SIGKILL), as a log-off ends it; the driver
# checks what it printed, logged and left running, as for any run.
# A step's failure is reported at once and counted in $dir/watch-failed,
# which the driver adds to its own (the steps run in its runs' subshell).

# watch_fail WHAT EXPECTED ACTUAL
watch_fail() {
  fail "$@"
  echo "$1" >>"$dir/watch-failed"
}

# watch_pids PATH: the processes of this prefix (another build tree's suite
# may run the same case) started as PATH, not those that have ended. Wine
# shows a process by the path it was started with: the driver's Unix path
# for the watcher, the Windows path for the runs that it starts.
watch_pids() {
  local pid state command
  while read -r pid state command; do
    [[ $state != Z* && $command == "$1"* ]] &&
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done < <(ps -eo pid=,stat=,args=)
}

# watch_until WHAT COMMAND...: waits up to 60 s for COMMAND to succeed.
# (Timed by the clock: a look through ps takes a while on a busy machine.)
watch_until() {
  local what=$1 until=$((SECONDS + 60))
  shift
  while ((SECONDS < until)); do
    "$@" && return 0
    sleep 0.1
  done
  watch_fail "$what within 60 s" "yes" "no"
  return 1
}
watch_ended() { [ -z "$(watch_pids "$folder/$runner_name")" ]; }
watch_lines_at_least() { local lines; lines=$(grep -c '' "$1" 2>/dev/null); [ "${lines:-0}" -ge "$2" ]; }
# watch_run_over N: the Nth run has printed its line, appended it to the log
# and written its event (Wine's trace of it ends with DeregisterEventSource).
watch_run_over() {
  watch_lines_at_least "$dir/stdout-1" "$1" &&
    { [ -z "$log_folder" ] || watch_lines_at_least "$log" $(($1 + 1)); } &&
    { [ ${#event[@]} -eq 0 ] || [ "$(grep -c ':DeregisterEventSource ' "$dir/$errors-1")" -ge "$1" ]; }
}
watch_checks_at_least() { local calls; calls=$(grep -c '^CheckDiskDevice' "$dir/library.log" 2>/dev/null); [ "${calls:-0}" -ge "$1" ]; }

watch_steps() {
  local step word count status line pids pid timeout_pid waited second_status
  rm -f "$dir/watch-failed"
  for step in "${watch[@]}"; do
    read -r word count line <<<"$step"
    case $word in
      runs) watch_until "run $count over" watch_run_over "$count" ;;
      checks) watch_until "run $count in its check" watch_checks_at_least "$count" ;;
      arrival | removal)
        # shellcheck disable=SC2086  # the pause, when the step gives one
        "$wine" "$device_change" "$word" "$count" $line </dev/null >>"$dir/device-change-output" 2>&1 ||
          watch_fail "$count of $word sent to the watcher" "sent" "$(tail -n 1 "$dir/device-change-output")" ;;
      sleep) sleep "$count" ;;
      alone)
        for ((waited = SECONDS + count; SECONDS < waited; )); do
          pids=$(watch_pids "$folder_in_windows\\tokendisk.exe" | wc -l)
          [ "$pids" -le 1 ] || { watch_fail "one run at a time" "at most 1 tokendisk.exe" "$pids"; break; }
          sleep 0.1
        done ;;
      make) : >"$count" ;;
      close)
        "$wine" "$device_change" close </dev/null >>"$dir/device-change-output" 2>&1 ||
          watch_fail "the watcher's window closed" "closed" "$(tail -n 1 "$dir/device-change-output")" ;;
      second)
        status=$count
        timeout -s KILL 30 "$wine" "$folder/$runner_name" "${arg[@]}" <&3 >"$dir/second-stdout" 2>"$dir/second-stderr"
        second_status=$?
        [ "$second_status" = "$status" ] || watch_fail "the second watcher's status" "$status" "$second_status"
        printf '%s\r\n' "$line" >"$dir/second-expected"
        cmp -s "$dir/second-stdout" "$dir/second-expected" ||
          watch_fail "the second watcher's line" "$(shown "$dir/second-expected")" "$(shown "$dir/second-stdout")"
        [ ! -s "$dir/second-stderr" ] || watch_fail "the second watcher's standard error" "" "$(shown "$dir/second-stderr")" ;;
      *) watch_fail "a step of the case" "runs, checks, arrival, removal, sleep, alone, close, make or second" "$step" ;;
    esac
  done
  # The watcher's timeout (SIGALRM: its time is up) kills it, as it kills
  # a run at KILLED_AFTER; a shell that saw it killed would say so on its
  # standard error.
  if [[ " ${watch[*]} " == *" close "* ]]; then
    watch_until "the watcher ended once its window was closed" watch_ended
    return
  fi
  pids=$(watch_pids "$folder/$runner_name")
  [ -n "$pids" ] || watch_fail "the watcher running until its session ends" "running" "ended"
  for pid in $pids; do
    read -r timeout_pid < <(ps -o ppid= -p "$pid")
    [ "$(ps -o comm= -p "$timeout_pid")" != timeout ] || kill -ALRM "$timeout_pid"
  done
}

# watch_failures: how many steps failed.
watch_failures() { if [ -f "$dir/watch-failed" ]; then grep -c '' "$dir/watch-failed"; else echo 0; fi; }
