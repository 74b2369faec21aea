#!/usr/bin/env bash
# --summary locks out no run: while it reads a computer's log, runs of the
# runner append to that very log, each with its line, no message and its
# status, none waiting for the summary, and the summary ends with its table.
# The log is made long with 1 GB of NUL bytes, sparse (no disk); once the
# summary is well into them it is stopped (SIGSTOP), with the log open, for
# as long as the runs take, then let go on. A run that the summary locked
# out would wait 5 s and say "in use".
#
#   check-summary-beside-runs.sh --emulator WINE --runner EXE --program EXE --library DLL --work-dir DIR
source "$(dirname "$0")/checks.sh"
options emulator runner program library work-dir -- "$@"
runs=4

case_name=${work_dir##*/}
folder_in_windows="C:\\Program Files (x86)\\Vendor (x)\\Mid dle\\$case_name"
folder=$WINEPREFIX/drive_c/${folder_in_windows#C:\\} folder=${folder//\\//}
logs_in_windows="$folder_in_windows\\logs" logs=$folder/logs
setup "a fresh work folder" rm -rf "$work_dir" "$folder"
setup "the work folder" mkdir -p "$work_dir" "$logs"
setup "the runner, the program and the simulated library in a vendor's folder" \
  cp "$runner" "$program" "$library" "$folder/"
unset "${!TOKENSIM_@}"
export TOKENSIM_CHECK=1  # the check passes: no state file is written

run() {  # run N: a run of the runner with the log, its output in the work folder
  "$emulator" "$folder/tokendisk-logon.exe" --log "$logs_in_windows" </dev/null \
    >"$work_dir/stdout-$1" 2>"$work_dir/stderr-$1"
  echo $? >"$work_dir/status-$1"
}
# The first run makes the log, under the name that Wine gives the computer.
setup "a first run that makes the log" run 0
log=$(find "$logs" -name '*.log')
setup "one log made" test -f "$log"
setup "1 GB of NUL bytes at its end, sparse" truncate -s +1G "$log"
size_before=$(stat -c %s "$log")

"$emulator" "$(dirname "$runner")/tokendisk-logon.exe" --summary "$logs_in_windows" \
  </dev/null >"$work_dir/summary-stdout" 2>"$work_dir/summary-stderr" &
summary=$!
# Whether the summary is well into the log, the only file it opens: it has
# read 50 MB (Wine's start reads 1 MB). Wine's client does not keep the
# file's descriptor open between reads, so /proc/PID/fd cannot show it.
bytes_read() { awk '/^rchar/ { print $2 }' "/proc/$summary/io" 2>/dev/null; }
has_log_open() { local read; read=$(bytes_read); [ "${read:-0}" -gt 50000000 ]; }
tries=0
while ! has_log_open && [ "$tries" -lt 300 ]; do sleep 0.05; tries=$((tries + 1)); done
kill -STOP "$summary" 2>/dev/null
read_when_stopped=$(bytes_read)
setup "the summary stopped while it reads the log" has_log_open
for ((number = 1; number <= runs; number++)); do run "$number" & done
wait $(jobs -p | grep -vx "$summary")
kill -CONT "$summary"
wait "$summary"
summary_status=$?

for ((number = 1; number <= runs; number++)); do
  check "run $number: check ok!, status 0, nothing on standard error" \
    equal "$(od -An -c "$work_dir/stdout-$number" | tr -s ' ')|$(cat "$work_dir/status-$number")|$(cat "$work_dir/stderr-$number")" \
    "$(printf 'check ok!\r\n' | od -An -c | tr -s ' ')|0|"
done
appended=$(tail -c +$((size_before + 1)) "$log" | tr -d '\0' | grep -c $'\tcheck ok!\t0\t')
check "each run's line appended after the NUL bytes" equal "$appended" "$runs"
check "the runs ran while the summary was within the log" \
  test "$read_when_stopped" -lt "$size_before"
# The runs found the simulated library: a row that needs a look, status 1.
check "the summary's status" equal "$summary_status" 1
check "the summary's row of the computer, last seen with check ok! of the simulated library" \
  equal "$(sed -n 2p "$work_dir/summary-stdout" | cut -f1,4,5)" $'simulated library\tcheck ok!\t0'
checks_passed && rm -rf "$folder"  # 1 GB, if sparse
