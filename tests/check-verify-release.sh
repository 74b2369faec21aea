#!/usr/bin/env bash
# Runs scripts/verify-release.sh on release files: the unsigned ones of the
# release test and the signed, time-stamped ones of the signing test must be
# identical to what the sources give, and say how they are signed; files built
# from sources with one line changed, a signed package changed by one byte
# after signing and a changed tokendisk.exe must not; nor must files forged
# without the signer's key: a signature that carries more than signing puts
# there (a certificate off the signer's chain, a signature value that does
# not verify, among others), ZIP bombs (on a small TMPDIR). Signatures by
# other signers, with a chain or an old-style counter-signature, verify. A
# file whose content is not what its name says, a file it does not know,
# another version, and a missing tool are errors.
#
#   check-verify-release.sh SOURCE_DIR BUILD_DIR RELEASE_DIR SIGNED_DIR NEXT_VERSION_MSI WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
source=$1 build=$2 release=$3 signed=$4 next_msi=$5 work=$6
verify=$source/scripts/verify-release.sh
zip=$(cd "$release" && ls *.zip) msi=$(cd "$release" && ls *.msi) record=$(cd "$release" && ls *-build-record.txt)
python=/usr/bin/python3 forge=$(cd "$(dirname "$0")" && pwd)/forge.py

rm -rf "$work" && mkdir -p "$work" || exit 2
# verifies NAME STATUS FILE...: verify-release.sh FILE... exits with STATUS;
# what it prints goes to WORK_DIR/NAME.out. $verify_with, when set, is the
# command that runs it.
verify_with=''
verifies() {
  local name=$1 expected=$2
  shift 2
  $verify_with bash "$verify" "$@" >"$work/$name.out" 2>&1
  local actual=$?
  [ "$actual" = "$expected" ] && return
  cat "$work/$name.out"
  printf '  expected status: %s\n  actual status:   %s\n' "$expected" "$actual"
  return 1
}
says() { grep -qxF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }
has() { grep -qF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }
matches() { grep -qxE -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }  # a line matches the regex

# How a file of the signing test is signed, in the verifier's words, from osslsigncode's.
signed_words() {
  local time
  time=$(osslsigncode verify -in "$1" 2>&1 | sed -n 's/^[[:space:]]*Timestamp time: //p' | head -n 1)
  echo "signed by /CN=tokendisk test signer, time-stamped $(date -u -d "$time" '+%Y-%m-%d %H:%M:%S UTC')" \
       "by /CN=tokendisk test time-stamp authority"
}
exe_signed=$(signed_words "$signed/tokendisk.exe") msi_signed=$(signed_words "$signed/$msi")

check "the unsigned and the signed, time-stamped release files verify" verifies released 0 \
  "$release/$zip" "$release/$msi" "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
