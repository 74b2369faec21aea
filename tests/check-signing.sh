#!/usr/bin/env bash
# Signs tokendisk.exe with scripts/sign.sh and a throwaway self-signed
# code-signing certificate made here, checks what signing guarantees, and
# leaves a signed copy at SIGNED_EXE for the behaviour cases.
#
#   check-signing.sh SIGN_SCRIPT BUILT_EXE BUILD_DIR SIGNED_EXE
set -u
source "$(dirname "$0")/checks.sh"
sign=$1 built=$2 build=$3 signed_exe=$4

# Key, certificate and password live only here, outside the build tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export THROWAWAY_PASSWORD="throwaway $RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=tokendisk test signer" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" -passout env:THROWAWAY_PASSWORD 2>/dev/null &&
  openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -out "$work/signer.p12" \
    -passin env:THROWAWAY_PASSWORD -passout env:THROWAWAY_PASSWORD &&
  printf '%s\n' "$THROWAWAY_PASSWORD" >"$work/password" || exit 2
cp "$built" "$work/unsigned.exe" || exit 2

# sign_copy NAME [SETTING=VALUE...]: signs a copy of the built file as NAME;
# everything sign.sh prints goes to NAME.out.
sign_copy() {
  local name=$1
  shift
  cp "$built" "$work/$name" &&
    env -u TOKENDISK_SIGN_PKCS12 -u TOKENDISK_SIGN_CERT -u TOKENDISK_SIGN_PASSWORD_ENV \
      -u TOKENDISK_SIGN_PASSWORD_FILE TOKENDISK_SIGN_CAFILE="$work/cert.pem" "$@" \
      bash "$sign" "$work/$name" >"$work/$name.out" 2>&1
}
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; }
output_says() { grep -q -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }

with_pkcs12=(TOKENDISK_SIGN_PKCS12="$work/signer.p12" TOKENDISK_SIGN_PASSWORD_ENV=THROWAWAY_PASSWORD)
check "signs with a PKCS#12 file and a password variable" sign_copy pkcs12.exe "${with_pkcs12[@]}"
check "the signed file verifies with the certificate as trusted root" verifies "$work/pkcs12.exe"
check "it does not verify without that root" \
  not osslsigncode verify -CAfile /dev/null -in "$work/pkcs12.exe"
check "the signature uses SHA-256" \
  bash -c 'osslsigncode verify -CAfile "$2" -in "$1" | grep -q "^Message digest algorithm *: SHA256"' \
  - "$work/pkcs12.exe" "$work/cert.pem"

cp "$work/pkcs12.exe" "$work/changed.exe"
offset=$((0x600))  # a byte of code
byte=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe")
printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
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

# Signing at install time: the installed copy, and the ZIP's, are signed; the
# build tree's file stays as built.
check "cmake --install with signing settings" env "${with_pkcs12[@]}" TOKENDISK_SIGN_CAFILE="$work/cert.pem" \
  cmake --install "$build" --prefix "$work/installed"
check "  signs the installed tokendisk.exe" verifies "$work/installed/tokendisk.exe"
check "  and leaves the simulated library unsigned" not osslsigncode extract-signature \
  -in "$work/installed/simulator/QuenCsp11_T820.dll" -out "$work/simulator.signature"
check "cpack with signing settings" env "${with_pkcs12[@]}" TOKENDISK_SIGN_CAFILE="$work/cert.pem" \
  cpack --config "$build/CPackConfig.cmake" -B "$work/package"
mkdir -p "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$work"/package/*.zip)
check "  signs the ZIP's tokendisk.exe" verifies "$work/unpacked/tokendisk.exe"
check "the built tokendisk.exe is unchanged" same_file "$built" "$work/unsigned.exe"

check "the password is in nothing that signing printed" not grep -lF -- "$THROWAWAY_PASSWORD" "$work"/*.out
check "the password, key and certificate files are nowhere in the build tree" \
  not grep -rlF --exclude-dir='wineprefix-*' -e "$THROWAWAY_PASSWORD" \
  -e "$(sed -n 2p "$work/key.pem")" -e "$(sed -n 2p "$work/cert.pem")" "$build"

mkdir -p "$(dirname "$signed_exe")" && cp "$work/pkcs12.exe" "$signed_exe"
checks_passed
