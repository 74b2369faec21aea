#!/usr/bin/env bash
# Checks the signed release files that make-signed-release.sh made: cpack
# signs and time-stamps tokendisk.exe once, for the ZIP and the package, and
# the package; the build record says so; the package code is not the unsigned
# package's; sign.sh on a lone package keeps the unsigned one's codes; the
# built tokendisk.exe stays unsigned; and the password, key
# and certificate are in nothing that cpack printed or left in the build tree.
#
#   check-signed-release.sh SIGNED_DIR SIGNER_DIR TIMESTAMP_SERVER_DIR BUILT_EXE BUILD_DIR UNSIGNED_MSI WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
signed=$1 signer=$2 timestamp_server=$3 built=$4 build=$5 unsigned_msi=$6 work=$7
msi_name=${unsigned_msi##*/} tsa_root=$timestamp_server/tsa-root.pem

rm -rf "$work" && mkdir -p "$work/zip" || exit 2
msi=$signed/$msi_name
(cd "$work/zip" && cmake -E tar xf "$signed"/*.zip) || exit 2
time_stamped() {
  osslsigncode verify -CAfile "$signer/cert.pem" -TSA-CAfile "$tsa_root" -in "$1" 2>&1 |
    grep -q '^Timestamp Server Signature verification: ok'
}
for file in "$work/zip/tokendisk.exe" "$msi" "$signed/tokendisk.exe"; do
  check "cpack signs and time-stamps ${file#"${file%/*/*}"/}" time_stamped "$file"
done
check "  signs tokendisk.exe once: the ZIP and the package hold the same file" \
  same_file "$signed/tokendisk.exe" "$work/zip/tokendisk.exe"
check "  says so in the build record" grep -qxF "signed: tokendisk.exe, $msi_name" "$signed"/*-build-record.txt
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
check "  gives the package another package code than the unsigned one's" \
  not equal "$(package_code "$msi")" "$(package_code "$unsigned_msi")"
check "  and leaves the built tokendisk.exe unsigned" \
  not osslsigncode extract-signature -in "$built" -out "$work/built.signature"

password=$(cat "$signer/password") || exit 2
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }'; }
cp "$unsigned_msi" "$work/lone.msi" || exit 2
check "sign.sh on a lone package" env -u TOKENDISK_SIGN_CERT -u TOKENDISK_SIGN_PASSWORD_FILE -u TOKENDISK_SIGN_TIMESTAMP_URL \
  TOKENDISK_SIGN_PKCS12="$signer/signer.p12" TOKENDISK_SIGN_PASSWORD_FILE="$signer/password" \
  TOKENDISK_SIGN_CAFILE="$signer/cert.pem" bash "$(dirname "$0")/../scripts/sign.sh" "$work/lone.msi"
check "  keeps the unsigned package's package code and ProductCode" \
  equal "$(package_code "$work/lone.msi") $(product_code "$work/lone.msi")" \
        "$(package_code "$unsigned_msi") $(product_code "$unsigned_msi")"
check "the password is in nothing that cpack printed" not grep -qF -- "$password" "$signed/cpack.log"
# -q: a match counts even when grep meets a file that another test just removed.
check "the password, key and certificate are nowhere in the build tree but where the test keeps them" \
  not grep -rqF --exclude-dir='wineprefix-*' --exclude-dir="${signer##*/}" -e "$password" \
  -e "$(sed -n 2p "$signer/key.pem")" -e "$(sed -n 2p "$signer/cert.pem")" "$build"
checks_passed
