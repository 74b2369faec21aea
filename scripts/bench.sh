#!/usr/bin/env bash
# Times start-to-exit of tokendisk.exe under Wine against its floor, a program
# built with the same toolchain and flags that only loads the same library
# and returns, in alternating pairs; prints the median ratio, its minimum and
# maximum, and both file sizes. The goals: a ratio of at most 1.05, and a
# size of at most 1.25 times the floor's.
#
#   scripts/bench.sh [PAIRS]     (default 30, at least 20)
set -euo pipefail
pairs=${1:-30}
[ "$pairs" -ge 20 ] || { echo "bench.sh: at least 20 pairs" >&2; exit 2; }
source "$(dirname "$0")/setup.sh"
build --target tokendisk load-only tokensim-full >/dev/null

bench=$build_dir/bench
rm -rf "$bench" && mkdir -p "$bench"
cp "$build_dir/tokendisk.exe" "$build_dir/load-only.exe" "$build_dir/sim/full/QuenCsp11_T820.dll" "$bench/"
use_wine_prefix
export TOKENSIM_CHECK=1  # the check passes: nothing is written to the state file
wine wineboot --init 2>/dev/null
wineserver -w && wineserver -p </dev/null >/dev/null 2>&1  # one server for all runs, as on a warm machine
for exe in tokendisk.exe load-only.exe; do wine "$bench/$exe" >/dev/null; done  # warm the caches

nanoseconds() {
  local start end
  start=$(date +%s%N)
  wine "$bench/$1" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

ratios=()
for ((pair = 0; pair < pairs; pair++)); do
  if ((pair % 2 == 0)); then  # alternate which runs first
    floor=$(nanoseconds load-only.exe) tool=$(nanoseconds tokendisk.exe)
  else
    tool=$(nanoseconds tokendisk.exe) floor=$(nanoseconds load-only.exe)
  fi
  ratios+=("$(awk -v t="$tool" -v f="$floor" 'BEGIN { printf "%.4f", t / f }')")
done

printf '%s\n' "${ratios[@]}" | sort -g | awk -v pairs="$pairs" '
  { r[NR] = $1 }
  END {
    median = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "start-to-exit, tokendisk.exe / load-only.exe over %d pairs: median %.3f (min %.3f, max %.3f); goal <= 1.05\n",
      pairs, median, r[1], r[NR]
  }'
tool_size=$(stat -c %s "$bench/tokendisk.exe") floor_size=$(stat -c %s "$bench/load-only.exe")
awk -v t="$tool_size" -v f="$floor_size" 'BEGIN {
  printf "size: tokendisk.exe %d bytes, load-only.exe %d bytes, ratio %.3f; goal <= 1.25\n", t, f, t / f }'
