#!/usr/bin/env bash
# The watcher (tokendisk-logon.exe --watch) under Wine, against the simulated
# token, in a 32-bit prefix of its own (one watcher a session: the suite's
# watch cases and this would keep each other out of theirs): BURSTS bursts of
# SIZE device arrivals (tests/device-change.c), GAP seconds apart, 10,000
# arrivals by default. Prints the runs that started (the watcher's lines,
# each checked to be "check ok!"), its handles and private bytes before the
# first burst, after a tenth of them and after the last run, as
# tests/device-change.c counts them,
# and its CPU time (and the Wine server's) over IDLE seconds without
# arrivals afterwards. Not a timed test: figures for README and commits.
#
#   scripts/bench-watch.sh [BURSTS [SIZE [GAP [IDLE]]]]   (default 100 100 3 30)
set -euo pipefail
bursts=${1:-100} size=${2:-100} gap=${3:-3} idle=${4:-30}
source "$(dirname "$0")/setup.sh"
build --target tokendisk-logon tokendisk tokensim-full device-change >/dev/null
use_wine_prefix
export WINEPREFIX=$build_dir/bench-watch/prefix WINEARCH=win32
# Only this prefix's server is stopped at the end (build's stop_wine would
# stop the tests' too, and a suite running beside this).
trap 'wineserver -k 2>/dev/null || true' EXIT
mkdir -p "$WINEPREFIX"
wine wineboot --init 2>/dev/null

folder=$WINEPREFIX/drive_c/bench-watch
rm -rf "$folder" && mkdir -p "$folder/logs"
cp "$build_dir/tokendisk-logon.exe" "$build_dir/tokendisk.exe" "$build_dir/sim/full/QuenCsp11_T820.dll" "$folder/"
device_change=$build_dir/tests/device-change.exe
out=$build_dir/bench-watch/out
(cd "$folder" && TOKENSIM_CHECK=1 exec wine "$folder/tokendisk-logon.exe" --watch --log 'C:\bench-watch\logs' \
   </dev/null >"$out.stdout" 2>"$out.stderr") &
watcher=$!  # the shell's exec, Wine's script's exec: the Windows process itself
trap 'kill -KILL "$watcher" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
until [ -s "$out.stdout" ]; do sleep 0.1; done
sleep 1
before=$(wine "$device_change" stats) early=$before
for ((burst = 1; burst <= bursts; burst++)); do
  wine "$device_change" arrival "$size"
  sleep "$gap"
  [ "$burst" != $((bursts / 10)) ] || early=$(wine "$device_change" stats)  # after the first runs
done
sleep 13  # the last burst's quiet and the floor between runs (src/logon-watch.cpp)
after=$(wine "$device_change" stats)
runs=$(grep -c '' "$out.stdout")
others=$(grep -vcx $'check ok!\r' "$out.stdout" || true)
[ "$others" = 0 ] || { echo "bench-watch.sh: $others runs did not print check ok!" >&2; exit 1; }
# CPU ticks (utime + stime, /proc/PID/stat) of the watcher and of the server.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
server=
for pid in $(pgrep '^wineserver'); do  # wineserver64 on a 64-bit host
  ! tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || server=$pid
done
[ -n "$server" ] || { echo "bench-watch.sh: no Wine server of $WINEPREFIX" >&2; exit 1; }
watcher_idle=$(ticks "$watcher") server_idle=$(ticks "$server")
sleep "$idle"
watcher_idle=$(($(ticks "$watcher") - watcher_idle)) server_idle=$(($(ticks "$server") - server_idle))
echo "arrivals $((bursts * size)) in $bursts bursts of $size, $gap s apart: runs started $runs (the start-up run included)"
echo "before the first burst:      $before"
echo "after a tenth of the bursts: $early"
echo "after the last run:          $after"
echo "idle for $idle s: the watcher's CPU $watcher_idle ticks, the Wine server's $server_idle (of $(getconf CLK_TCK) a second)"
