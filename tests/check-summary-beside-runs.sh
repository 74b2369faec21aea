#!/usr/bin/env bash
# --summary locks out no run: while it reads a computer's log, runs of the
# runner append to that very log, each with its line, no message and its
# status, none waiting for the summary, and the summary ends with its table.
# The log is made long with 6 GB of NUL bytes, sparse (no disk), that the
# summary takes seconds to read; the runs start once it is reading.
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
setup "6 GB of NUL bytes at its end, sparse" truncate -s +6G "$log"
size_before=$(stat -c %s "$log")

"$emulator" "$(dirname "$runner")/tokendisk-logon.exe" --summary "$logs_in_windows" \
  </dev/null >"$work_dir/summary-stdout" 2>"$work_dir/summary-stderr" &
summary=$!
# Whether the summary is well into the log, the only file it opens: it has
# read 200 MB (Wine's start reads 1 MB). Wine's client does not keep the
# file's descriptor open between reads, so /proc/PID/fd cannot show it.
has_log_open() {
  local read
  read=$(awk '/^rchar/ { print $2 }' "/proc/$summary/io" 2>/dev/null)
  [ "${read:-0}" -gt 200000000 ]
}
tries=0
while ! has_log_open && [ "$tries" -lt 300 ]; do sleep 0.05; tries=$((tries + 1)); done
setup "the summary reading the log" has_log_open
for ((number = 1; number <= runs; number++)); do run "$number" & done
wait $(jobs -p | grep -vx "$summary")
still_reading=no
! kill -0 "$summary" 2>/dev/null || still_reading=yes
wait "$summary"
summary_status=$?

for ((number = 1; number <= runs; number++)); do
  check "run $number: check ok!, status 0, nothing on standard error" \
    equal "$(od -An -c "$work_dir/stdout-$number" | tr -s ' ')|$(cat "$work_dir/status-$number")|$(cat "$work_dir/stderr-$number")" \
    "$(printf 'check ok!\r\n' | od -An -c | tr -s ' ')|0|"
done
appended=$(tail -c +$((size_before + 1)) "$log" | tr -d '\0' | grep -c $'\tcheck ok!\t0\t')
check "each run's line appended after the NUL bytes" equal "$appended" "$runs"
# A run that the summary locked out waits up to 5 s and then appends: it is
# the time that shows it.
check "the runs ended while the summary still read the log: none waited for it" equal "$still_reading" yes
check "the summary's status" equal "$summary_status" 0
check "the summary's row of the computer, last seen with check ok!" \
  equal "$(sed -n 2p "$work_dir/summary-stdout" | cut -f1,4,5)" $'ok\tcheck ok!\t0'
checks_passed && rm -rf "$folder"  # 6 GB, if sparse
