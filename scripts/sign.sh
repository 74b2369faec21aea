#!/usr/bin/env bash
# Signs a Windows program or installer package with Authenticode (SHA-256)
# through osslsigncode, with the administrator's own code-signing
# certificate, and judges the result as scripts/verify-release.sh does. The
# file is replaced only by a signed copy whose signature the verifier accepts;
# on any error, or when interrupted, it is left as it was, with nothing beside it.
#
#   scripts/sign.sh FILE.exe|FILE.msi
#
# Settings, from the environment; none is stored anywhere:
#   TOKENDISK_SIGN_PKCS12=file.p12      the certificate with its key, or
#   TOKENDISK_SIGN_CERT=certs.pem       the certificate (and its chain), or its pkcs11: URI, and
#   TOKENDISK_SIGN_KEY=key.pem          the key, or its pkcs11: URI on a token
#   TOKENDISK_SIGN_PKCS11_MODULE=lib.so the token's PKCS#11 module, for a pkcs11: key
#   TOKENDISK_SIGN_PASSWORD_ENV=NAME    the variable that holds the password or PIN, or
#   TOKENDISK_SIGN_PASSWORD_FILE=file   the file that holds it; without either it is
#                                       asked for on the terminal
#   TOKENDISK_SIGN_TIMESTAMP_URL=url    an RFC 3161 time-stamp server (default: none)
#   TOKENDISK_SIGN_CAFILE=roots.pem     trusted roots to judge with (default: the system's)
#   TOKENDISK_SIGN_TSA_CAFILE=roots.pem trusted roots of the time-stamp server (default: the system's)
set -euo pipefail

fail() {
  echo "sign.sh: $*${file:+; $file is left unsigned}" >&2
  exit 1
}

