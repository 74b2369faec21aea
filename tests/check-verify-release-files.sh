#!/usr/bin/env bash
# scripts/verify-release.sh end to end, on a batch of files in one run with
# the test's roots, so that one build checks them all: signed by an unknown
# signer, carrying a ZIP in their signature, named otherwise than what they
# are, of another version, not regular files, odd names (a dash, capitals,
# line ends, an escape sequence in an entry), without a build record, with
# another toolchain's, with 4,000 package lines, of another time beside the
# release package. Each gets its line; the
# status is the worst, 2.
#
#   check-verify-release-files.sh --source DIR --build DIR --release DIR --signed DIR
#       --next-version-msi FILE --work DIR --signer DIR --tsa-root FILE
set -u
source "$(dirname "$0")/verify-release-runs.sh"
# The batch of files, each named by what it is.
files=$work/files
mkdir -p "$files"/{kinds,inputs/late,inputs/folder.zip,inputs/huge,inputs/link,other-toolchain,no-record} \
  "$files"/{forged,dash} "$work/release-zip" "$work/keys" || exit 2
setup "the release's tokendisk.exe" "$python" -m zipfile -e "$release/$zip" "$work/release-zip"
plain_exe=$work/release-zip/tokendisk.exe
keys=$work/keys payload=$work/payload.zip
# A ZIP with the attacker's files, and forged files that carry it in their signatures.
setup "the attacker's ZIP" bash -c 'mkdir -p "$1" && echo "the attacker'"'"'s program" >"$1/tokendisk.exe" &&
  cd "$1" && "$2" -m zipfile -c "$3" tokendisk.exe' - "$work/payload" "$python" "$payload"
attach() { rm -f "$3"; osslsigncode attach-signature -sigin "$1" -in "$2" -out "$3" >/dev/null 2>&1; [ -f "$3" ]; }
# in_zip EXE OUT: the release ZIP with EXE as its tokendisk.exe.
in_zip() {
  "$python" -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as given, zipfile.ZipFile(sys.argv[3], "w", zipfile.ZIP_DEFLATED) as made:
    for entry in given.infolist():
        made.writestr(entry, open(sys.argv[2], "rb").read() if entry.filename == "tokendisk.exe" else given.read(entry))
' "$release/$zip" "$1" "$2"
}
forged=$files/forged
setup "the forged signatures" bash -c '
  osslsigncode extract-signature -in "$1/tokendisk.exe" -out "$3/exe.sig" >/dev/null &&
  osslsigncode extract-signature -in "$1/$6" -out "$3/msi.sig" >/dev/null &&
  "$4" "$5" carry "$3/exe.sig" "$7" signature "$3/exe-carrying.sig" &&
  "$4" "$5" carry "$3/msi.sig" "$7" signature "$3/msi-carrying.sig" &&
  "$4" "$5" add-certificate "$3/exe.sig" "$7" signature "$3/exe-certificate.sig" &&
  "$4" "$5" append-to-signature "$1/tokendisk.exe" "$7" "$3/appended.exe" &&
  cat "$1/tokendisk.exe" "$7" >"$3/trailing.exe"' - "$signed" "$release" "$forged" "$python" "$forge" "$msi" "$payload"
setup "carrying.exe" attach "$forged/exe-carrying.sig" "$plain_exe" "$forged/carrying.exe"
setup "carrying.msi" attach "$forged/msi-carrying.sig" "$release/$msi" "$forged/carrying.msi"
setup "certificate-inside.zip" eval 'attach "$forged/exe-certificate.sig" "$plain_exe" "$forged/certificate.exe" &&
  in_zip "$forged/certificate.exe" "$forged/certificate-inside.zip"' 
