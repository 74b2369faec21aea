#!/usr/bin/env bash
# Signs a Windows program or installer package with Authenticode (SHA-256)
# through osslsigncode, with the administrator's own code-signing
# certificate, and verifies the result. The file is replaced only by a signed
# copy that verifies; on any error it is left as it was.
#
#   scripts/sign.sh FILE.exe|FILE.msi
#
# Settings, from the environment; none is stored anywhere:
#   TOKENDISK_SIGN_PKCS12=file.p12      the certificate with its key, or
#   TOKENDISK_SIGN_CERT=certs.pem       the certificate (and its chain) and
#   TOKENDISK_SIGN_KEY=key.pem          the key
#   TOKENDISK_SIGN_PASSWORD_ENV=NAME    the variable that holds the password, or
#   TOKENDISK_SIGN_PASSWORD_FILE=file   the file that holds it
#   TOKENDISK_SIGN_TIMESTAMP_URL=url    an RFC 3161 time-stamp server (default: none)
#   TOKENDISK_SIGN_CAFILE=roots.pem     trusted roots to verify with (default: the system's)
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
if [ -n "$pkcs12" ]; then
  [ -r "$pkcs12" ] || fail "cannot read the PKCS#12 file $pkcs12"
  credentials=(-pkcs12 "$pkcs12")
elif [ -n "$cert" ] && [ -n "$key" ]; then
  [ -r "$cert" ] || fail "cannot read the certificate file $cert"
  [ -r "$key" ] || fail "cannot read the key file $key"
  credentials=(-certs "$cert" -key "$key")
else
  fail "no certificate: set TOKENDISK_SIGN_PKCS12, or TOKENDISK_SIGN_CERT and TOKENDISK_SIGN_KEY"
fi

# The password reaches osslsigncode through a pipe, never a command line or a file.
password_env=${TOKENDISK_SIGN_PASSWORD_ENV:-} password_file=${TOKENDISK_SIGN_PASSWORD_FILE:-}
if [ -n "$password_env" ]; then
  [[ $password_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || fail "TOKENDISK_SIGN_PASSWORD_ENV is not a variable name"
  [ -n "${!password_env+set}" ] || fail "no password: the variable $password_env is not set"
  exec 3< <(printf '%s' "${!password_env}")
elif [ -n "$password_file" ]; then
  [ -r "$password_file" ] || fail "no password: cannot read $password_file"
  exec 3<"$password_file"
else
  fail "no password: set TOKENDISK_SIGN_PASSWORD_ENV to the name of a variable that holds it, or TOKENDISK_SIGN_PASSWORD_FILE"
fi

timestamp=()
[ -z "${TOKENDISK_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TOKENDISK_SIGN_TIMESTAMP_URL")
roots=()
[ -z "${TOKENDISK_SIGN_CAFILE:-}" ] || roots=(-CAfile "$TOKENDISK_SIGN_CAFILE")
[ -z "${TOKENDISK_SIGN_TSA_CAFILE:-}" ] || roots+=(-TSA-CAfile "$TOKENDISK_SIGN_TSA_CAFILE")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
signed=$work/$(basename "$file")

if ! osslsigncode sign "${credentials[@]}" -readpass /dev/fd/3 -h sha256 "${timestamp[@]}" \
  -in "$file" -out "$signed" >"$work/sign.log" 2>&1; then
  if grep -qiE 'wrong password|mac verify failure|bad decrypt|unable to decrypt|read key' "$work/sign.log"; then
    fail "could not open the key: wrong password, or not the key of this certificate"
  fi
  if grep -q 'timestamping failed' "$work/sign.log"; then
    grep -m 1 '^HTTP failure' "$work/sign.log" >&2 || true
    fail "could not get a time stamp from $TOKENDISK_SIGN_TIMESTAMP_URL"
  fi
  cat "$work/sign.log" >&2
  fail "osslsigncode could not sign"
fi
exec 3<&-

if ! osslsigncode verify "${roots[@]}" -in "$signed" >"$work/verify.log" 2>&1; then
  grep -E 'verification|Error|error' "$work/verify.log" >&2 || true
  fail "the signed copy does not verify${TOKENDISK_SIGN_CAFILE:+ against $TOKENDISK_SIGN_CAFILE} (set TOKENDISK_SIGN_CAFILE to the root of a private certificate)"
fi
grep -q '^Message digest algorithm *: SHA256' "$work/verify.log" || fail "the signature is not SHA-256"
# osslsigncode accepts a time stamp it cannot verify; a signature relying on it must not.
if [ ${#timestamp[@]} -gt 0 ] && ! grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"; then
  fail "the time stamp does not verify (set TOKENDISK_SIGN_TSA_CAFILE to the root of a private time-stamp server)"
fi

cp "$signed" "$file.signed" && mv "$file.signed" "$file"
signer=$(sed -n 's/^[[:space:]]*Subject: //p' "$work/verify.log" | head -n 1)
echo "Signed $file (SHA-256, ${timestamp[*]:+time-stamped by $TOKENDISK_SIGN_TIMESTAMP_URL, }signer $signer)"