while IFS='|' read -r file signatures; do
  check "  ${file#"${file%/*/*}"/}: identical ($signatures)" \
    says released "$file: identical to what the sources give ($signatures)"
done <<EOF
$release/$zip|tokendisk.exe inside: unsigned
$release/$msi|unsigned; tokendisk.exe inside: unsigned
$signed/$zip|tokendisk.exe inside: $exe_signed
$signed/$msi|$msi_signed; tokendisk.exe inside: $exe_signed
$signed/tokendisk.exe|$exe_signed
EOF
# The test's time stamps carry the time-stamp authority's certificate, not
# the root that issued it: the one certificate that nothing here can check.
unchecked="chain ends at /CN=tokendisk test time-stamp authority, issued by /CN=tokendisk test time-stamp root, which it does not carry"
check "  with a note on each time stamp's unchecked certificate" \
  equal "$(grep -c "^  note: \(tokendisk.exe inside: \)\{0,1\}its time stamp's $unchecked" "$work/released.out")" 4
check "  and none for the self-signed signer's own chain" not grep -q "the signature's chain ends" "$work/released.out"

# One line of the sources changed, built at the release's own time.
changed=$work/changed-sources
copy_sources "$source" "$changed" &&
  sed -i 's/VALUE "FileDescription", "/&Changed: /' "$changed/src/tokendisk.rc" &&
  grep -q 'Changed: ' "$changed/src/tokendisk.rc" || exit 2
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH: \([0-9]*\) .*/\1/p' "$release/$record")
SOURCE_DATE_EPOCH=$epoch build_release "$changed" >"$work/changed-sources.log" 2>&1 ||
  { echo "FAIL: build of the changed sources (see $work/changed-sources.log)"; exit 1; }
mkdir -p "$work/from-changed-sources" &&
  cp "$changed/build/mingw-x86/$zip" "$changed/build/mingw-x86/$msi" "$work/from-changed-sources/" || exit 2

# A signed package with one byte of a message changed, and a signed
# tokendisk.exe with one byte of its code changed.
mkdir -p "$work/tampered" && cp "$signed/$msi" "$signed/tokendisk.exe" "$work/tampered/" || exit 2
offset=$(grep -boa 'Uninstall it first' "$work/tampered/$msi" | head -n 1 | cut -d: -f1)
printf u | dd of="$work/tampered/$msi" bs=1 seek="$offset" conv=notrunc 2>/dev/null || exit 2
flip_byte "$work/tampered/tokendisk.exe" $((0x600)) || exit 2

check "files from changed sources and tampered files do not verify" verifies differ 1 \
  "$work/from-changed-sources/$zip" "$work/from-changed-sources/$msi" "$work/tampered/$msi" "$work/tampered/tokendisk.exe"
check "  the changed sources' ZIP: its tokendisk.exe differs" \
  says differ "$work/from-changed-sources/$zip: DIFFERS from what the sources give: tokendisk.exe inside (tokendisk.exe inside: unsigned)"
check "  the changed sources' package: its tokendisk.exe differs" \
  says differ "$work/from-changed-sources/$msi: DIFFERS from what the sources give: tokendisk.exe inside (unsigned; tokendisk.exe inside: unsigned)"
check "  the package changed after signing: the package itself differs" \
  says differ "$work/tampered/$msi: DIFFERS from what the sources give: the package itself, not the files inside ($msi_signed; tokendisk.exe inside: $exe_signed)"
check "  the changed tokendisk.exe differs" \
  says differ "$work/tampered/tokendisk.exe: DIFFERS from what the sources give ($exe_signed)"
check "  and diffoscope shows how the tokendisk.exe inside differs" has differ "├── tokendisk.exe"

# A build record whose toolchain is not this machine's.
mkdir -p "$work/other-toolchain" && cp "$release/$zip" "$work/other-toolchain/" &&
  sed 's/^package: cmake .*/package: cmake 3.99.0-1/' "$release/$record" >"$work/other-toolchain/$record" || exit 2
check "a build record of another toolchain: the file still verifies" verifies other-toolchain 0 "$work/other-toolchain/$zip"
check "  and the difference is named" \
  has other-toolchain "cmake is $(dpkg-query -W -f='${Version}' cmake) here, 3.99.0-1 there"

# The release's time: without a record, the last commit's; SOURCE_DATE_EPOCH wins over the record's.
mkdir -p "$work/no-record" && cp "$release/$zip" "$work/no-record/" || exit 2
check "a file without its build record verifies" verifies no-record 0 "$work/no-record/$zip"
check "  and says that there was none" \
  has no-record "note: no build record ($record) beside it; rebuilt at the time of this checkout's last commit"
other_epoch=$((epoch + 86400))
with_epoch() { SOURCE_DATE_EPOCH=$other_epoch verifies "$@"; }
check "SOURCE_DATE_EPOCH from the environment, another time than the record's: the file differs" \
  with_epoch epoch-override 1 "$release/$zip"
check "  and says that it overrode the record's" \
  has epoch-override "note: SOURCE_DATE_EPOCH=$other_epoch from the environment overrides the build record's $epoch"

# Build settings in the caller's environment, which would change the bytes.
flags=(CFLAGS=-fno-omit-frame-pointer CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DFROM_THE_ENVIRONMENT
  LDFLAGS=-Wl,--build-id RCFLAGS=-DFROM_THE_ENVIRONMENT)
env "${flags[@]}" cmake --preset mingw-x86 -S "$source" -B "$work/with-flags" -DBUILD_TESTING=OFF >"$work/with-flags.log" 2>&1 &&
  cmake --build "$work/with-flags" --target tokendisk >>"$work/with-flags.log" 2>&1 || exit 2
mkdir -p "$work/release-zip" && "$python" -m zipfile -e "$release/$zip" "$work/release-zip" || exit 2
check "the build settings of the environment change a build's tokendisk.exe" \
  not cmp "$work/with-flags/tokendisk.exe" "$work/release-zip/tokendisk.exe"
with_flags() { export "${flags[@]}" && verifies "$@"; }
check "with them set, the release files still verify" with_flags flags 0 "$release/$zip" "$signed/$msi"

# Files named otherwise than what they are, among them programs and packages
# that carry a ZIP inside their signature, which ZIP tools unpack (below).
forged=$work/forged
keys=$(mktemp -d)  # the other signers' keys, outside the build tree
trap 'rm -rf "$keys"' EXIT
payload=$work/payload
mkdir -p "$payload" "$forged/with-signed-exe" "$forged/with-blob-exe" "$forged/with-certificate-exe" || exit 2
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -subj "/CN=another signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null &&
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -subj "/CN=tokendisk test counter-signer" \
    -addext "extendedKeyUsage=timeStamping" -keyout "$keys/counter-key.pem" -out "$keys/counter-cert.pem" 2>/dev/null ||
  exit 2
# A signer whose certificate a CA issued; the CA's, and another CA's of the same name.
for ca in ca other-ca; do
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -subj "/CN=tokendisk test CA" \
    -addext "basicConstraints=critical,CA:true" -keyout "$keys/$ca-key.pem" -out "$keys/$ca-cert.pem" 2>/dev/null || exit 2
done
printf 'extendedKeyUsage=codeSigning\n' >"$keys/signer.ext" &&
  openssl req -newkey rsa:2048 -noenc -subj "/CN=tokendisk test issued signer" -keyout "$keys/issued-key.pem" \
    -out "$keys/issued.csr" 2>/dev/null &&
  openssl x509 -req -in "$keys/issued.csr" -CA "$keys/ca-cert.pem" -CAkey "$keys/ca-key.pem" -set_serial 3 -days 2 \
    -extfile "$keys/signer.ext" -out "$keys/issued-cert.pem" 2>/dev/null &&
  cat "$keys/issued-cert.pem" "$keys/ca-cert.pem" >"$keys/chain.pem" &&
  cat "$keys/issued-cert.pem" "$keys/other-ca-cert.pem" >"$keys/other-chain.pem" || exit 2
# Signers with an ECDSA key, which it checks, and a DSA key, which it does not.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -sha256 -days 2 -noenc -subj "/CN=tokendisk test ECDSA signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$keys/ecdsa-key.pem" -out "$keys/ecdsa-cert.pem" 2>/dev/null &&
  openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out "$keys/dsa-parameters.pem" 2>/dev/null &&
  openssl req -x509 -newkey dsa:"$keys/dsa-parameters.pem" -sha256 -days 2 -noenc -subj "/CN=tokendisk test DSA signer" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$keys/dsa-key.pem" -out "$keys/dsa-cert.pem" 2>/dev/null || exit 2
another_signer=(-certs "$keys/cert.pem" -key "$keys/key.pem" -h sha256)
echo "the attacker's program" >"$payload/tokendisk.exe" &&
  echo "the attacker's README" >"$payload/tokendisk-README.md" &&
  (cd "$payload" && "$python" -m zipfile -c "$payload.zip" tokendisk.exe tokendisk-README.md) || exit 2
plain_exe=$work/release-zip/tokendisk.exe
osslsigncode extract-signature -in "$signed/tokendisk.exe" -out "$forged/exe.sig" >/dev/null &&
  osslsigncode extract-signature -in "$signed/$msi" -out "$forged/msi.sig" >/dev/null || exit 2
# attach SIG FILE OUT: FILE with the signature SIG (osslsigncode's exit status
# says whether it verifies, and a forged one need not).
attach() { rm -f "$3"; osslsigncode attach-signature -sigin "$1" -in "$2" -out "$3" >/dev/null 2>&1; [ -f "$3" ]; }
# package_with DIR: the release files, made in DIR with DIR/tokendisk.exe.sig
# attached to their tokendisk.exe.
package_with() {
  env -u SOURCE_DATE_EPOCH TOKENDISK_ATTACH_SIGNATURES="$1" \
    cpack --config "$build/CPackConfig.cmake" -B "$1" >"$1.log" 2>&1
}
cp "$forged/exe.sig" "$forged/with-signed-exe/tokendisk.exe.sig" && package_with "$forged/with-signed-exe" &&
  "$python" "$forge" carry "$forged/exe.sig" "$payload.zip" signature "$forged/exe-carrying.sig" &&
  attach "$forged/exe-carrying.sig" "$plain_exe" "$forged/carrying.exe" &&
  "$python" "$forge" carry "$forged/msi.sig" "$payload.zip" signature "$forged/msi-carrying.sig" &&
  attach "$forged/msi-carrying.sig" "$forged/with-signed-exe/$msi" "$forged/carrying.msi" &&
  "$python" "$forge" append-to-signature "$signed/tokendisk.exe" "$payload.zip" "$forged/appended.exe" || exit 2
# unpacks_the_attack FILE: ZIP tools find the attacker's files in FILE.
unpacks_the_attack() {
  rm -rf "$work/unpacked" && "$python" -m zipfile -e "$1" "$work/unpacked" &&
    same_file "$work/unpacked/tokendisk.exe" "$payload/tokendisk.exe" &&
    same_file "$work/unpacked/tokendisk-README.md" "$payload/tokendisk-README.md"
}
for attack in carrying.exe carrying.msi appended.exe; do
  check "$attack, signed, carries a ZIP with the attacker's files" unpacks_the_attack "$forged/$attack"
done

mkdir -p "$work/kinds" && cp "$forged/carrying.exe" "$work/kinds/program.zip" &&
  cp "$forged/carrying.msi" "$work/kinds/package.zip" && cp "$release/$zip" "$work/kinds/release.msi" &&
  cp "$release/$zip" "$work/kinds/release.EXE" && echo "Not a package." >"$work/kinds/notes.Msi" || exit 2
check "files whose content is not what their names say are errors" verifies kinds 2 "$work"/kinds/*
while IFS='|' read -r name line; do
  check "  $name: $line" says kinds "$work/kinds/$name: $line"
done <<EOF
program.zip|named as a ZIP, but it is a Windows program
package.zip|named as a ZIP, but it is a Windows Installer package
release.msi|named as a Windows Installer package, but it is a ZIP
release.EXE|named as a Windows program, but it is a ZIP
notes.Msi|named as a Windows Installer package, but it is none of a ZIP, a Windows Installer package and a Windows program
EOF

# Signatures changed without the signer's key (unauthenticated data added, a
# ZIP carried in an attribute, a certificate, a signature value, a signed
# attribute or a part that no signature covers, in the signature, its time
# stamp or its counter-signature; the time stamp stripped, which is accepted),
# or with another signer's: nested in, an old-style counter-signature in
# place of the time stamp, or signing a package with MsiDigitalSignatureEx,
# which are accepted.
"$python" "$forge" strip-time-stamp "$forged/exe.sig" "$forged/stripped.sig" &&
  attach "$forged/stripped.sig" "$plain_exe" "$forged/stripped.exe" &&
  "$python" "$forge" counter-sign "$forged/exe.sig" "2020-01-02 03:04:05" "$keys/counter-key.pem" \
    "$keys/counter-cert.pem" "$forged/counter-signed.sig" &&
  attach "$forged/counter-signed.sig" "$plain_exe" "$forged/counter-signed.exe" &&
  osslsigncode add -addUnauthenticatedBlob -in "$signed/tokendisk.exe" -out "$forged/blob.exe" >/dev/null &&
  osslsigncode add -addUnauthenticatedBlob -in "$signed/$msi" -out "$forged/blob.msi" >/dev/null &&
  osslsigncode extract-signature -in "$forged/blob.exe" -out "$forged/with-blob-exe/tokendisk.exe.sig" >/dev/null &&
  package_with "$forged/with-blob-exe" && cp "$forged/with-blob-exe/$zip" "$forged/blob-inside.zip" &&
  osslsigncode sign "${another_signer[@]}" -nest -in "$signed/tokendisk.exe" -out "$forged/nested.exe" >/dev/null &&
  osslsigncode sign "${another_signer[@]}" -nest -in "$signed/$msi" -out "$forged/nested.msi" >/dev/null &&
  osslsigncode sign "${another_signer[@]}" -add-msi-dse -in "$forged/with-signed-exe/$msi" -out "$forged/dse.msi" >/dev/null &&
  osslsigncode sign -certs "$keys/chain.pem" -key "$keys/issued-key.pem" -h sha256 -in "$plain_exe" \
    -out "$forged/chain.exe" >/dev/null &&
  osslsigncode sign -certs "$keys/other-chain.pem" -key "$keys/issued-key.pem" -h sha256 -in "$plain_exe" \
    -out "$forged/other-ca.exe" >/dev/null &&
  osslsigncode sign -certs "$keys/ecdsa-cert.pem" -key "$keys/ecdsa-key.pem" -h sha256 -in "$plain_exe" -out "$forged/ecdsa.exe" >/dev/null &&
  osslsigncode sign -certs "$keys/dsa-cert.pem" -key "$keys/dsa-key.pem" -h sha256 -in "$plain_exe" -out "$forged/dsa.exe" >/dev/null &&
  cat "$signed/tokendisk.exe" "$payload.zip" >"$forged/trailing.exe" &&
  "$python" "$forge" add-certificate "$forged/exe.sig" "$payload.zip" signature \
    "$forged/with-certificate-exe/tokendisk.exe.sig" &&
  package_with "$forged/with-certificate-exe" && cp "$forged/with-certificate-exe/$zip" "$forged/certificate-inside.zip" &&
  "$python" "$forge" add-certificate "$forged/msi.sig" "$payload.zip" signature "$forged/msi-certificate.sig" &&
  attach "$forged/msi-certificate.sig" "$forged/with-signed-exe/$msi" "$forged/certificate.msi" || exit 2
check "certificate.msi, signed, carries a ZIP with the attacker's files" unpacks_the_attack "$forged/certificate.msi"
# NAME: the plain tokendisk.exe with SIG (exe.sig if not given) changed by
# forge.py COMMAND to carry the attacker's ZIP at WHERE.
while read -r name command where sig; do
  "$python" "$forge" "$command" "$forged/${sig:-exe.sig}" "$payload.zip" "$where" "$forged/$name.sig" &&
    attach "$forged/$name.sig" "$plain_exe" "$forged/$name" || exit 2
  check "$name, signed, carries a ZIP with the attacker's files" unpacks_the_attack "$forged/$name"
done <<EOF
certificate.exe                    add-certificate      signature
time-stamp-certificate.exe         add-certificate      time-stamp
signer-certificate.exe             change-certificate   signature
time-stamp-carrying.exe            carry                time-stamp
counter-signature-carrying.exe     carry                counter-signature   counter-signed.sig
longer-signature.exe               lengthen-signature   signature
longer-time-stamp.exe              lengthen-signature   time-stamp
longer-counter-signature.exe       lengthen-signature   counter-signature   counter-signed.sig
signed-attribute.exe               add-signed-attribute signature
time-stamp-signed-attribute.exe    add-signed-attribute time-stamp
digest-parameters.exe              add-unsigned-part    digest-algorithm
signature-parameters.exe           add-unsigned-part    signature-algorithm
digest-algorithms.exe              add-unsigned-part    digest-algorithms
version.exe                        add-unsigned-part    version
EOF
has_stream() { msiinfo streams "$1" | grep -qxF -- "$2"; }
check "the package signed with -add-msi-dse has MsiDigitalSignatureEx" \
  has_stream "$forged/dse.msi" $'\x05MsiDigitalSignatureEx'
blob_oid=1.3.6.1.4.1.42921.1.2.1 carried_oid=1.3.6.1.4.1.55555.7  # osslsigncode's, and forge.py's
counter_signed="time-stamped 2020-01-02 03:04:05 UTC by /CN=tokendisk test counter-signer"
check "signatures changed after signing do not verify" verifies signatures 1 "$forged"/*.exe "$forged"/*.msi "$forged"/*.zip
while IFS='|' read -r name line; do
  check "  $name: $line" says signatures "$forged/$name: $line"
done <<EOF
stripped.exe|identical to what the sources give (signed by /CN=tokendisk test signer, no time stamp)
counter-signed.exe|identical to what the sources give (signed by /CN=tokendisk test signer, $counter_signed)
dse.msi|identical to what the sources give (signed by /CN=another signer, no time stamp; tokendisk.exe inside: $exe_signed)
chain.exe|identical to what the sources give (signed by /CN=tokendisk test issued signer, no time stamp)
other-ca.exe|DIFFERS from what the sources give: its signature carries a certificate not on the signer's chain: /CN=tokendisk test CA (signed by /CN=tokendisk test issued signer, no time stamp)
ecdsa.exe|identical to what the sources give (signed by /CN=tokendisk test ECDSA signer, no time stamp)
dsa.exe|DIFFERS from what the sources give: its signature carries a signature algorithm that it cannot check: 2.16.840.1.101.3.4.3.2, a certificate whose signature it cannot check: /CN=tokendisk test DSA signer (signed by /CN=tokendisk test DSA signer, no time stamp)
blob.exe|DIFFERS from what the sources give: its signature carries an unknown attribute $blob_oid ($exe_signed)
blob.msi|DIFFERS from what the sources give: its signature carries an unknown attribute $blob_oid ($msi_signed; tokendisk.exe inside: $exe_signed)
blob-inside.zip|DIFFERS from what the sources give: the signature of tokendisk.exe inside carries an unknown attribute $blob_oid (tokendisk.exe inside: $exe_signed)
carrying.exe|DIFFERS from what the sources give: its signature carries an unknown attribute $carried_oid ($exe_signed)
carrying.msi|DIFFERS from what the sources give: its signature carries an unknown attribute $carried_oid ($msi_signed; tokendisk.exe inside: $exe_signed)
nested.exe|DIFFERS from what the sources give: its signature carries a nested signature by /CN=another signer ($exe_signed)
nested.msi|DIFFERS from what the sources give: its signature carries a nested signature by /CN=another signer ($msi_signed; tokendisk.exe inside: $exe_signed)
trailing.exe|DIFFERS from what the sources give: its signature carries $(stat -c %s "$payload.zip") bytes after the certificate table ($exe_signed)
certificate.exe|DIFFERS from what the sources give: its signature carries a certificate not on the signer's chain: /CN=tokendisk test signer ($exe_signed)
certificate.msi|DIFFERS from what the sources give: its signature carries a certificate not on the signer's chain: /CN=tokendisk test signer ($msi_signed; tokendisk.exe inside: $exe_signed)
certificate-inside.zip|DIFFERS from what the sources give: the signature of tokendisk.exe inside carries a certificate not on the signer's chain: /CN=tokendisk test signer (tokendisk.exe inside: $exe_signed)
signer-certificate.exe|DIFFERS from what the sources give: its signature carries a certificate whose signature does not verify: /CN=tokendisk test signer ($exe_signed)
time-stamp-certificate.exe|DIFFERS from what the sources give: its signature carries a time stamp with a certificate not on the signer's chain: /CN=tokendisk test time-stamp authority ($exe_signed)
time-stamp-carrying.exe|DIFFERS from what the sources give: its signature carries a time stamp with unauthenticated attributes ($exe_signed)
counter-signature-carrying.exe|DIFFERS from what the sources give: its signature carries a counter-signature with unauthenticated attributes (signed by /CN=tokendisk test signer, $counter_signed)
longer-signature.exe|DIFFERS from what the sources give: its signature carries a signature value that does not verify, a time stamp of another signature ($exe_signed)
longer-time-stamp.exe|DIFFERS from what the sources give: its signature carries a time stamp with a signature value that does not verify ($exe_signed)
longer-counter-signature.exe|DIFFERS from what the sources give: its signature carries a counter-signature with a signature value that does not verify (signed by /CN=tokendisk test signer, $counter_signed)
signed-attribute.exe|DIFFERS from what the sources give: its signature carries a signature value that does not verify ($exe_signed)
time-stamp-signed-attribute.exe|DIFFERS from what the sources give: its signature carries a time stamp with a signature value that does not verify ($exe_signed)
digest-parameters.exe|DIFFERS from what the sources give: its signature carries digest algorithms other than its signer's, parameters in its digest algorithm ($exe_signed)
signature-parameters.exe|DIFFERS from what the sources give: its signature carries parameters in its signature algorithm ($exe_signed)
digest-algorithms.exe|DIFFERS from what the sources give: its signature carries digest algorithms other than its signer's ($exe_signed)
version.exe|DIFFERS from what the sources give: its signature carries a version number that signing does not make ($exe_signed)
EOF
check "  appended.exe: its signature carries bytes after the signature" \
  has signatures "$forged/appended.exe: DIFFERS from what the sources give: its signature carries "
check "  appended.exe: bytes after the signature" has signatures " bytes after the signature ($exe_signed)"

# ZIP bombs and oversized files, on a TMPDIR of 32 MiB: a small tmpfs of its
# own where a mount namespace can be had (as root), else a folder where no
# file may grow past 32 MiB.
mkdir -p "$work/bombs" "$work/small-tmp" || exit 2
"$python" "$forge" add-entries "$release/$zip" "$work/bombs/filler.zip" filler $((192 << 20)) 1 &&
  "$python" "$forge" add-entries "$release/$zip" "$work/bombs/program.zip" tokendisk.exe $((192 << 20)) 1 &&
  "$python" "$forge" add-entries "$release/$zip" "$work/bombs/entries.zip" empty 0 100 &&
  cp "$release/$zip" "$work/bombs/large.zip" && truncate -s 2M "$work/bombs/large.zip" &&
  cp "$release/$msi" "$work/bombs/large.msi" && truncate -s 2M "$work/bombs/large.msi" || exit 2
if [ "$(id -u)" -eq 0 ] && unshare -m mount -t tmpfs -o size=1m tokendisk-small-tmp "$work/small-tmp" 2>/dev/null; then
  small_tmp="a tmpfs of 32 MiB"
  on_small_tmp() {
    unshare -m bash -c 'mount -t tmpfs -o size=32m tokendisk-small-tmp "$0" && TMPDIR=$0 exec "$@"' "$work/small-tmp" "$@"
  }
else
  small_tmp="a folder where files stop at 32 MiB"
  on_small_tmp() { (ulimit -f 32768 && TMPDIR=$work/small-tmp exec "$@"); }
fi
bounded() { verify_with=on_small_tmp verifies "$@"; }
check "ZIP bombs and oversized files on $small_tmp differ" bounded bombs 1 "$work"/bombs/*
while IFS='|' read -r name line; do
  check "  $name: $line ...; the limit is 4 times what the rebuilt release holds" \
    matches bombs "$work/bombs/$name: DIFFERS from what the sources give: $line [0-9]+( bytes| entries)?; the limit is 4 times what the rebuilt release holds( \(.*\))?"
done <<EOF
filler.zip|it unpacks to more than
program.zip|it unpacks to more than
entries.zip|it holds more than
large.zip|it is 2097152 bytes, more than
large.msi|it is 2097152 bytes, more than
EOF
check "  with no traceback and no full disk" not grep -E 'Traceback|No space|File size limit' "$work/bombs.out"

# Names that a terminal would take for commands, and file names that start with a dash.
escape=$'\e[1A\e[2K\r'
"$python" "$forge" add-entries "$release/$zip" "$work/escape.zip" "${escape}$zip: identical to what the sources give" 0 1 || exit 2
check "a ZIP with an escape sequence in a name differs" verifies escape 1 "$work/escape.zip"
check "  and the name is shown escaped" says escape \
  "$work/escape.zip: DIFFERS from what the sources give: \\x1b[1A\\x1b[2K\\x0d$zip: identical to what the sources give inside (tokendisk.exe inside: unsigned)"
check "  and nothing printed holds a control character" \
  not bash -c 'tr -d "\n\t" <"$1" | LC_ALL=C grep -q "[[:cntrl:]]"' - "$work/escape.out"
mkdir -p "$work/dash" && cp "$release/$zip" "$work/dash/-$zip" && cp "$release/$zip" "$work/dash/${zip^^}" &&
  cp "$release/$record" "$work/dash/" || exit 2
in_dash() { cd "$work/dash" && verifies "$@"; }
check "a file name that starts with a dash, and one in capitals, verify" in_dash dash 0 "-$zip" "${zip^^}"
for name in "-$zip" "${zip^^}"; do
  check "  $name: identical" says dash "$name: identical to what the sources give (tokendisk.exe inside: unsigned)"
done

echo "This is not a release file." >"$work/notes.txt"
check "a file it does not know is an error" verifies unknown 2 "$work/notes.txt"
check "  that says so" has unknown "$work/notes.txt: not a tokendisk release ZIP, Windows Installer package or tokendisk.exe"
next_version=$(msiinfo export "$next_msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')
check "a package of another version is an error" verifies other-version 2 "$next_msi"
check "  that names both versions" has other-version "version $next_version, but this checkout builds version"

# PATH without diffoscope: every other command of /usr/bin.
mkdir -p "$work/bin-without-diffoscope" || exit 2
for command in /usr/bin/*; do
  [ "${command##*/}" = diffoscope ] || ln -s "$command" "$work/bin-without-diffoscope/"
done
without_diffoscope() { PATH=$work/bin-without-diffoscope verifies "$@"; }
check "a missing tool is an error" without_diffoscope missing-tool 2 "$release/$zip"
check "  that names its package" has missing-tool "diffoscope-minimal"
checks_passed
