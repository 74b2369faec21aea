#!/usr/bin/env bash
# Signs tokendisk.exe with scripts/sign.sh, and at install time, with a
# throwaway self-signed code-signing certificate made here, time-stamped by
# the test's own time-stamp server, and checks what signing guarantees. The
# signed release files are made by make-signed-release.sh.
#
#   check-signing.sh --sign-script FILE --exe FILE --build DIR --timestamp-server DIR
set -u
source "$(dirname "$0")/checks.sh"
options sign-script exe build timestamp-server -- "$@"
sign=$sign_script built=$exe
tsa_url=$(cat "$timestamp_server/url") tsa_root=$timestamp_server/tsa-root.pem ||
  setup_failed "the time-stamp server's address, from $timestamp_server/url"

# Key, certificate and password live only here, outside the build tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export THROWAWAY_PASSWORD="throwaway $RANDOM$RANDOM"
setup "a throwaway signer" throwaway_signer "$work"
setup "a copy of the built file" cp "$built" "$work/unsigned.exe"

# The environment of a signing command: only the signing settings given.
only_settings=(env TOKENDISK_SIGN_CAFILE="$work/cert.pem")
# sign_copy NAME [SETTING=VALUE...]: signs a copy of the built file as NAME,
# on no terminal; everything sign.sh prints goes to NAME.out.
sign_copy() {
  local name=$1
  shift
  cp "$built" "$work/$name" && "${only_settings[@]}" "$@" setsid -w bash "$sign" "$work/$name" >"$work/$name.out" 2>&1
}
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; }
# time_stamped FILE [TSA_ROOTS]: FILE's signature carries a time stamp that verifies against TSA_ROOTS.
time_stamped() {
  has_line <(osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "${2:-$tsa_root}" -in "$1" 2>&1) \
    'Timestamp Server Signature verification: ok'
}
output_says() { says "$work/$1.out" "$2"; }

with_pkcs12=(TOKENDISK_SIGN_PKCS12="$work/signer.p12" TOKENDISK_SIGN_PASSWORD_ENV=THROWAWAY_PASSWORD)
check "signs with a PKCS#12 file and a password variable" sign_copy pkcs12.exe "${with_pkcs12[@]}"
check "the signed file verifies with the certificate as trusted root" verifies "$work/pkcs12.exe"
check "it does not verify without that root" \
  not osslsigncode verify -CAfile /dev/null -in "$work/pkcs12.exe"
check "the signature uses SHA-256" \
  matches <(osslsigncode verify -CAfile "$work/cert.pem" -in "$work/pkcs12.exe") '^Message digest algorithm *: SHA256'

cp "$work/pkcs12.exe" "$work/changed.exe"
flip_byte "$work/changed.exe" $((0x600))  # a byte of code
check "a file changed by one byte after signing no longer verifies" not verifies "$work/changed.exe"

check "signs with a certificate and key pair and a password file" sign_copy pair.exe \
  TOKENDISK_SIGN_CERT="$work/cert.pem" TOKENDISK_SIGN_KEY="$work/key.pem" TOKENDISK_SIGN_PASSWORD_FILE="$work/password"
check "  which verifies" verifies "$work/pair.exe"

# refused NAME MESSAGE SETTING...: signing fails, says MESSAGE, and leaves the file as built.
refused() {
  local name=$1 message=$2
  shift 2
  check "$name: fails" not sign_copy "$name" TOKENDISK_SIGN_PKCS12="$work/signer.p12" "$@"
  check "$name: says \"$message\"" output_says "$name" "$message"
  check "$name: the file is left unsigned" same_file "$work/$name" "$work/unsigned.exe"
}
refused wrong-password.exe "wrong password" WRONG_PASSWORD=nope TOKENDISK_SIGN_PASSWORD_ENV=WRONG_PASSWORD
refused unset-password.exe "UNSET_PASSWORD is not set" TOKENDISK_SIGN_PASSWORD_ENV=UNSET_PASSWORD
refused no-password.exe "no password"
refused missing-password-file.exe "no password" TOKENDISK_SIGN_PASSWORD_FILE="$work/nothing-here"

# Time stamps, from the test's own server on 127.0.0.1.
with_timestamp=(TOKENDISK_SIGN_TIMESTAMP_URL="$tsa_url" TOKENDISK_SIGN_TSA_CAFILE="$tsa_root")
check "signs with a time stamp from $tsa_url" sign_copy time-stamped.exe "${with_pkcs12[@]}" "${with_timestamp[@]}"
check "  which verifies against that server's root" time_stamped "$work/time-stamped.exe"
check "  and not against another root" not time_stamped "$work/time-stamped.exe" "$work/cert.pem"
check "a signature without a time stamp has none" not time_stamped "$work/pkcs12.exe"
refused untrusted-time-stamp.exe "the time stamp's chain: " TOKENDISK_SIGN_PASSWORD_ENV=THROWAWAY_PASSWORD \
  TOKENDISK_SIGN_TIMESTAMP_URL="$tsa_url"
