#!/usr/bin/env bash
# Checks the signed release files that make-signed-release.sh made: cpack
# signs and time-stamps tokendisk.exe once, for the ZIP and the package, and
# the package; the build record says so; the package code is not the unsigned
# package's, whose signature has a description; tokendisk.exe keeps its mode;
# sign.sh on a lone package keeps the unsigned one's codes, and warns; the
# built tokendisk.exe stays unsigned; and the password, key
# and certificate are in nothing that cpack printed or left in the build tree.
#
#   check-signed-release.sh --signed DIR --signer DIR --timestamp-server DIR --exe FILE --build DIR
#                           --unsigned-msi FILE --work DIR
#
# FILE is the built tokendisk.exe; the signed files, the throwaway signer and
# the server's state are in the DIRs that the fixtures made.
set -u
source "$(dirname "$0")/checks.sh"
options signed signer timestamp-server exe build unsigned-msi work -- "$@"
built=$exe
msi_name=${unsigned_msi##*/} tsa_root=$timestamp_server/tsa-root.pem

setup "a fresh $work" fresh "$work" "$work/zip"
msi=$signed/$msi_name
setup "the signed ZIP's files, extracted" env -C "$work/zip" cmake -E tar xf "$signed"/*.zip
time_stamped() {
  has_line <(osslsigncode verify -CAfile "$signer/cert.pem" -TSA-CAfile "$tsa_root" -in "$1" 2>&1) \
    'Timestamp Server Signature verification: ok'
}
mapfile -t programs < <(signed_programs "$(dirname "$0")/..")
for file in "${programs[@]/#/$work/zip/}" "$msi" "${programs[@]/#/$signed/}"; do
  check "cpack signs and time-stamps ${file#"${file%/*/*}"/}" time_stamped "$file"
done
for program in "${programs[@]}"; do
  check "  signs $program once: the ZIP and the package hold the same file" \
    same_file "$signed/$program" "$work/zip/$program"
done
check "  says so in the build record" has_line "$signed"/*-build-record.txt \
  "signed: $(joined ", " "${programs[@]}" "$msi_name")"
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
check "  gives the package another package code than the unsigned one's" \
  not equal "$(package_code "$msi")" "$(package_code "$unsigned_msi")"
check "  and leaves the built tokendisk.exe unsigned" \
  not osslsigncode extract-signature -in "$built" -out "$work/built.signature"

zip_mode() {  # the mode that ZIP stores for tokendisk.exe, in octal
  /usr/bin/python3 -c 'import sys, zipfile; print(oct(zipfile.ZipFile(sys.argv[1]).getinfo("tokendisk.exe").external_attr >> 16))' "$1"
}
check "  keeps tokendisk.exe's mode in the ZIP, 0755, as in the unsigned one" \
  equal "$(zip_mode "$signed"/*.zip) $(zip_mode "$(dirname "$unsigned_msi")"/*.zip)" "0o100755 0o100755"
product_property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
version=$(product_property "$msi" ProductVersion)
check "  gives the package's signature the description \"tokendisk $version\"" \
  has_line <(osslsigncode verify -CAfile "$signer/cert.pem" -in "$msi" | sed 's/^[[:space:]]*//') \
  "Text description: tokendisk $version"
check "  and warns of no unsigned program" lacks "$signed/cpack.log" 'stay unsigned'

# A package signed on its own: the programs inside stay unsigned, and the
# package keeps its package code and ProductCode; sign.sh says so.
setup "a copy of the unsigned package" cp "$unsigned_msi" "$work/lone.msi"
check "sign.sh on a lone package" logged "$work/lone.out" \
  env TOKENDISK_SIGN_PKCS12="$signer/signer.p12" \
  TOKENDISK_SIGN_PASSWORD_FILE="$signer/password" TOKENDISK_SIGN_CAFILE="$signer/cert.pem" \
  setsid -w bash "$(dirname "$0")/../scripts/sign.sh" "$work/lone.msi"
lone_says() { says "$work/lone.out" "$1"; }
check "  warns that the programs inside stay unsigned" lone_says "warning: the programs inside $work/lone.msi stay unsigned ($(joined ", " "${programs[@]}"))"
check "  and that the package code stays the unsigned package's" lone_says "keeps the package code of the unsigned one"
check "  as it does, and the ProductCode too" \
  equal "$(package_code "$work/lone.msi") $(product_property "$work/lone.msi" ProductCode)" \
        "$(package_code "$unsigned_msi") $(product_property "$unsigned_msi" ProductCode)"

password=$(cat "$signer/password") || setup_failed "the throwaway signer's password"
check "the password is in nothing that cpack printed" none_holds "$signed/cpack.log" -- "$password"
# Another test may remove its own files meanwhile: none_holds lets them go.
check "the password, key and certificate are nowhere in the build tree but where the test keeps them" \
  none_holds --exclude-dir='wineprefix-*' --exclude-dir="${signer##*/}" "$build" -- "$password" \
  "$(sed -n 2p "$signer/key.pem")" "$(sed -n 2p "$signer/cert.pem")"
checks_passed
