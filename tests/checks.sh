# shellcheck shell=bash
# Sourced by every driver of the suite: the check-*.sh scripts and the case
# drivers (run-*.sh). A driver takes its folders and settings by name
# (options), names each step that its checks need (setup), and reports each
# failure with the expected and the actual line: a check script runs each
# check by name (check) with a comparison (equal, has_line, says, lacks,
# matches) and ends with checks_passed; a case driver compares and calls fail.

# A test gives the signing settings that it means; none of the caller's
# reach what it runs (any one of them starts a signing).
unset "${!TOKENDISK_SIGN_@}"

failures=0

# options NAME... -- ARG...: sets the variable of each NAME from the ARGs
# --NAME VALUE or --NAME=VALUE (--work-dir gives work_dir), so that a driver
# takes its folders and settings by name. A plain NAME must be given once;
# NAME=DEFAULT may be left out, for DEFAULT; NAME+ may be given any number
# of times, each VALUE an item of the array NAME; NAME! is a flag without a
# value, its variable 1 when given and 0 when not. An option that is not
# among the NAMEs, or a plain one missing, stops the driver with status 2
# and says which.
options() {
  local specs=() spec name kind variable value given=" "
  declare -A kind_of=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    spec=$1 name=${1%%[=+!]*} kind=${1:${#name}:1}
    specs+=("$name") kind_of[$name]=$kind variable=${name//-/_}
    case $kind in
      =) printf -v "$variable" '%s' "${spec#*=}" ;;
      +) eval "$variable=()" ;;
      !) printf -v "$variable" 0 ;;
    esac
    shift
  done
  shift
  while [ $# -gt 0 ]; do
    name=${1#--} name=${name%%=*}
    if [[ $1 != --* || -z ${kind_of[$name]+set} ]]; then
      echo "SETUP FAILED: options: $1 is not one of$(printf " --%s" "${specs[@]}")"
      exit 2
    fi
    variable=${name//-/_} kind=${kind_of[$name]}
    if [ "$kind" = '!' ]; then
      [ "$1" = "--$name" ] || { echo "SETUP FAILED: options: --$name takes no value"; exit 2; }
      printf -v "$variable" 1
      shift
      continue
    fi
    if [[ $1 == --*=* ]]; then
      value=${1#*=}
      shift
    elif [ $# -ge 2 ]; then
      value=$2
      shift 2
    else
      echo "SETUP FAILED: options: --$name needs a value"
      exit 2
    fi
    if [ "$kind" = + ]; then
      eval "$variable+=(\"\$value\")"
    else
      printf -v "$variable" '%s' "$value"
    fi
    given+="$name "
  done
  for name in "${specs[@]}"; do
    [[ -n ${kind_of[$name]} || $given == *" $name "* ]] || { echo "SETUP FAILED: options: --$name is missing"; exit 2; }
  done
}

# fail WHAT EXPECTED ACTUAL: a case driver's failed comparison.
fail() {
  failures=$((failures + 1))
  printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
}

# file_text VARIABLE FILE: sets VARIABLE to the bytes of FILE (or of a pipe,
# <(COMMAND)) as they are, without a process; fails with status 1 when FILE
# cannot be read, and with 2 when it holds a NUL byte, which no variable can
# hold (VARIABLE then has the bytes before it). Read in the C locale: in
# UTF-8, bash's read drops bytes of sequences that are not UTF-8.
file_text() {
  local fd status LC_ALL=C
  printf -v "$1" ''
  [[ ! -d $2 ]] && { exec {fd}<"$2"; } 2>/dev/null || return 1
  IFS= read -r -d '' -u "$fd" "$1"
  status=$?
  exec {fd}<&-
  ((status != 0)) || return 2  # read stops before the end only at a NUL byte
}

# shown FILE: its bytes with bash's quoting, so that "\r", "\n" and missing
# bytes are visible; "(unreadable)" when it cannot be read, and a NUL byte
# said where the bytes stop.
shown() {
  local text status
  file_text text "$1"
  status=$?
  ((status != 1)) || { echo "(unreadable)"; return; }
  printf '%q' "$text"
  ((status != 2)) || printf ' (then a NUL byte)'
}

# windows_path [-v VARIABLE] PATH: the Unix PATH as Wine's drive Z: names it;
# with -v, in VARIABLE.
windows_path() {
  if [ "$1" = -v ]; then printf -v "$2" 'Z:%s' "${3//\//\\}"; else printf 'Z:%s' "${1//\//\\}"; fi
}

# computer_name COMMAND...: the computer's name that Wine gives the programs
# of $WINEPREFIX (made from the Unix host's), as its registry holds it;
# COMMAND is wine, or a command that runs wine.
computer_name() {
  "$@" reg query 'HKLM\System\CurrentControlSet\Control\ComputerName\ComputerName' /v ComputerName |
    tr -d '\r' | awk '$1 == "ComputerName" { print $3 }'
}

# log_header [-v VARIABLE]: the first line of tokendisk-logon.exe's log,
# without its line end: a byte-order mark and LOGON_LOG_HEADER as
# src/logon-log.h defines it; with -v, in VARIABLE.
log_header() {
  local here=${BASH_SOURCE[0]%/*} text definition=$'\n#define LOGON_LOG_HEADER "([^\n]*)"\n'
  [ "$here" != "${BASH_SOURCE[0]}" ] || here=.
  file_text text "$here/../src/logon-log.h"
  [[ $'\n'$text$'\n' =~ $definition && -n ${BASH_REMATCH[1]} ]] ||
    { echo "SETUP FAILED: LOGON_LOG_HEADER in src/logon-log.h" >&2; exit 2; }
  if [ "${1-}" = -v ]; then printf -v "$2" '\xEF\xBB\xBF%b' "${BASH_REMATCH[1]}"; else printf '\xEF\xBB\xBF%b' "${BASH_REMATCH[1]}"; fi
}

# setup WHAT COMMAND...: a step that the checks need; when COMMAND fails, the
# check stops with status 2, saying which step failed and the last lines that
# COMMAND printed. COMMAND runs in a subshell: a step that sets variables is
# written STEP || setup_failed WHAT.
setup() {
  local what=$1 said
  shift
  said=$("$@" 2>&1) && return
  setup_failed "$what" "$said"
}

# setup_failed WHAT [SAID]: stops the check with status 2, naming the step
# and showing the last 20 lines of SAID.
setup_failed() {
  printf 'SETUP FAILED: %s\n' "$1"
  [ -z "${2-}" ] || printf '%s\n' "$2" | tail -n 20 | sed 's/^/  /'
  exit 2
}

# fresh DIR...: each DIR empty, made afresh.
fresh() { rm -rf -- "$@" && mkdir -p -- "$@"; }

# logged LOG COMMAND...: runs COMMAND, all it prints added to LOG; when it
# fails, prints the last 5 lines of LOG and where the rest is.
logged() {
  local log=$1 status
  shift
  "$@" >>"$log" 2>&1 && return
  status=$?
  tail -n 5 "$log" | sed 's/^/  /'
  echo "  (all that it printed: $log)"
  return $status
}

# check WHAT COMMAND...: runs COMMAND; prints "ok: WHAT", or "FAIL: WHAT" with
# what COMMAND printed.
check() {
  local what=$1 details
  shift
  if details=$("$@" 2>&1); then
    echo "ok: $what"
  else
    printf 'FAIL: %s\n%s' "$what" "${details:+$details$'\n'}"
    failures=$((failures + 1))
  fi
}

# equal ACTUAL EXPECTED: the same text; else shows both, or of texts of
# more than one line the first line where they differ.
equal() {
  [ "$1" = "$2" ] && return
  if [[ $1 != *$'\n'* && $2 != *$'\n'* ]]; then
    printf '  expected: %s\n  actual:   %s\n' "${2:-(nothing)}" "${1:-(nothing)}"
  else
    awk 'FILENAME == ARGV[1] { expected[FNR] = $0; lines = FNR; next }
         { actual[FNR] = $0; count = FNR }
         END { for (n = 1; n <= (lines > count ? lines : count); n++)
                 if (!(n in expected) || !(n in actual) || expected[n] != actual[n]) break
               printf "  expected (line %d of %d): %s\n", n, lines + 0, (n in expected) ? expected[n] : "(no such line)"
               printf "  actual   (line %d of %d): %s\n", n, count + 0, (n in actual) ? actual[n] : "(no such line)" }' \
      <(printf '%s' "${2:+$2$'\n'}") <(printf '%s' "${1:+$1$'\n'}")
  fi
  return 1
}

# has_line FILE LINE: FILE has the line LINE; else shows it, and as the
# actual line the one of FILE that begins with the longest start of LINE.
# FILE may be a pipe (<(COMMAND)): it is read once.
has_line() {
  local text
  text=$(cat -- "$1" 2>/dev/null)
  grep -qxF -- "$2" <<<"$text" && return
  printf '  expected: %s\n  actual:   %s\n' "$2" "$(closest_line "$text" "$2" begins)"
  return 1
}

# says FILE TEXT: a line of FILE holds TEXT; else shows it, and as the
# actual line the one that holds the longest start of TEXT.
says() {
  local text
  text=$(cat -- "$1" 2>/dev/null)
  grep -qF -- "$2" <<<"$text" && return
  printf '  expected: a line with %s\n  actual:   %s\n' "$2" "$(closest_line "$text" "$2" holds)"
  return 1
}

# lacks FILE TEXT: FILE can be read, and no line of it holds TEXT; else
# shows the first that does, or why FILE cannot be read (grep's status 2 is
# no "no such line").
lacks() { lacks_line -F "$@"; }
# lacks_match FILE REGEX: likewise, no line matches the extended REGEX.
lacks_match() { lacks_line -E "$@"; }
lacks_line() {
  local line status
  line=$(LC_ALL=C grep -m 1 "$1" -- "$3" "$2" 2>&1)
  status=$?
  case $status in
    0) printf '  expected: no line with %s\n  actual:   %s\n' "$3" "$line" ;;
    1) return 0 ;;
    *) printf '  expected: %s, read\n  actual:   %s\n' "$2" "${line:-grep ended with status $status}" ;;
  esac
  return 1
}

# none_holds [--exclude-dir=GLOB...] PATH... -- TEXT...: no file of the PATHs
# (a folder: each file below it, as grep -r reads them) holds any TEXT;
# else names the files that do, and not their lines, which hold a secret.
# Each PATH must be there to be read: a log renamed, or a glob that matched
# nothing and so stayed as written, fails. Below a folder a file may vanish
# while grep reads (another test removes its own); any other error fails.
none_holds() {
  local options=() paths=() patterns=() text line gone named status=2 vanished=0 found='' unread=''
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    if [[ $1 == --exclude-dir=* ]]; then options+=("$1"); else paths+=("$1"); fi
    shift
  done
  [ $# -gt 1 ] && [ ${#paths[@]} -gt 0 ] || { echo "  usage: none_holds [--exclude-dir=GLOB...] PATH... -- TEXT..."; return 1; }
  shift
  for text in "$@"; do
    [ -n "$text" ] || { printf '  expected: a TEXT to look for\n  actual:   an empty one\n'; return 1; }
    patterns+=(-e "$text")
  done
  for text in "${paths[@]}"; do
    [ -r "$text" ] || { printf '  expected: %s, read\n  actual:   no such file or folder\n' "$text"; return 1; }
  done
  while IFS= read -r line; do
    case $line in
      "grep: ended with status "*) status=${line##* } ;;
      "grep: "*": No such file or directory")
        gone=${line#grep: } gone=${gone%: No such file or directory} named=0
        for text in "${paths[@]}"; do [ "$text" != "$gone" ] || named=1; done
        if [ "$named" = 0 ] && [ ! -e "$gone" ]; then vanished=$((vanished + 1)); else unread+=" $gone"; fi ;;
      "grep: "*) unread+=" ${line#grep: }" ;;
      *) found+=" $line" ;;
    esac
  done < <(LC_ALL=C grep -r -l -F "${options[@]}" "${patterns[@]}" -- "${paths[@]}" 2>&1; echo "grep: ended with status $?")
  ((status < 2 || vanished > 0)) || unread+=" (grep ended with status $status)"
  [ -z "$found" ] && [ -z "$unread" ] && return
  [ -z "$found" ] || printf '  expected: no file that holds it\n  actual:  %s\n' "$found"
  [ -z "$unread" ] || printf '  expected: every file read, or gone while read\n  actual:  %s\n' "$unread"
  return 1
}

# matches FILE REGEX: a line of FILE matches the extended REGEX; else shows
# it and the first 3 lines of FILE.
matches() {
  local text
  text=$(cat -- "$1" 2>/dev/null)
  grep -qE -- "$2" <<<"$text" && return
  printf '  expected: a line that matches %s\n' "$2"
  [ -n "$text" ] || { echo "  actual:   nothing"; return 1; }
  head -n 3 <<<"$text" | sed '1s/^/  actual:   /; 2,$s/^/            /'
  [ "$(wc -l <<<"$text")" -le 3 ] || echo "            (and $(($(wc -l <<<"$text") - 3)) lines more)"
  return 1
}

# closest_line TEXT WANTED begins|holds: the first line of TEXT that begins
# with (or holds) the longest start of WANTED, or what TEXT is instead.
closest_line() {
  [ -n "$1" ] || { echo "nothing"; return; }
  wanted=$2 how=$3 awk '{
      for (n = length(ENVIRON["wanted"]); n > best; n--) {
        at = index($0, substr(ENVIRON["wanted"], 1, n))
        if (at == 1 || (at > 1 && ENVIRON["how"] == "holds")) { best = n; line = $0; break }
      }
    }
    END { if (best) print line; else print "none of its " NR " lines comes close" }' <<<"$1"
}

# cmake_errors: of the output of CMake on standard input, each error's
# message on one line, as CMake wrapped it but for the blanks.
cmake_errors() {
  awk '/^CMake Error/ { inside = 1; text = ""; next }
       inside && /^(Call Stack|CMake |-- )/ { print text; inside = 0 }
       inside && NF { $1 = $1; text = text (text == "" ? "" : " ") $0 }
       END { if (inside) print text }'
}

# not COMMAND...: COMMAND fails. Never grep, which also fails when it cannot
# read the file: lacks, lacks_match and none_holds say which.
not() {
  [ "$1" != grep ] || { echo "  not grep passes when the file cannot be read: use lacks, lacks_match or none_holds"; return 1; }
  ! "$@" >/dev/null 2>&1
}

# same_file ACTUAL EXPECTED
same_file() { cmp -- "$2" "$1"; }

# same_build ACTUAL EXPECTED: same_file, showing how they differ with diffoscope.
same_build() {
  cmp -s -- "$2" "$1" && return
  diffoscope --text - --no-progress -- "$2" "$1" 2>&1 | head -n 80
  return 1
}

checks_passed() { [ "$failures" -eq 0 ]; }

# shipped LIST [PLACE]: the names of the shipped files, or of those that go
# into PLACE, zip or msi, one a line; LIST is the one that tests/CMakeLists.txt
# derives from packaging/shipped-files.txt, "IN SHIPS-AS GUID ORIGIN" a line.
shipped() { awk -v place="${2-}" 'place == "" || index("," $1 ",", "," place ",") { print $2 }' "$1"; }
# shipped_field LIST NAME FIELD: the GUID or the ORIGIN (the file as built or
# in the sources) of the shipped file NAME.
shipped_field() {
  awk -v name="$2" -v field="$3" '$2 == name { if (field == "GUID") print $3; else { sub(/^[^ ]+ [^ ]+ [^ ]+ /, ""); print } }' "$1"
}
# signed_programs SOURCE: the programs that a release signs (SIGNED in
# SOURCE/packaging/shipped-files.txt), one a line, in the list's order,
# which is the order in which signing and a verdict take them.
signed_programs() {
  /usr/bin/python3 "$1/packaging/tables.py" "$1/packaging/shipped-files.txt" SOURCE SHIPS-AS IN GUID SIGNED |
    awk -F '\t' '$5 == "signed" { print $2 }'
}
# joined SEPARATOR WORD...: the WORDs apart by SEPARATOR.
joined() { local separator=$1 words; shift; printf -v words "%s$separator" "$@"; printf '%s' "${words%"$separator"}"; }

# flip_byte FILE OFFSET: inverts the byte at OFFSET of FILE in place.
flip_byte() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1") &&
    printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# build_release DIR [COMMAND...]: configures, builds and packages the sources
# in DIR with the mingw-x86 preset and without signing settings, through
# COMMAND (setpriv ..., say) when one is given.
build_release() {
  local dir=$1
  shift
  (cd "$dir" && env "$@" bash -c \
    'cmake --preset mingw-x86 -DBUILD_TESTING=OFF && cmake --build --preset mingw-x86 && cpack --preset mingw-x86')
}

# copy_sources SOURCE_DIR DEST_DIR: the files git tracks, and untracked ones it
# does not ignore, as they are in the work tree.
copy_sources() {
  mkdir -p "$2" &&
    git -C "$1" ls-files -z --cached --others --exclude-standard |
    (cd "$1" && xargs -0 tar -cf - --) | tar -xf - -C "$2"
}

# on_terminal DIR ANSWER COMMAND...: runs COMMAND on a terminal of its own (a
# tmux pane; the server's socket is in DIR) and types ANSWER and Enter at each
# "sign.sh: enter ... to sign FILE: " prompt as it appears. Leaves what the terminal showed
# in DIR/screen and COMMAND's exit status in DIR/status. COMMAND is stopped
# after 170 s, and the terminal ends by itself 10 s after it.
on_terminal() {
  local dir=$1 answer=$2 answered=0 prompts tries
  shift 2
  local tmux=(tmux -S "$dir/tmux" -f /dev/null)
  mkdir -p "$dir" && rm -f "$dir/status" || return 2
  # timeout alone would put COMMAND off the terminal's foreground, where a
  # prompt stops at stty or read (SIGTTOU, SIGTTIN).
  "${tmux[@]}" new-session -d -x 200 -y 50 \
    bash -c 'timeout --foreground 170 "$@"; echo $? >"$0"; sleep 10' "$dir/status" "$@" || return 2
  for ((tries = 0; tries < 1800; tries++)); do
    # capture-pane drops the blanks at a line's end: the prompt without its last one.
    prompts=$("${tmux[@]}" capture-pane -p -S - | grep -c 'sign\.sh: enter .* to sign .*:')
    if [ "$prompts" -gt "$answered" ]; then
      "${tmux[@]}" send-keys -l -- "$answer" && "${tmux[@]}" send-keys Enter
      answered=$((answered + 1))
    elif [ -f "$dir/status" ]; then
      break
    fi
    sleep 0.1
  done
  "${tmux[@]}" capture-pane -p -S - >"$dir/screen"
  "${tmux[@]}" kill-server 2>/dev/null
  [ -f "$dir/status" ] || { echo "the command on the terminal did not end"; return 1; }
}

# throwaway_signer DIR: a self-signed code-signing certificate (cert.pem), its
# key (key.pem) encrypted with $THROWAWAY_PASSWORD, both as signer.p12 with
# that password, and the password in a file (password), in DIR.
throwaway_signer() {
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=tokendisk test signer" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -addext "basicConstraints=critical,CA:false" \
    -keyout "$1/key.pem" -out "$1/cert.pem" -passout env:THROWAWAY_PASSWORD 2>/dev/null &&
    openssl pkcs12 -export -in "$1/cert.pem" -inkey "$1/key.pem" -out "$1/signer.p12" \
      -passin env:THROWAWAY_PASSWORD -passout env:THROWAWAY_PASSWORD &&
    printf '%s\n' "$THROWAWAY_PASSWORD" >"$1/password"
}