# A port that was free a moment ago: nothing answers there.
closed_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
refused unreachable-time-stamp.exe "could not get a time stamp from http://127.0.0.1:$closed_port/" \
  TOKENDISK_SIGN_PASSWORD_ENV=THROWAWAY_PASSWORD TOKENDISK_SIGN_TIMESTAMP_URL="http://127.0.0.1:$closed_port/"

# Signing at install time: the installed copy, and the packages', are signed;
# the build tree's file stays as built.
check "cmake --install with signing settings" logged "$work/install.log" \
  env "${with_pkcs12[@]}" TOKENDISK_SIGN_CAFILE="$work/cert.pem" cmake --install "$build" --prefix "$work/installed"
check "  signs the installed tokendisk.exe" verifies "$work/installed/tokendisk.exe"
check "  and leaves the simulated library unsigned" not osslsigncode extract-signature \
  -in "$work/installed/simulator/QuenCsp11_T820.dll" -out "$work/simulator.signature"
check "the built tokendisk.exe is unchanged" same_file "$built" "$work/unsigned.exe"

# The password asked for on a terminal.
check "asks for the PKCS#12 password on a terminal" on_terminal "$work/terminal" "$THROWAWAY_PASSWORD" \
  "${only_settings[@]}" TOKENDISK_SIGN_PKCS12="$work/signer.p12" bash "$sign" "$work/pair.exe"
check "  and signs" equal "$(cat "$work/terminal/status")" 0
check "  naming the file" says "$work/terminal/screen" "sign.sh: enter the password of $work/signer.p12 to sign pair.exe:"
check "  without showing the password" none_holds "$work/terminal/screen" -- "$THROWAWAY_PASSWORD"
check "a wrong password typed on the terminal" on_terminal "$work/wrong-terminal" "nope" \
  "${only_settings[@]}" TOKENDISK_SIGN_PKCS12="$work/signer.p12" bash "$sign" "$work/wrong-password.exe"
check "  fails" not equal "$(cat "$work/wrong-terminal/status")" 0
check "  saying so" says "$work/wrong-terminal/screen" "wrong password"

# Interrupted while waiting for a time stamp from a server that never
# answers (it stops by itself): no half-written file is left anywhere.
timeout 120 /usr/bin/python3 -c 'import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
held = []
while True:
    held.append(server.accept())
    print("waiting", flush=True)' >"$work/silent-server" &
silent_server=$!
for ((tries = 0; tries < 100; tries++)); do [ -s "$work/silent-server" ] && break; sleep 0.1; done
silent_url=http://127.0.0.1:$(head -n 1 "$work/silent-server")/
# interrupted NAME SIGNAL process|group: signs NAME, and sends SIGNAL to
# sign.sh or to its process group (as Ctrl-C does) while osslsigncode waits.
# Started as from a terminal: a background job of a script ignores SIGINT.
interrupted() {
  local name=$1 signal=$2 target=$3 pid child tries waiting
  cp "$built" "$work/$name" && mkdir "$work/$name.tmp" || return 2
  waiting=$(grep -c waiting "$work/silent-server")
  "${only_settings[@]}" "${with_pkcs12[@]}" TOKENDISK_SIGN_TIMESTAMP_URL="$silent_url" TMPDIR="$work/$name.tmp" \
    env --default-signal=INT setsid bash "$sign" "$work/$name" >"$work/$name.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 200; tries++)); do
    [ "$(grep -c waiting "$work/silent-server")" -gt "$waiting" ] && break
    sleep 0.1
  done
  child=$(pgrep -P "$pid" osslsigncode)
  [ -n "$child" ] || { echo "osslsigncode was not waiting for a time stamp"; return 1; }
  if [ "$target" = group ]; then kill -"$signal" -- -"$pid"; else kill -"$signal" "$pid"; fi
  for ((tries = 0; tries < 50; tries++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { echo "sign.sh still runs 5 s after SIG$signal"; kill -KILL "$pid"; }
  ! kill -0 "$child" 2>/dev/null || { echo "osslsigncode still runs"; kill -KILL "$child"; return 1; }
  wait "$pid"
  [ $? -eq $((128 + $(kill -l "$signal"))) ] || { echo "sign.sh did not end by SIG$signal"; return 1; }
}
while read -r signal target what; do
  name=interrupted-$signal.exe
  check "SIG$signal to $what while it waits for a time stamp: it ends at once" interrupted "$name" "$signal" "$target"
  check "  the file is left as built" same_file "$work/$name" "$work/unsigned.exe"
  check "  with nothing beside it" equal "$(cd "$work" && ls -d "$name"?*)" "$name.out"$'\n'"$name.tmp"
  check "  and no temporary file" equal "$(ls -A "$work/$name.tmp")" ""
done <<'EOF'
TERM process sign.sh
INT group sign.sh's process group (Ctrl-C)
HUP process sign.sh (its terminal closed)
EOF
kill "$silent_server" 2>/dev/null

check "the password is in nothing that signing printed" none_holds "$work"/*.out -- "$THROWAWAY_PASSWORD"
check "the password, key and certificate files are nowhere in the build tree" \
  none_holds --exclude-dir='wineprefix-*' "$build" -- "$THROWAWAY_PASSWORD" \
  "$(sed -n 2p "$work/key.pem")" "$(sed -n 2p "$work/cert.pem")"
checks_passed
