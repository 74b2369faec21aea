#!/usr/bin/env bash
# Signs with a key that never leaves a token: a SoftHSM2 token made here, in
# a folder of this test's own (SOFTHSM2_CONF), with a key made on it by
# OpenSC's pkcs11-tool and a self-signed certificate made for that key by
# openssl's pkcs11 engine. Checks cpack's token-signed release (and that
# verify-release.sh accepts it), the certificate from a file and from the
# token, the errors of each failure, that the PIN is on no command line while
# signing, and the PIN asked for on a terminal.
#
#   check-token-signing.sh --sign-script FILE --verify-script FILE --build DIR --zip-name NAME --msi-name NAME
#                          --version VERSION --timestamp-server DIR --softhsm2-module FILE
#                          --pin-locked-source FILE
set -u
source "$(dirname "$0")/checks.sh"
options sign-script verify-script build zip-name msi-name version timestamp-server softhsm2-module \
  pin-locked-source -- "$@"
sign=$sign_script verify=$verify_script softhsm=$softhsm2_module locked_source=$pin_locked_source
tsa_url=$(cat "$timestamp_server/url") tsa_root=$timestamp_server/tsa-root.pem ||
  setup_failed "the time-stamp server's address, from $timestamp_server/url"
built=$build/tokendisk.exe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The token, and every setting that could reach another one, are this test's own
# (without PKCS11_MODULE_PATH, OpenSSL's pkcs11 engine loads p11-kit-proxy.so,
# which loads every module registered with p11-kit).
unset "${!TOKENDISK_SIGN_@}" PKCS11_MODULE_PATH OPENSSL_CONF OPENSSL_ENGINES
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir "$work/tokens" && printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
  "$work/tokens" >"$SOFTHSM2_CONF" || setup_failed "SoftHSM2's settings in $SOFTHSM2_CONF"