rm -f "$forged"/*.sig "$forged/certificate.exe"
# unpacks_the_attack FILE: ZIP tools find the attacker's files in FILE.
unpacks_the_attack() {
  rm -rf "$work/unpacked" && "$python" -m zipfile -e "$1" "$work/unpacked" &&
    same_file "$work/unpacked/tokendisk.exe" "$work/payload/tokendisk.exe"
}
for attack in carrying.exe carrying.msi appended.exe trailing.exe; do
  check "$attack, signed, carries a ZIP with the attacker's files" unpacks_the_attack "$forged/$attack"
done
# A program signed by a signer whom no root given knows.
setup "another signer" openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -subj "/CN=another signer" \
  -addext "extendedKeyUsage=codeSigning" -addext "basicConstraints=critical,CA:false" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem"
setup "a program signed by another signer" osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -h sha256 \
  -in "$plain_exe" -out "$files/another-signer.exe"
# Files named otherwise than what they are.
setup "the misnamed files" bash -c 'cp "$1/carrying.exe" "$2/program.zip" && cp "$1/carrying.msi" "$2/package.zip" &&
  cp "$3/$4" "$2/release.msi" && cp "$3/$4" "$2/release.EXE" && echo "Not a package." >"$2/notes.Msi"' - \
  "$forged" "$files/kinds" "$release" "$zip"
# A record's time past what a ZIP holds, paths that are not regular files (a
# FIFO, a folder, a symlink to /dev/zero), a record of 3 GB (sparse), a
# symlink whose record is the one beside it; another toolchain's record; none.
inputs=$files/inputs
setup "the odd paths" bash -c 'cp "$1/$2" "$3/late/" &&
  sed "s/^SOURCE_DATE_EPOCH: [0-9]*/SOURCE_DATE_EPOCH: 4354819200/" "$1/$4" >"$3/late/$4" &&
  mkfifo "$3/fifo.zip" && ln -s /dev/zero "$3/zero.zip" &&
  cp "$1/$2" "$3/huge/" && truncate -s 3G "$3/huge/$4" && ln -s "$1/$2" "$3/link/$2" &&
  sed "s/^package: cmake .*/package: cmake 3.99.0-1/" "$1/$4" >"$3/link/$4" &&
  cp "$1/$2" "$5/other-toolchain/" && sed "s/^package: cmake .*/package: cmake 3.99.0-1/" "$1/$4" >"$5/other-toolchain/$4" &&
  cp "$1/$2" "$5/no-record/"' - "$release" "$zip" "$inputs" "$record" "$files"
# A record just under 64 KB of 4,000 package lines, which no list names.
setup "the record of many packages" bash -c 'mkdir -p "$1" && cp "$2/$3" "$1/" && { cat "$2/$4";
  for n in $(seq 4000); do echo "package: $n 1"; done; } >"$1/$4" &&
  [ "$(stat -c %s "$1/$4")" -le 65536 ]' - "$files/many-packages" "$release" "$zip" "$record"
# The release made a day earlier, beside its own record, and the release
# package: each is rebuilt at its own time, though one cpack run of the
# package's time makes a ZIP with the same (no) signatures.
setup "the release made a day earlier" bash -c 'unset "${!TOKENDISK_SIGN_@}" && mkdir -p "$1" &&
  SOURCE_DATE_EPOCH=$(($3 - 86400)) cpack --config "$2/CPackConfig.cmake" -B "$1"' - "$files/a-day-earlier" "$build" "$epoch"
# Names that a terminal would take for commands or that would rewrite the
# line, a ZIP entry so named, and file names that start with a dash.
escape=$'\e[1A\e[2K\r\xe2\x80\xae\xe2\x80\xa8'
setup "the escape ZIP" "$python" "$forge" add-entries "$release/$zip" "$files/escape.zip" \
  "${escape}$zip: identical to what the sources give" 0 1
lined=line$'\n'"x.zip: $identical ($(inside unsigned))"$'\n'end.zip  # a line end would forge a verdict
setup "the named files" bash -c 'cp "$1/$2" "$3/-$2" && cp "$1/$2" "$3/${2^^}" && cp "$1/$2" "$3/$4" &&
  cp "$1/$5" "$3/"' - "$release" "$zip" "$files/dash" "$lined" "$record"
