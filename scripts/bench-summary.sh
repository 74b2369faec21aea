#!/usr/bin/env bash
# Times tokendisk-logon.exe --summary under Wine on a large generated set of
# logs (bench/summary-logs.py: by default 5,000 computers of 10,000 runs,
# about 6.8 GB, made once in the build tree and kept), with --expect naming
# them and a tenth more, after reading them once so that they come from the
# page cache, as a warm file server would give them. Prints for the median
# of RUNS runs the time from start to exit, the CPU time of the process, the
# rate, and the peak memory; the floor is cat reading the same files. Each
# run's table is checked against what summary-logs.py says of the set: a
# figure of a wrong summary is worth nothing.
#
# With BASELINE=EXE (another build's tokendisk-logon.exe, such as one from
# before a change), that program's --summary without --expect runs in turn
# with this one, run for run, and the last line gives the ratio of their
# medians: a comparison within one run of the benchmark, on the same cache.
#
#   [BASELINE=EXE] scripts/bench-summary.sh [FILES [LINES [RUNS]]]   (default 5000 10000 3)
set -euo pipefail
files=${1:-5000} lines=${2:-10000} runs=${3:-3}
baseline=${BASELINE:-}
source "$(dirname "$0")/setup.sh"
build --target tokendisk-logon >/dev/null

logs=$build_dir/bench-summary/logs-${files}x$lines
if [ ! -e "$logs.made" ] || [ ! -e "$logs.expect-states" ]; then
  rm -rf "$logs" && mkdir -p "$logs"
  echo "Writing $files logs of $lines runs into $logs"
  /usr/bin/python3 -B "$root/bench/summary-logs.py" "$logs" "$files" "$lines"
  touch "$logs.made"
fi
bytes=$(du -sb "$logs" | cut -f1)
use_wine_prefix
wine wineboot --init 2>/dev/null
wineserver -w && wineserver -p </dev/null >/dev/null 2>&1  # one server for all runs
floor=$( { TIMEFORMAT=%R; time cat "$logs"/*.log >/dev/null; } 2>&1 )  # also warms the cache

folder_in_windows="Z:${logs//\//\\}"
out=$build_dir/bench-summary/out
# time_one EXE STATES [ARG...]: one run of EXE --summary, checked against the
# counts in STATES; sets result to "seconds peak-KiB cpu-seconds".
time_one() {
  local exe=$1 states_file=$2 start end pid peak=0 cpu=0 hwm ticks states
  shift 2
  start=$(date +%s%N)
  wine "$exe" --summary "$folder_in_windows" "$@" >"$out.stdout" 2>"$out.stderr" &
  pid=$!
  # The process's peak resident memory (VmHWM only grows) and its CPU time,
  # read every 0.2 s until it ends.
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    ticks=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }' || true)
    [ -z "$hwm" ] || peak=$hwm
    [ -z "$ticks" ] || cpu=$ticks
    sleep 0.2
  done
  wait "$pid" || [ $? -le 1 ] || { echo "bench-summary.sh: --summary failed:"; cat "$out.stderr"; exit 1; } >&2
  end=$(date +%s%N)
  states=$({ tail -n +2 "$out.stdout" | cut -f1 | LC_ALL=C sort | uniq -c |
             awk '{ n = $1; sub(/^ *[0-9]+ /, ""); print n " " $0 }'; echo "$(wc -l <"$out.stderr") notes"; })
  if [ "$states" != "$(cat "$states_file")" ]; then
    echo "bench-summary.sh: the table of $exe is not the set's:" $states >&2
    exit 1
  fi
  result=$(awk -v s="$start" -v e="$end" -v p="$peak" -v c="$cpu" -v hz="$(getconf CLK_TCK)" \
             'BEGIN { printf "%.2f %d %.1f", (e - s) / 1e9, p, c / hz }')
}
# report WHAT RESULT...: the median's line; sets median.
report() {
  local what=$1
  shift
  median=$(printf '%s\n' "$@" | sort -g | awk 'NR == int(('$#' + 1) / 2) { print $1 }')
  printf '%s\n' "$@" | sort -g | awk -v runs="$runs" -v bytes="$bytes" -v files="$files" -v lines="$lines" \
      -v floor="$floor" -v what="$what" '
    { t[NR] = $1; m[NR] = $2; c[NR] = $3 }
    END {
      middle = int((NR + 1) / 2)
      printf "%s of %d logs of %d runs (%.1f GB), %d runs: median %.1f s from start to exit (min %.1f, max %.1f), %.0f MB/s, %.1f million lines/s; its CPU time %.1f s; peak memory %.1f MB; cat of the same files %.1f s\n",
        what, files, lines, bytes / 1e9, runs, t[middle], t[1], t[NR], bytes / 1e6 / t[middle], files * lines / 1e6 / t[middle],
        c[middle], m[middle] / 1024, floor
    }'
}
results=() baseline_results=()
for ((run = 1; run <= runs; run++)); do
  time_one "$root/build/mingw-x86/tokendisk-logon.exe" "$logs.expect-states" --expect "$folder_in_windows.expect"
  results+=("$result")
  if [ -n "$baseline" ]; then
    time_one "$baseline" "$logs.states"
    baseline_results+=("$result")
  fi
done
report "--summary --expect ($(wc -l <"$logs.expect") names)" "${results[@]}"
new_median=$median
if [ -n "$baseline" ]; then
  report "$baseline --summary" "${baseline_results[@]}"
  awk -v a="$new_median" -v b="$median" 'BEGIN { printf "this build with --expect / the baseline: %.2f\n", a / b }'
fi