export TOKEN_PIN="$RANDOM$RANDOM" SO_PIN="$RANDOM$RANDOM" WRONG_PIN=0000
label="tokendisk test $RANDOM"
p11() { pkcs11-tool --module "$softhsm" "$@"; }
uri_label=${label// /%20}
key_uri="pkcs11:token=$uri_label;object=signer;type=private"
cert_uri="pkcs11:token=$uri_label;object=signer;type=cert"
make_token() {
  p11 --slot-index 0 --init-token --label "$label" --so-pin env:SO_PIN &&
    p11 --token-label "$label" --login --login-type so --so-pin env:SO_PIN --init-pin --pin env:TOKEN_PIN &&
    p11 --token-label "$label" --login --pin env:TOKEN_PIN --keypairgen --key-type rsa:2048 --id 01 --label signer &&
    PKCS11_MODULE_PATH=$softhsm openssl req -new -x509 -engine pkcs11 -keyform engine -key "$key_uri" -passin env:TOKEN_PIN -sha256 -days 2 \
      -subj "/CN=tokendisk token signer" -addext "extendedKeyUsage=codeSigning" \
      -addext "basicConstraints=critical,CA:false" \
      -addext "keyUsage=critical,digitalSignature" -out "$work/cert.pem" &&
    openssl x509 -in "$work/cert.pem" -outform der -out "$work/cert.der" &&
    p11 --token-label "$label" --login --pin env:TOKEN_PIN --write-object "$work/cert.der" --type cert --id 01 --label signer &&
    cc -shared -fPIC -o "$work/pin-locked.so" -DREAL="\"$softhsm\"" "$locked_source"
}
setup "a token with a key, and a certificate for it; a module whose PIN is locked" logged "$work/setup.log" make_token
check "the key stays on the token: made there, sensitive, never extractable" \
  matches <(p11 --token-label "$label" --login --pin env:TOKEN_PIN --list-objects --type privkey) \
  '^  Access: *sensitive, always sensitive, never extractable, local$'
setup "a copy of the built file" cp "$built" "$work/unsigned.exe"

with_token=(TOKENDISK_SIGN_PKCS11_MODULE="$softhsm" TOKENDISK_SIGN_KEY="$key_uri" TOKENDISK_SIGN_PASSWORD_ENV=TOKEN_PIN
  TOKENDISK_SIGN_CAFILE="$work/cert.pem")
# sign_copy NAME [SETTING=VALUE...]: signs a copy of the built file as NAME,
# on no terminal; everything sign.sh prints goes to NAME.out.
sign_copy() {
  local name=$1
  shift
  cp "$built" "$work/$name" && env "$@" setsid -w bash "$sign" "$work/$name" >"$work/$name.out" 2>&1
}
verifies() { osslsigncode verify -CAfile "$work/cert.pem" "${@:2}" -in "$1" >/dev/null 2>&1; }
signer_certificate() {  # the certificates that FILE's signature embeds, as PEM
  osslsigncode extract-signature -pem -in "$1" -out "$work/sig.pem" >/dev/null 2>&1 &&
    openssl pkcs7 -in "$work/sig.pem" -print_certs | grep -v -e '^subject=' -e '^issuer=' -e '^$'
}

# The certificate from a file, and from the token.
check "signs with the token's key and the certificate from a file" \
  sign_copy cert-file.exe "${with_token[@]}" TOKENDISK_SIGN_CERT="$work/cert.pem"
check "  which verifies" verifies "$work/cert-file.exe"
check "signs with the token's key and the certificate from the token" \
  sign_copy cert-token.exe "${with_token[@]}" TOKENDISK_SIGN_CERT="$cert_uri"
check "  which verifies" verifies "$work/cert-token.exe"
check "  and embeds the token's certificate" equal "$(signer_certificate "$work/cert-token.exe")" "$(cat "$work/cert.pem")"

# refused NAME MESSAGE SETTING...: signing fails, says MESSAGE, and leaves
# the file as built, with nothing beside it.
refused() {
  local name=$1 message=$2
  shift 2
  check "$name: fails" not sign_copy "$name" "${with_token[@]}" TOKENDISK_SIGN_CERT="$work/cert.pem" "$@"
  check "$name: says \"$message\"" says "$work/$name.out" "$message"
  check "$name: the file is left unsigned" same_file "$work/$name" "$work/unsigned.exe"
  check "$name: nothing beside it" equal "$(cd "$work" && ls -d "$name"?*)" "$name.out"
}
refused wrong-pin.exe "wrong PIN for the token \"$label\"" TOKENDISK_SIGN_PASSWORD_ENV=WRONG_PIN
refused locked-pin.exe "the PIN of the token \"$label\" is locked" TOKENDISK_SIGN_PKCS11_MODULE="$work/pin-locked.so"
refused missing-key.exe "no key on the token \"$label\" matches" \
  TOKENDISK_SIGN_KEY="pkcs11:token=$uri_label;object=nothing;type=private"
refused missing-token.exe "no token matches pkcs11:token=no%20such%20token" \
  TOKENDISK_SIGN_KEY="pkcs11:token=no%20such%20token;object=signer;type=private"
refused missing-certificate.exe "no certificate on the token \"$label\" matches" \
  TOKENDISK_SIGN_CERT="pkcs11:token=$uri_label;object=nothing;type=cert"
refused missing-certificate-file.exe "cannot read the certificate file $work/nothing.pem" \
  TOKENDISK_SIGN_CERT="$work/nothing.pem"
refused missing-module.exe "cannot read the PKCS#11 module $work/nothing.so" TOKENDISK_SIGN_PKCS11_MODULE="$work/nothing.so"
refused not-a-module.exe "cannot load the PKCS#11 module $work/cert.pem" TOKENDISK_SIGN_PKCS11_MODULE="$work/cert.pem"
refused no-module.exe "set TOKENDISK_SIGN_PKCS11_MODULE" TOKENDISK_SIGN_PKCS11_MODULE=
refused no-engine.exe "OpenSSL's pkcs11 engine is not installed" OPENSSL_ENGINES="$work/no-engines"
refused pin-in-uri.exe "holds the PIN (pin-value)" TOKENDISK_SIGN_KEY="$key_uri;pin-value=$TOKEN_PIN"
refused no-terminal.exe "or run on a terminal to be asked" TOKENDISK_SIGN_PASSWORD_ENV=
check "SoftHSM2 did not lock the PIN after those wrong PINs" sign_copy still-unlocked.exe "${with_token[@]}" \
  TOKENDISK_SIGN_CERT="$work/cert.pem"

# cpack with the token's key and a time stamp, while every command line is
# watched for the PIN. A signing can be over between two looks at a loaded
# machine, so osslsigncode is reached through a copy on PATH that lingers a
# second first, with the same command line.
echo "$TOKEN_PIN" >"$work/pin-pattern" && echo 'osslsigncode.sign' >"$work/signing-pattern" ||
  setup_failed "the patterns of the watch"
mkdir -p "$work/lingering" &&
  printf '#!/bin/sh\n[ "$1" = sign ] && sleep 1\nexec %q "$@"\n' "$(command -v osslsigncode)" >"$work/lingering/osslsigncode" &&
  chmod +x "$work/lingering/osslsigncode" || setup_failed "an osslsigncode that lingers"
: >"$work/pin-seen" && : >"$work/signing-seen" || setup_failed "the watch's records"
(
  # The patterns come from files: a grep that had them on its command line would find itself.
  end=$((SECONDS + 300))
  while [ ! -e "$work/stop-watching" ] && [ "$SECONDS" -lt "$end" ]; do
    grep -alF -f "$work/pin-pattern" /proc/[0-9]*/cmdline >>"$work/pin-seen" 2>/dev/null
    grep -al -f "$work/signing-pattern" /proc/[0-9]*/cmdline >>"$work/signing-seen" 2>/dev/null
  done
) &
watcher=$!
check "cpack with the token's key and a time stamp" logged "$work/cpack.out" \
  env PATH="$work/lingering:$PATH" "${with_token[@]}" TOKENDISK_SIGN_CERT="$work/cert.pem" TOKENDISK_SIGN_TIMESTAMP_URL="$tsa_url" \
  TOKENDISK_SIGN_TSA_CAFILE="$tsa_root" cpack --config "$build/CPackConfig.cmake" -B "$work/package"
touch "$work/stop-watching" && wait "$watcher"
check "  the PIN was on no command line while signing" equal "$(sort -u "$work/pin-seen")" ""
check "  (the watch saw osslsigncode sign)" test -s "$work/signing-seen"
check "  nor in anything that cpack printed or made" none_holds "$work/cpack.out" "$work/package" -- "$TOKEN_PIN"
msi=$work/package/$msi_name
setup "the token-signed ZIP's files, extracted" bash -c 'mkdir -p "$1" && cd "$1" && cmake -E tar xf "$2"' - \
  "$work/zip" "$work/package/$zip_name"
setup "the token-signed package's files, extracted by msiextract" msiextract -C "$work/msi" "$msi"
inner=$work/msi/Program\ Files/tokendisk
mapfile -t programs < <(signed_programs "$(dirname "$0")/..")
for file in "${programs[@]/#/$work/zip/}" "$msi" "${programs[@]/#/$inner/}"; do
  check "  signs and time-stamps ${file#"$work"/}" \
    has_line <(osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$tsa_root" -in "$file" 2>&1) \
    'Timestamp Server Signature verification: ok'
done
for program in "${programs[@]}"; do
  check "  signs $program once: the ZIP and the package hold the same file" same_file "$inner/$program" "$work/zip/$program"
done
check "  says so in the build record" has_line "$work/package/tokendisk-$version-build-record.txt" \
  "signed: $(joined ", " "${programs[@]}" "$msi_name")"
check "verify-release.sh accepts the token-signed release" logged "$work/verify.out" \
  bash "$verify" --ca "$work/cert.pem" --tsa-ca "$tsa_root" "$work/package/$zip_name" "$msi"
token_verified='signed by /CN=tokendisk token signer \(certificate SHA-256 [0-9A-F:]{23}\.\.\.; verified to /CN=tokendisk token signer; revocation not checked\)'
stamp_verified='time-stamped [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC by [^(]* \(verified to /CN=tokendisk test time-stamp root; revocation not checked\)'
check "  both files: identical, signed by the token's certificate and time-stamped, verified to their roots" \
  equal "$(grep -cE ": identical to what the sources give \((tokendisk.exe inside: )?$token_verified, $stamp_verified" "$work/verify.out")" 2

# The PIN asked for on a terminal, once for each file signed.
check "asks for the PIN on a terminal" on_terminal "$work/terminal" "$TOKEN_PIN" \
  env "${with_token[@]}" TOKENDISK_SIGN_PASSWORD_ENV= TOKENDISK_SIGN_CERT="$work/cert.pem" bash "$sign" "$work/cert-file.exe"
check "  and signs" equal "$(cat "$work/terminal/status")" 0
check "  naming the token and the file" says "$work/terminal/screen" \
  "sign.sh: enter the PIN of the token \"$label\" to sign cert-file.exe:"
check "  without showing the PIN" none_holds "$work/terminal/screen" -- "$TOKEN_PIN"
check "cpack on a terminal" on_terminal "$work/cpack-terminal" "$TOKEN_PIN" \
  env "${with_token[@]}" TOKENDISK_SIGN_PASSWORD_ENV= TOKENDISK_SIGN_CERT="$work/cert.pem" \
  cpack --config "$build/CPackConfig.cmake" -B "$work/package-from-terminal"
check "  signs the release" equal "$(cat "$work/cpack-terminal/status")" 0
check "  asking once a file: for each program, then the package" equal \
  "$(grep -o 'sign\.sh: enter the PIN .* to sign [^ ]*:' "$work/cpack-terminal/screen" | sed 's/.* to sign //')" \
  "$(printf '%s:\n' "${programs[@]}" "$msi_name")"
checks_passed