echo "This is not a release file." >"$files/notes.txt"
next_version=$(msiinfo export "$next_version_msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')
in_dash() { cd "$files/dash" && "$@"; }
started files in_dash bash "$verify" "${test_roots[@]}" -- "-$zip" "${zip^^}" "$lined" \
  "$files/another-signer.exe" "$forged"/* "$files"/kinds/* \
  "$inputs"/late/*.zip "$inputs"/{fifo,folder,zero}.zip "$inputs"/{huge,link}/*.zip \
  "$files"/{other-toolchain,no-record,many-packages,a-day-earlier}/*.zip "$release/$msi" "$files/escape.zip" "$files/notes.txt" "$next_version_msi"
check "the batch of files: every file gets its line, and the status is the worst, an error's" verifies files 2
carries="DIFFERS from what the sources give: its signature carries"
# certificate-inside.zip: its tokendisk.exe signed with a forged chain, the other programs unsigned.
forged_exe_only() {
  if [ "$1" = tokendisk.exe ]; then
    echo "$(signer_words "not verified: self-signed certificate"), $(stamp_words "$signed/tokendisk.exe" "$to_tsa")"
  else
    echo unsigned
  fi
}
dash=$files/dash
while IFS='|' read -r file line; do
  check "  ${file#"$work"/}: $line" verdict_is files "$file" "$line"
done <<EOF2
-$zip|$identical ($(inside unsigned))
${zip^^}|$identical ($(inside unsigned))
line\x0ax.zip: identical to what the sources give ($(inside unsigned))\x0aend.zip|$identical ($(inside unsigned))
$files/another-signer.exe|$unverified, NOT VERIFIED: the signer's chain: self-signed certificate (signed by /CN=another signer ($(short "$keys/cert.pem"); not verified: self-signed certificate), no time stamp)
$forged/carrying.exe|$carries an unknown attribute 1.3.6.1.4.1.55555.7 ($exe_signed)
$forged/carrying.msi|$carries an unknown attribute 1.3.6.1.4.1.55555.7 ($(signer_words "not verified: the digest that it signs is not this file's"), $(stamp_words "$signed/$msi" "not verified: osslsigncode verify did not check it"); $(inside unsigned))
$forged/certificate-inside.zip|DIFFERS from what the sources give: the signature of tokendisk.exe inside carries a certificate not on the signer's chain: /CN=tokendisk test signer ($(inside forged_exe_only))
$forged/trailing.exe|$carries $(stat -c %s "$payload") bytes after the certificate table ($(signer_words "not verified: osslsigncode verify fails it"), $(stamp_words "$signed/tokendisk.exe" "not verified: osslsigncode verify did not check it"))
$files/kinds/program.zip|named as a ZIP, but it is a Windows program
$files/kinds/package.zip|named as a ZIP, but it is a Windows Installer package
$files/kinds/release.msi|named as a Windows Installer package, but it is a ZIP
$files/kinds/release.EXE|named as a Windows program, but it is a ZIP
$files/kinds/notes.Msi|named as a Windows Installer package, but it is none of a ZIP, a Windows Installer package and a Windows program
$inputs/late/$zip|its build record's SOURCE_DATE_EPOCH 4354819200 is not a time from 1980 to 2107, which a ZIP holds
$inputs/fifo.zip|not a regular file
$inputs/folder.zip|not a regular file
$inputs/zero.zip|not a regular file
$inputs/huge/$zip|$identical ($(inside unsigned))
$inputs/link/$zip|$identical ($(inside unsigned))
$files/other-toolchain/$zip|$identical ($(inside unsigned))
$files/no-record/$zip|$identical ($(inside unsigned))
$files/many-packages/$zip|$identical ($(inside unsigned))
$files/a-day-earlier/$zip|$identical ($(inside unsigned))
$release/$msi|$identical (unsigned; $(inside unsigned))
$files/escape.zip|DIFFERS from what the sources give: \\x1b[1A\\x1b[2K\\x0d\\u202e\\u2028$zip: identical to what the sources give inside ($(inside unsigned))
$files/notes.txt|not a tokendisk release ZIP, Windows Installer package or tokendisk.exe: its name ends in none of .zip, .msi and .exe
$next_version_msi|version $next_version, but this checkout builds version $(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake"); check out the commit it was built from
EOF2
check "  appended.exe: bytes after the signature" has files "$forged/appended.exe: $carries "
check "  the record of 3 GB is not read" has files \
  "note: the build record ($record) beside it is more than 65536 bytes, and is not read; rebuilt at the time of this checkout's last commit"
check "  the record beside the symlink is read, and another toolchain named" has files \
  "cmake is $(dpkg-query -W -f='${Version}' cmake) here, 3.99.0-1 there"
check "  a file without its build record says that there was none" has files \
  "note: no build record ($record) beside it; rebuilt at the time of this checkout's last commit"
check "  the packages that no list names are not compared" lacks_match "$work/files.out" ": [0-9]+ is .* here, 1 there"
check "  nothing printed holds a control character or a character that could rewrite a line" \
  not bash -c 'tr -d "\n" <"$1" | LC_ALL=C grep -qaP "[\\x00-\\x1f\\x7f]|\\xe2\\x80[\\xa8\\xae\\x8b]"' - "$work/files.out"
check "  with no traceback" lacks "$work/files.out" Traceback
all_checked
