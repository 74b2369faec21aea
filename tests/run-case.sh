#!/usr/bin/env bash
# Runs a copy of tokendisk.exe in a fresh folder and compares what it did with
# what the case expects: standard output byte for byte, an empty standard
# error, the exit status, and the simulated library's log of its calls.
#
#   run-case.sh --exe EXE --dir DIR --emulator CMD [options]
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
# The checks are bash's own: a case starts rm, mkdir, cp and its runs only.
set -u

here=${0%/*}
[ "$here" != "$0" ] || here=.
source "$here/checks.sh"
options exe dir emulator arg+ beside= on-path= in-cwd= in-system32= in-syswow64= setting+ runs=1 \
        stdout-mode=capture stdout= log= status=0 -- "$@"
# The library of each folder, if any.
declare -A place=([bin]=$beside [path]=$on_path [work]=$in_cwd [system32]=$in_system32 [syswow64]=$in_syswow64)

rm -rf "$dir" && mkdir -p "$dir/bin" "$dir/path" "$dir/work" || exit 2
cp "$exe" "$dir/bin/tokendisk.exe" || exit 2
system_files=()  # the library and the state file it keeps beside itself
trap '[ ${#system_files[@]} -eq 0 ] || rm -f "${system_files[@]}"' EXIT
for folder in "${!place[@]}"; do
  [ -n "${place[$folder]}" ] || continue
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
    windows_path -v TOKENSIM_LOG "$dir/log" && windows_path -v WINEPATH "$dir/path" || exit 2
    export TOKENSIM_LOG WINEPATH
    for variable in "${setting[@]}"; do export "$variable"; done
    case $stdout_mode in
      capture) exec >>"$dir/stdout" ;;
      closed) exec >&- ;;
      full) exec >/dev/full ;;
    esac
    exec "$emulator" "$dir/bin/tokendisk.exe" "${arg[@]}" 2>>"$dir/stderr" </dev/null
  )
  statuses+="$? "
done

expected_statuses=''
for ((run = 1; run <= runs; run++)); do expected_statuses+="$status "; done
[ "$statuses" = "$expected_statuses" ] || fail "exit status of each run" "$expected_statuses" "$statuses"

if [ "$stdout_mode" = capture ]; then
  printf -v expected '%b' "$stdout"
  printf '%s' "$expected" >"$dir/expected-stdout"
  file_text actual "$dir/stdout" && [ "$actual" = "$expected" ] ||
    fail "standard output" "$(shown "$dir/expected-stdout")" "$(shown "$dir/stdout")"
fi

[ -s "$dir/stderr" ] && fail "standard error" "''" "$(shown "$dir/stderr")"

expected=''
for word in $log; do expected+=$word$'\n'; done
printf '%s' "$expected" >"$dir/expected-log"
file_text actual "$dir/log"  # none when nothing loaded the library
[ $? != 2 ] && [ "$actual" = "$expected" ] || fail "calls into the token library" "${expected//$'\n'/ }" "${actual//$'\n'/ }"

if [ "$failures" -gt 0 ]; then
  echo "(case folder: $dir)"
  exit 1
fi