[ $# -eq 1 ] || { echo "usage: scripts/sign.sh FILE.exe|FILE.msi" >&2; exit 2; }
file=''
[ -f "$1" ] || fail "no such file: $1"
file=$1
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"

pkcs12=${TOKENDISK_SIGN_PKCS12:-} cert=${TOKENDISK_SIGN_CERT:-} key=${TOKENDISK_SIGN_KEY:-}
module=${TOKENDISK_SIGN_PKCS11_MODULE:-}
# A PIN in a URI would be on osslsigncode's command line.
[[ $key$cert != *pin-value=* ]] || fail "a pkcs11: URI holds the PIN (pin-value); give it as the password instead"
[ -z "$module" ] || [[ $key == pkcs11:* ]] || fail "TOKENDISK_SIGN_PKCS11_MODULE is set, but TOKENDISK_SIGN_KEY is not a pkcs11: URI"
token=''
if [ -n "$pkcs12" ]; then
  [ -r "$pkcs12" ] || fail "cannot read the PKCS#12 file $pkcs12"
  credentials=(-pkcs12 "$pkcs12")
  secret="the password of $pkcs12"
elif [ -n "$cert" ] && [[ $key == pkcs11:* ]]; then
  [ -n "$module" ] || fail "TOKENDISK_SIGN_KEY is a pkcs11: URI: set TOKENDISK_SIGN_PKCS11_MODULE to the token's PKCS#11 module"
  [ -r "$module" ] || fail "cannot read the PKCS#11 module $module"
  # The token's label, percent-decoded, to name it in messages.
  token=$(sed -n 's/^pkcs11:\(.*;\)\{0,1\}token=\([^;?]*\).*/\2/p' <<<"$key")
  token=$(printf '%b' "${token//%/\\x}")
  token=${token:+the token \"$token\"}
  token=${token:-the token of $module}
  credentials=(-pkcs11module "$module" -key "$key")
  if [[ $cert == pkcs11:* ]]; then
    credentials+=(-pkcs11cert "$cert")
  else
    [ -r "$cert" ] || fail "cannot read the certificate file $cert"
    credentials+=(-certs "$cert")
  fi
  secret="the PIN of $token"
elif [ -n "$cert" ] && [ -n "$key" ]; then
  [[ $cert != pkcs11:* ]] || fail "a certificate on a token needs its key there too: TOKENDISK_SIGN_KEY is not a pkcs11: URI"
  [ -r "$cert" ] || fail "cannot read the certificate file $cert"
  [ -r "$key" ] || fail "cannot read the key file $key"
  credentials=(-certs "$cert" -key "$key")
  secret="the password of $key"
else
  fail "no certificate: set TOKENDISK_SIGN_PKCS12, or TOKENDISK_SIGN_CERT and TOKENDISK_SIGN_KEY"
fi

# The password or PIN reaches osslsigncode through a pipe, never a command
# line or a file; printf is the shell's own.
password_env=${TOKENDISK_SIGN_PASSWORD_ENV:-} password_file=${TOKENDISK_SIGN_PASSWORD_FILE:-}
if [ -n "$password_env" ]; then
  [[ $password_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || fail "TOKENDISK_SIGN_PASSWORD_ENV is not a variable name"
  [ -n "${!password_env+set}" ] || fail "no password: the variable $password_env is not set"
  exec 3< <(printf '%s' "${!password_env}")
elif [ -n "$password_file" ]; then
  [ -r "$password_file" ] || fail "no password: cannot read $password_file"
  exec 3<"$password_file"
elif { exec 4<>/dev/tty; } 2>/dev/null; then
  # Echo goes off before the prompt shows: what is typed once it shows is never echoed.
  tty_mode=$(stty -g <&4)
  trap 'stty "$tty_mode" <&4' EXIT
  stty -echo <&4
  printf 'sign.sh: enter %s to sign %s: ' "$secret" "$(basename "$file")" >&4
  answer=''
  IFS= read -r answer <&4 || true
  stty "$tty_mode" <&4
  trap - EXIT
  printf '\n' >&4
  exec 4>&-
  [ -n "$answer" ] || fail "no password: nothing was typed for $secret"
  exec 3< <(printf '%s' "$answer")
  answer=''
else
  fail "no password: set TOKENDISK_SIGN_PASSWORD_ENV to the name of a variable that holds it, or TOKENDISK_SIGN_PASSWORD_FILE, or run on a terminal to be asked"
fi

timestamp=()
[ -z "${TOKENDISK_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TOKENDISK_SIGN_TIMESTAMP_URL")
# The verifier judges the signed copy, with its own code and words: a
# signature that verify-release would refuse is never written.
sources=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
judge=(/usr/bin/python3 -I -B "$sources/verify_release" --signing)
[ -z "${TOKENDISK_SIGN_CAFILE:-}" ] || judge+=(--ca "$TOKENDISK_SIGN_CAFILE")
[ -z "${TOKENDISK_SIGN_TSA_CAFILE:-}" ] || judge+=(--tsa-ca "$TOKENDISK_SIGN_TSA_CAFILE")

# A package's signature names the product, which Windows shows in its prompt.
description=()
is_msi=''
[ "$(od -An -tx1 -N4 "$file" | tr -d ' ')" != d0cf11e0 ] || is_msi=yes
if [ -n "$is_msi" ]; then
  command -v msiinfo >/dev/null || fail "msiinfo is not installed (apt-get install msitools)"
  product=$(msiinfo export "$file" Property | tr -d '\r' |
    awk -F '\t' '$1 == "ProductName" { n = $2 } $1 == "ProductVersion" { v = $2 } END { if (n != "") print n " " v }') ||
    fail "cannot read the package's properties"
  [ -z "$product" ] || description=(-n "$product")
fi

# Whatever ends this script, the temporary files go; a signal also stops
# osslsigncode, which would otherwise go on writing (or wait for a time stamp).
work=$(mktemp -d)
partial=''
child=''
cleanup() {
  [ -z "$child" ] || { kill "$child" 2>/dev/null; wait "$child" 2>/dev/null; } || true
  rm -rf "$work" ${partial:+"$partial"}
}
trap cleanup EXIT
for signal in INT TERM HUP; do
  trap "trap - EXIT; cleanup; trap - $signal; kill -$signal \$\$" $signal
done
signed=$work/$(basename "$file")

# In the background, so that a signal is handled at once.
osslsigncode sign "${credentials[@]}" -readpass /dev/fd/3 -h sha256 "${description[@]}" "${timestamp[@]}" \
  -in "$file" -out "$signed" >"$work/sign.log" 2>&1 &
child=$!
status=0
wait "$child" || status=$?
child=''
exec 3<&-
if [ "$status" -ne 0 ]; then
  if [ -n "$token" ]; then
    # In this order: a failed login also says that the key was not found.
    grep -q 'PIN incorrect' "$work/sign.log" && fail "wrong PIN for $token"
    grep -q 'PIN locked' "$work/sign.log" && fail "the PIN of $token is locked; unlock it with the token's own tools"
    grep -q "Failed to find and load 'pkcs11' engine" "$work/sign.log" &&
      fail "OpenSSL's pkcs11 engine is not installed (apt-get install libengine-pkcs11-openssl)"
    grep -q 'Unable to load module' "$work/sign.log" && fail "cannot load the PKCS#11 module $module"
    grep -q 'No matching initialized token' "$work/sign.log" && fail "no token matches $key (is it plugged in?)"
    grep -q 'The private key was not found' "$work/sign.log" && fail "no key on $token matches $key"
    grep -q 'The certificate was not found' "$work/sign.log" && fail "no certificate on $token matches $cert"
  elif grep -qiE 'wrong password|mac verify failure|bad decrypt|unable to decrypt|read key' "$work/sign.log"; then
    fail "could not open the key: wrong password, or not the key of this certificate"
  fi
  if grep -q 'timestamping failed' "$work/sign.log"; then
    grep -m 1 '^HTTP failure' "$work/sign.log" >&2 || true
    fail "could not get a time stamp from $TOKENDISK_SIGN_TIMESTAMP_URL"
  fi
  cat "$work/sign.log" >&2
  fail "osslsigncode could not sign"
fi

# In the background too, so that a signal is handled at once.
"${judge[@]}" -- "$signed" >"$work/judged" 2>&1 &
child=$!
status=0
wait "$child" || status=$?
child=''
why=$(cat "$work/judged")
case $status in
0) ;;
3)
  hint=''
  [[ $why != *"the signer's chain: "* ]] || hint="; set TOKENDISK_SIGN_CAFILE to the root of a private certificate"
  [[ $why != *"the time stamp's chain: "* ]] ||
    hint+="; set TOKENDISK_SIGN_TSA_CAFILE to the root of a private time-stamp server"
  fail "the signature would not verify (RELEASING.md, Signing): $why$hint" ;;
1) fail "the signature carries what signing does not write: $why" ;;
*) fail "cannot judge the signature: $why" ;;
esac

