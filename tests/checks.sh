# Sourced by the check-*.sh scripts: named checks with a readable report.

# A test gives the signing settings that it means; none of the caller's
# reach what it runs (any one of them starts a signing).
unset "${!TOKENDISK_SIGN_@}"

failures=0

# options NAME... -- ARG...: sets the variable of each NAME from the ARGs
# --NAME VALUE (--work-dir gives work_dir), so that a check takes its folders
# and settings by name. An option that is not among the NAMEs, or one of them
# missing, stops the check with status 2 and says which.
options() {
  local names=() name variable given=" "
  while [ $# -gt 0 ] && [ "$1" != -- ]; do names+=("$1"); shift; done
  shift
  while [ $# -gt 0 ]; do
    name=${1#--}
    if [[ $1 != --* || " ${names[*]} " != *" $name "* || $# -lt 2 ]]; then
      echo "SETUP FAILED: options: $1 is not one of$(printf " --%s" "${names[@]}"), with a value"
      exit 2
    fi
    variable=${name//-/_}
    printf -v "$variable" '%s' "$2"
    given+="$name "
    shift 2
  done
  for name in "${names[@]}"; do
    [[ $given == *" $name "* ]] || { echo "SETUP FAILED: options: --$name is missing"; exit 2; }
  done
}

# setup WHAT COMMAND...: a step that the checks need; when COMMAND fails, the
# check stops with status 2, saying which step failed and the last lines that
# COMMAND printed.
setup() {
  local what=$1 said
  shift
  said=$("$@" 2>&1) && return
  printf 'SETUP FAILED: %s\n' "$what"
  [ -z "$said" ] || printf '%s\n' "$said" | tail -n 20 | sed 's/^/  /'
  exit 2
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

# equal ACTUAL EXPECTED
equal() {
  [ "$1" = "$2" ] && return
  printf '  expected: %s\n  actual:   %s\n' "$2" "$1"
  return 1
}

# not COMMAND...: COMMAND fails
not() { ! "$@" >/dev/null 2>&1; }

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
  "${tmux[@]}" new-session -d -x 200 -y 50 \
    bash -c 'timeout --foreground 170 "$@"; echo $? >"$0"; sleep 10' "$dir/status" "$@" || return 2
  for ((tries = 0; tries < 1800; tries++)); do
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
