#!/usr/bin/env bash
# Signing refuses what verify-release.sh would refuse, in the verifier's own
# words: cpack with a certificate as `openssl req -x509` alone makes it (a CA)
# or with an RSA-1024 leaf of a private CA fails with the verifier's reason
# and leaves no release file. A code-signing leaf of a private CA, in a
# PKCS#12 that carries the root (RELEASING.md, "A private certificate"),
# makes the release, which verify-release.sh accepts with exit 0.
#
#   check-signing-rules.sh --verify-script FILE --build DIR --zip-name NAME --msi-name NAME --timestamp-server DIR
set -u
source "$(dirname "$0")/checks.sh"
options verify-script build zip-name msi-name timestamp-server -- "$@"
verify=$verify_script
tsa_url=$(cat "$timestamp_server/url") tsa_root=$timestamp_server/tsa-root.pem ||
  setup_failed "the time-stamp server's address, from $timestamp_server/url"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset "${!TOKENDISK_SIGN_@}"
export THROWAWAY_PASSWORD="throwaway $RANDOM$RANDOM"

# pkcs12 NAME [CA FILE]: NAME.pem and NAME.key as NAME.p12, with the CA's certificate beside them.
pkcs12() {
  openssl pkcs12 -export -in "$work/$1.pem" -inkey "$work/$1.key" ${2:+-certfile "$2"} -out "$work/$1.p12" \
    -passout env:THROWAWAY_PASSWORD
}
# leaf NAME BITS: a code-signing certificate of the private root, with a key of BITS, as NAME.p12.
leaf() {
  openssl req -new -newkey "rsa:$2" -noenc -subj "/CN=tokendisk test $1" -keyout "$work/$1.key" \
    -out "$work/$1.csr" 2>/dev/null &&
    openssl x509 -req -in "$work/$1.csr" -CA "$work/root.pem" -CAkey "$work/root.key" -sha256 -days 2 \
      -extfile <(printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
                   "extendedKeyUsage=codeSigning") -out "$work/$1.pem" 2>/dev/null &&
    pkcs12 "$1" "$work/root.pem"
}
certificates() {
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -subj "/CN=tokendisk test self-signed" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/self-signed.key" -out "$work/self-signed.pem" 2>/dev/null &&
    pkcs12 self-signed &&
    openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -noenc -subj "/CN=tokendisk test private root" \
      -keyout "$work/root.key" -out "$work/root.pem" 2>/dev/null &&
    leaf signer 2048 && leaf weak-signer 1024
}
setup "a private root with a leaf of RSA-2048 and one of RSA-1024; a certificate of openssl req -x509" certificates

# released NAME P12 ROOTS: cpack signs with P12, judged against ROOTS, into NAME/; its output in NAME.log.
released() {
  env TOKENDISK_SIGN_PKCS12="$work/$2" TOKENDISK_SIGN_PASSWORD_ENV=THROWAWAY_PASSWORD TOKENDISK_SIGN_CAFILE="$3" \
    TOKENDISK_SIGN_TIMESTAMP_URL="$tsa_url" TOKENDISK_SIGN_TSA_CAFILE="$tsa_root" \
    cpack --config "$build/CPackConfig.cmake" -B "$work/$1" >"$work/$1.log" 2>&1
}
release_files() { find "$work/$1" -maxdepth 1 -name 'tokendisk-*' -printf '%f\n' 2>/dev/null; }

# refused NAME P12 ROOTS REASON: cpack fails with the verifier's REASON and leaves no release file.
refused() {
  check "$1: cpack fails" not released "$1" "$2" "$3"
  check "  with the verifier's reason" says "$work/$1.log" \
    "sign.sh: the signature would not verify (RELEASING.md, Signing): $4"
  check "  and leaves no release file" equal "$(release_files "$1")" ""
}
refused self-signed self-signed.p12 "$work/self-signed.pem" "a CA certificate as its signer: /CN=tokendisk test self-signed"
refused weak-signer weak-signer.p12 "$work/root.pem" "RSA-1024 key: /CN=tokendisk test weak-signer"

check "a leaf of a private CA: cpack makes the release" released signer signer.p12 "$work/root.pem"
check "  which verify-release.sh accepts, exit 0" logged "$work/verify.out" \
  bash "$verify" --ca "$work/root.pem" --tsa-ca "$tsa_root" "$work/signer/$zip_name" "$work/signer/$msi_name"
check "  both files identical, verified to the private root" equal \
  "$(grep -c ": identical to what the sources give (.*verified to /CN=tokendisk test private root; " "$work/verify.out")" 2
checks_passed
