#!/usr/bin/env bash
# timestamp-server.py's stop ends the server that start left, and nothing
# else: a pid file left by a server that has ended names a PID that another
# process may hold by now.
#
#   check-timestamp-server.sh --python FILE --server-script FILE --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options python server-script work -- "$@"
server=$server_script

setup "a fresh $work" fresh "$work" "$work/tmp"
export TMPDIR=$work/tmp  # where the server keeps its key
state=$work/state
bystanders=()
trap 'kill "${bystanders[@]}" 2>/dev/null' EXIT

# ended PID: the process has gone within 5 s.
ended() {
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "process $1 is still running"
  return 1
}
# quiet COMMAND...: COMMAND succeeds and prints nothing.
quiet() {
  local said
  said=$("$@" 2>&1) || { echo "exit status $?: $said"; return 1; }
  [ -z "$said" ] || { echo "printed: $said"; return 1; }
}

setup "the server's start" "$python" "$server" start "$state"
recorded=$(cat "$state/pid") server_pid=${recorded%% *}
check "start leaves the server running" kill -0 "$server_pid"
check "stop ends it quietly" quiet "$python" "$server" stop "$state"
check "  the server has ended" ended "$server_pid"
check "  its pid file and address are removed" not ls "$state/pid" "$state/url"
check "  its key is removed with its folder" equal "$(ls -A "$TMPDIR")" ""

# Stale pid files, each naming a process that is not the server: the same
# PID with the ended server's start time and command line (the PID reused),
# a bare PID, and files that name no process.
sleep 60 &  # ends by itself too
bystander=$!
bystanders+=("$bystander")
sleep 0 & gone=$!
wait "$gone"
stale_files=(
  "reused-pid|$bystander ${recorded#* }"
  "bare-pid|$bystander"
  "pid-of-no-process|$gone ${recorded#* }"
  "not-a-pid|tokendisk"
  "empty|"
)
for stale in "${stale_files[@]}"; do
  name=${stale%%|*} content=${stale#*|}
  printf '%s\n' "$content" >"$state/pid" || setup_failed "a pid file that says $content"
  check "$name: stop is quiet" quiet "$python" "$server" stop "$state"
  check "$name:   the process that the file names is left alone" kill -0 "$bystander"
  check "$name:   the stale file is removed" not ls "$state/pid"
done
checks_passed