# A package signed on its own keeps what it was built with: the programs
# that a release signs (packaging/shipped-files.txt) stay as they are inside.
if [ -n "$is_msi" ] && msiextract -C "$work/contents" "$file" >/dev/null 2>&1; then
  programs=$(/usr/bin/python3 "$sources/packaging/tables.py" "$sources/packaging/shipped-files.txt" \
               SOURCE SHIPS-AS IN GUID SIGNED | awk -F '\t' '$3 ~ /msi/ && $5 == "signed" { print $2 }')
  unsigned=()
  for program in $programs; do
    inner=$(find "$work/contents" -name "$program" | head -n 1)
    rm -f "$work/inner.sig"  # osslsigncode writes no file that is there already
    if [ -n "$inner" ] && ! osslsigncode extract-signature -in "$inner" -out "$work/inner.sig" >/dev/null 2>&1; then
      unsigned+=("$program")
    fi
  done
  if [ ${#unsigned[@]} -gt 0 ]; then
    list=$(printf ', %s' "${unsigned[@]}")
    echo "sign.sh: warning: the programs inside $file stay unsigned (${list#, }), and the package keeps the" \
         "package code of the unsigned one; for a signed release, sign through cpack (RELEASING.md, Signing)" >&2
  fi
fi

# The signed copy takes the file's place in one step, with the file's mode.
partial=$file.signed
cp "$signed" "$partial"
chmod --reference="$file" "$partial"
mv "$partial" "$file"
partial=''
echo "Signed $file: $why"
