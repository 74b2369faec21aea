#!/usr/bin/env bash
# Runs a copy of tokendisk.exe in a fresh folder and compares what it did with
# what the case expects: standard output byte for byte, an empty standard
# error, the exit status, and the simulated library's log of its calls.
#
#   run-case.sh --exe EXE --dir DIR [--emulator CMD] [options]
#
#   --arg=ARG             an argument of the program (repeat for more; may be empty)
#   --beside LIB, --on-path LIB, --in-cwd LIB, --in-system32 LIB, --in-syswow64 LIB
#                         put a token library beside the .exe, in a folder on
#                         PATH, in the working directory, or in the system
#                         folders of $WINEPREFIX (taken out again at the end):
#                         a file to copy, "text" (not a library) or "empty"
#   --setting NAME=VALUE  environment of the runs (the simulated library's)
#   --runs N              run N times in a row (default 1)
#   --stdout-mode MODE    capture (default), closed, or full (/dev/full)
# What the case expects:
#   --stdout TEXT         all runs' standard output together, exactly, with
#                         printf's escapes (\r, \n)
#   --log WORDS           the library's log, one word a line (default: none)
#   --status N            each run's exit status (default 0)
set -u

exe='' dir='' emulator=() args=() settings=() runs=1 stdout_mode=capture
expect_stdout='' expect_log='' expect_status=0
declare -A place=()
while [ $# -gt 0 ]; do
  case $1 in
    --arg=*) args+=("${1#--arg=}"); shift; continue ;;
    --exe) exe=$2 ;;
    --dir) dir=$2 ;;
    --emulator) emulator+=("$2") ;;
    --beside) place[bin]=$2 ;;
    --on-path) place[path]=$2 ;;
    --in-cwd) place[work]=$2 ;;
    --in-system32) place[system32]=$2 ;;
    --in-syswow64) place[syswow64]=$2 ;;
    --setting) settings+=("$2") ;;
    --runs) runs=$2 ;;
    --stdout-mode) stdout_mode=$2 ;;
    --stdout) expect_stdout=$2 ;;
    --log) expect_log=$2 ;;
    --status) expect_status=$2 ;;
    *) echo "run-case.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

rm -rf "$dir" && mkdir -p "$dir/bin" "$dir/path" "$dir/work" || exit 2
cp "$exe" "$dir/bin/tokendisk.exe" || exit 2
system_files=()  # the library and the state file it keeps beside itself
trap 'rm -f "${system_files[@]}"' EXIT
for folder in "${!place[@]}"; do
  case $folder in
    system32 | syswow64)
      library="$WINEPREFIX/drive_c/windows/$folder/QuenCsp11_T820.dll"
      system_files+=("$library" "${library%/*}/tokensim.state") ;;
    *) library="$dir/$folder/QuenCsp11_T820.dll" ;;
  esac
  case ${place[$folder]} in
    text) echo "This is not a library." >"$library" ;;
    empty) : >"$library" ;;
    *) cp "${place[$folder]}" "$library" || exit 2 ;;
  esac
done

statuses=''
for ((run = 1; run <= runs; run++)); do
  (
    cd "$dir/work" || exit 2
    unset "${!TOKENSIM_@}"  # only the case's settings
    export TOKENSIM_LOG="$(windows_path "$dir/log")" WINEPATH="$(windows_path "$dir/path")"
    for setting in "${settings[@]}"; do export "$setting"; done
    case $stdout_mode in
      capture) exec >>"$dir/stdout" ;;
      closed) exec >&- ;;
      full) exec >/dev/full ;;
    esac
    exec "${emulator[@]}" "$dir/bin/tokendisk.exe" "${args[@]}" 2>>"$dir/stderr" </dev/null
  )
  statuses+="$? "
done

source "$(dirname "$0")/case-report.sh"

expected_statuses=$(for ((run = 1; run <= runs; run++)); do printf '%s ' "$expect_status"; done)
[ "$statuses" = "$expected_statuses" ] || fail "exit status of each run" "$expected_statuses" "$statuses"

if [ "$stdout_mode" = capture ]; then
  printf '%b' "$expect_stdout" >"$dir/expected-stdout"
  cmp -s "$dir/expected-stdout" "$dir/stdout" ||
    fail "standard output" "$(shown "$dir/expected-stdout")" "$(shown "$dir/stdout")"
fi

[ -s "$dir/stderr" ] && fail "standard error" "''" "$(shown "$dir/stderr")"

: >"$dir/expected-log"
for word in $expect_log; do echo "$word" >>"$dir/expected-log"; done
touch "$dir/log"
cmp -s "$dir/expected-log" "$dir/log" ||
  fail "calls into the token library" "$(tr '\n' ' ' <"$dir/expected-log")" "$(tr '\n' ' ' <"$dir/log")"

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir)"
  exit 1
fi
