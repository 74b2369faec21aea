#!/usr/bin/env bash
# Runs scripts/verify-release.sh on release files: the unsigned ones of the
# release test and the signed, time-stamped ones of the signing test must be
# identical to what the sources give, and say how they are signed: verified to
# the test's roots when given them, not verified without them; files built
# from sources with one line changed, a signed package changed by one byte
# after signing and a changed tokendisk.exe must not; nor must files forged
# without the signer's key: a signature that carries more than signing puts
# there (a certificate off the signer's chain, a signature value that does
# not verify, among others), ZIP bombs (on a small TMPDIR). Signatures by
# other signers, with a chain or an old-style counter-signature, verify. A
# file whose content is not what its name says, a file it does not know,
# another version, and a missing tool are errors; each file gets its line.
# Time stamps of an attacker's own time-stamp authority are not verified;
# names that would rewrite the line are escaped; a signal leaves nothing.
# The verifier's runs go side by side, a few at a time.
#
#   check-verify-release.sh SOURCE_DIR BUILD_DIR RELEASE_DIR SIGNED_DIR NEXT_VERSION_MSI WORK_DIR SIGNER_DIR TSA_ROOT
set -u
source "$(dirname "$0")/checks.sh"
source=$1 build=$2 release=$3 signed=$4 next_msi=$5 work=$6 signer=$7 tsa_root=$8
verify=$source/scripts/verify-release.sh
zip=$(cd "$release" && ls *.zip) msi=$(cd "$release" && ls *.msi) record=$(cd "$release" && ls *-build-record.txt)
python=/usr/bin/python3 forge=$(cd "$(dirname "$0")" && pwd)/forge.py

rm -rf "$work" && mkdir -p "$work" || exit 2
# started NAME COMMAND...: runs COMMAND in the background, no more than
# $side_by_side at a time; what it prints goes to WORK_DIR/NAME.out, its exit
# status to WORK_DIR/NAME.status. verifies NAME STATUS waits for it and checks
# that it exited with STATUS.
side_by_side=4
started() {
  local name=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$side_by_side" ]; do wait -n; done
  rm -f "$work/$name.status"
  ("$@" >"$work/$name.out" 2>&1; echo $? >"$work/$name.status-"; mv "$work/$name.status-" "$work/$name.status") &
}
verify() { bash "$verify" "$@"; }
# finished NAME: waits for the run NAME, and exits with its status; the run
# counts as checked.
finished() {
  while [ ! -f "$work/$1.status" ]; do sleep 0.2; done
  touch "$work/$1.checked"
  return "$(<"$work/$1.status")"
}
verifies() {
  local name=$1 expected=$2 actual
  finished "$name"
  actual=$?
  [ "$actual" = "$expected" ] && return
  cat "$work/$name.out"
  printf '  expected status: %s\n  actual status:   %s\n' "$expected" "$actual"
  return 1
}
says() { grep -qxF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }
has() { grep -qF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }
matches() { grep -qxE -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }  # a line matches the regex
# The checks of a run come after every run has started: later NAME defers the
# function checks_NAME to the end.
deferred=()
later() { deferred+=("checks_$1"); }

# A certificate's SHA-256 fingerprint as openssl prints it, and its first 8 bytes.
fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^.*=//'; }
short() { echo "certificate SHA-256 $(fingerprint "$1" | cut -c 1-23)..."; }
# How a file of the signing test is signed, in the verifier's words: the
# signer's with TRUST, and the time stamp's of FILE (its time from
# osslsigncode's words) with TRUST.
signer_words() { echo "signed by /CN=tokendisk test signer ($(short "${2:-$signer/cert.pem}"); $1)"; }
stamp_words() {
  local time
  time=$(osslsigncode verify -in "$1" 2>&1 | sed -n 's/^[[:space:]]*Timestamp time: //p' | head -n 1)
  echo "time-stamped $(date -u -d "$time" '+%Y-%m-%d %H:%M:%S UTC') by /CN=tokendisk test time-stamp authority ($2)"
}
to_signer="verified to /CN=tokendisk test signer" to_tsa_root="verified to /CN=tokendisk test time-stamp root"
self_signed="not verified: self-signed certificate" no_issuer="not verified: unable to get local issuer certificate"
exe_signed="$(signer_words "$to_signer"), $(stamp_words "$signed/tokendisk.exe" "$to_tsa_root")"
msi_signed="$(signer_words "$to_signer"), $(stamp_words "$signed/$msi" "$to_tsa_root")"
exe_untrusted="$(signer_words "$self_signed"), $(stamp_words "$signed/tokendisk.exe" "$no_issuer")"
msi_untrusted="$(signer_words "$self_signed"), $(stamp_words "$signed/$msi" "$no_issuer")"
test_roots=(--ca "$signer/cert.pem" --tsa-ca "$tsa_root")

started released verify "${test_roots[@]}" "$release/$zip" "$release/$msi" "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
started untrusted verify -- "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
started bad-roots verify --ca "$work/no-such-roots.pem" -- "$release/$zip"
echo "not a certificate" >"$work/not-roots.pem"
started not-roots verify --tsa-ca "$work/not-roots.pem" -- "$release/$zip"

# A signal while cpack packages the rebuilt package: the verifier ends by
# it, with no process of its own left (a cpack left running made the work
# folder again after the verifier removed it), and no work folder.
# interrupted SIGNAL: so, in a TMPDIR of its own.
interrupted() {
  local tmp=$work/signal-$1 pid status tries command_line process
  mkdir -p "$tmp" || return 2
  TMPDIR=$tmp env --default-signal=INT bash "$verify" "$release/$msi" >"$tmp.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 1200; tries++)); do
    compgen -G "$tmp/tokendisk-verify-*/1/rebuilt/_CPack_Packages/*/*/$msi" >/dev/null && break
    sleep 0.05
  done
  kill -s "$1" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  for process in /proc/[0-9]*; do
    command_line=$(tr '\0' ' ' 2>/dev/null <"$process/cmdline")
    [[ $command_line != *"$tmp/"* ]] || { echo "still running: $command_line"; return 1; }
  done
  sleep 3  # longer than the rest of a packaging
  equal "$status" $((128 + $(kill -l "$1"))) || return 1
  [ -z "$(ls -A "$tmp")" ] || { echo "left in TMPDIR: $(ls -A "$tmp")"; return 1; }
}
for signal in TERM INT HUP; do
  started signal-$signal interrupted "$signal"
done
checks_signals() {
  for signal in TERM INT HUP; do
    check "SIG$signal during the rebuild: it ends by the signal and leaves nothing" verifies signal-$signal 0
  done
}
later signals

check "the unsigned and the signed, time-stamped release files verify, to the test's roots" verifies released 0
while IFS='|' read -r run file signatures; do
  check "  ${file#"${file%/*/*}"/}: identical ($signatures)" \
    says "$run" "$file: identical to what the sources give ($signatures)"
done <<EOF
released|$release/$zip|tokendisk.exe inside: unsigned
released|$release/$msi|unsigned; tokendisk.exe inside: unsigned
released|$signed/$zip|tokendisk.exe inside: $exe_signed
released|$signed/$msi|$msi_signed; tokendisk.exe inside: $exe_signed
released|$signed/tokendisk.exe|$exe_signed
untrusted|$signed/$zip|tokendisk.exe inside: $exe_untrusted
untrusted|$signed/$msi|$msi_untrusted; tokendisk.exe inside: $exe_untrusted
untrusted|$signed/tokendisk.exe|$exe_untrusted
EOF
check "  with the signer's full fingerprint" \
  says released "  note: the signer's certificate, /CN=tokendisk test signer, has the SHA-256 fingerprint $(fingerprint "$signer/cert.pem")"
check "without the test's roots, the signed files are identical but not verified" verifies untrusted 0
# The test's time stamps carry the time-stamp authority's certificate, not
# the root that issued it: the one certificate that only the roots can check.
unchecked="chain ends at /CN=tokendisk test time-stamp authority, issued by /CN=tokendisk test time-stamp root, which it does not carry"
check "  with a note on each time stamp's unchecked certificate" \
  equal "$(grep -c "^  note: \(tokendisk.exe inside: \)\{0,1\}its time stamp's $unchecked" "$work/untrusted.out")" 4
check "  and none for the self-signed signer's own chain" not grep -q "the signature's chain ends" "$work/untrusted.out"
check "  and none where the roots verify the chain" not grep -q "chain ends" "$work/released.out"
while IFS='|' read -r run line; do
  check "roots that cannot be used are an error: $line" verifies "$run" 2
  check "  that says so" has "$run" "$line"
done <<EOF
bad-roots|--ca: $work/no-such-roots.pem is not a file that it can read
not-roots|$work/not-roots.pem holds no certificate to verify a chain to
EOF
# One line of the sources changed, built at the release's own time.
changed=$work/changed-sources
copy_sources "$source" "$changed" &&
  sed -i 's/VALUE "FileDescription", "/&Changed: /' "$changed/src/tokendisk.rc" &&
  grep -q 'Changed: ' "$changed/src/tokendisk.rc" || exit 2
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH: \([0-9]*\) .*/\1/p' "$release/$record")
started changed-sources build_release "$changed" SOURCE_DATE_EPOCH="$epoch"


# A build record whose toolchain is not this machine's.
mkdir -p "$work/other-toolchain" && cp "$release/$zip" "$work/other-toolchain/" &&
  sed 's/^package: cmake .*/package: cmake 3.99.0-1/' "$release/$record" >"$work/other-toolchain/$record" || exit 2
started other-toolchain verify "$work/other-toolchain/$zip"
checks_other-toolchain() {
  check "a build record of another toolchain: the file still verifies" verifies other-toolchain 0
  check "  and the difference is named" \
    has other-toolchain "cmake is $(dpkg-query -W -f='${Version}' cmake) here, 3.99.0-1 there"
}
later other-toolchain

# The release's time: without a record, the last commit's; SOURCE_DATE_EPOCH wins over the record's.
mkdir -p "$work/no-record" && cp "$release/$zip" "$work/no-record/" || exit 2
started no-record verify "$work/no-record/$zip"
other_epoch=$((epoch + 86400))
started epoch-override env SOURCE_DATE_EPOCH=$other_epoch bash "$verify" "$release/$zip"
checks_epochs() {
  check "a file without its build record verifies" verifies no-record 0
  check "  and says that there was none" \
    has no-record "note: no build record ($record) beside it; rebuilt at the time of this checkout's last commit"
  check "SOURCE_DATE_EPOCH from the environment, another time than the record's: the file differs" \
    verifies epoch-override 1
  check "  and says that it overrode the record's" \
    has epoch-override "note: SOURCE_DATE_EPOCH=$other_epoch from the environment overrides the build record's $epoch"
}
later epochs

# Build settings in the caller's environment, which would change the bytes.
flags=(CFLAGS=-fno-omit-frame-pointer CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DFROM_THE_ENVIRONMENT
  LDFLAGS=-Wl,--build-id RCFLAGS=-DFROM_THE_ENVIRONMENT)
build_with_flags() {
  env "${flags[@]}" cmake --preset mingw-x86 -S "$source" -B "$work/with-flags" -DBUILD_TESTING=OFF &&
    cmake --build "$work/with-flags" --target tokendisk
}
started with-flags build_with_flags
started flags env "${flags[@]}" bash "$verify" "$release/$zip" "$signed/$msi"
change_the_build() { finished with-flags && not cmp "$work/with-flags/tokendisk.exe" "$work/release-zip/tokendisk.exe"; }
checks_flags() {
  check "the build settings of the environment change a build's tokendisk.exe" change_the_build
  check "with them set, the release files still verify" verifies flags 0
}
later flags
mkdir -p "$work/release-zip" && "$python" -m zipfile -e "$release/$zip" "$work/release-zip" || exit 2

# One file's error or difference stops none of the others, each gets its
# line, and the status is the worst: a record's time past what a ZIP holds,
# paths that are not regular files (a FIFO, a folder, a symlink to
# /dev/zero), a record of 3 GB (sparse), a symlink whose record is the one
# beside it, and at the end the honest release.
inputs=$work/inputs
mkdir -p "$inputs/late" "$inputs/folder.zip" "$inputs/huge" "$inputs/link" && cp "$release/$zip" "$inputs/late/" &&
  sed 's/^SOURCE_DATE_EPOCH: [0-9]*/SOURCE_DATE_EPOCH: 4354819200/' "$release/$record" >"$inputs/late/$record" &&
  mkfifo "$inputs/fifo.zip" && ln -s /dev/zero "$inputs/zero.zip" &&
  cp "$release/$zip" "$inputs/huge/" && truncate -s 3G "$inputs/huge/$record" &&
  ln -s "$release/$zip" "$inputs/link/$zip" &&
  sed 's/^package: cmake .*/package: cmake 3.99.0-1/' "$release/$record" >"$inputs/link/$record" || exit 2
started inputs verify "$inputs/late/$zip" "$inputs/fifo.zip" "$inputs/folder.zip" "$inputs/zero.zip" \
  "$inputs/huge/$zip" "$inputs/link/$zip" "$release/$zip"
checks_inputs() {
  check "files that cannot be checked are errors, and every other file is checked" verifies inputs 2
  while IFS='|' read -r file line; do
    check "  ${file#"$work"/}: $line" says inputs "$file: $line"
  done <<EOF
$inputs/late/$zip|its build record's SOURCE_DATE_EPOCH 4354819200 is not a time from 1980 to 2107, which a ZIP holds
$inputs/fifo.zip|not a regular file
$inputs/folder.zip|not a regular file
$inputs/zero.zip|not a regular file
$inputs/huge/$zip|identical to what the sources give (tokendisk.exe inside: unsigned)
$inputs/link/$zip|identical to what the sources give (tokendisk.exe inside: unsigned)
$release/$zip|identical to what the sources give (tokendisk.exe inside: unsigned)
EOF
  check "  the record of 3 GB is not read" has inputs \
    "note: the build record ($record) beside it is more than 65536 bytes, and is not read; rebuilt at the time of this checkout's last commit"
  check "  the record beside the symlink is read" has inputs "here, 3.99.0-1 there"
  check "  with no traceback" not grep -q Traceback "$work/inputs.out"
}
later inputs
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
# Signers named with characters that would rewrite the verdict's line
# (bidi override, line separator, zero-width space, a C1 control, private-use
# and unassigned code points, and the characters its words are built with),
# and with one newer than Unicode 3.2.
rewriting=$(printf 'tokendisk \u202eevil\u2028signer\u200b\xc2\x85\ue000\u0378 (x; verified to y)')
rupee=$(printf 'Acme \u20b9 Payments Ltd')
for name in rewriting rupee; do
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -utf8 -subj "/CN=${!name}" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$keys/$name-key.pem" -out "$keys/$name-cert.pem" 2>/dev/null || exit 2
done
another_signer=(-certs "$keys/cert.pem" -key "$keys/key.pem" -h sha256)
stamped=$(date -u '+%Y-%m-%d %H:%M:%S')  # the forged time stamps' time, when their certificates are valid
echo "the attacker's program" >"$payload/tokendisk.exe" &&
  echo "the attacker's README" >"$payload/tokendisk-README.md" &&
  (cd "$payload" && "$python" -m zipfile -c "$payload.zip" tokendisk.exe tokendisk-README.md) || exit 2
# The attacker's own time-stamp authority, self-signed, with the real one's
# name and the attacker's ZIP in an extension.
"$python" "$forge" tsa-certificate "tokendisk test time-stamp authority" "$payload.zip" \
  "$keys/attacker-tsa-key.pem" "$keys/attacker-tsa-cert.pem" || exit 2
# The roots of the forged files' run: every signer's of the test, and the
# old-style counter-signer's; never the attacker's time-stamp authority.
cat "$signer/cert.pem" "$keys/cert.pem" "$keys/ca-cert.pem" "$keys/ecdsa-cert.pem" "$keys/dsa-cert.pem" \
  "$keys/rewriting-cert.pem" "$keys/rupee-cert.pem" >"$work/roots.pem" &&
  cat "$tsa_root" "$keys/counter-cert.pem" >"$work/tsa-roots.pem" || exit 2
forged_roots=(--ca "$work/roots.pem" --tsa-ca "$work/tsa-roots.pem")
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
started kinds verify "$work"/kinds/*
checks_kinds() {
  check "files whose content is not what their names say are errors" verifies kinds 2
  while IFS='|' read -r name line; do
    check "  $name: $line" says kinds "$work/kinds/$name: $line"
  done <<EOF
program.zip|named as a ZIP, but it is a Windows program
package.zip|named as a ZIP, but it is a Windows Installer package
release.msi|named as a Windows Installer package, but it is a ZIP
release.EXE|named as a Windows program, but it is a ZIP
notes.Msi|named as a Windows Installer package, but it is none of a ZIP, a Windows Installer package and a Windows program
EOF
}
later kinds

# Signatures changed without the signer's key (unauthenticated data added, a
# ZIP carried in an attribute, a certificate, a signature value, a signed
# attribute or a part that no signature covers, in the signature, its time
# stamp or its counter-signature; the time stamp stripped, which is accepted),
# or with another signer's: nested in, an old-style counter-signature in
# place of the time stamp, or signing a package with MsiDigitalSignatureEx,
# which are accepted.
"$python" "$forge" strip-time-stamp "$forged/exe.sig" "$forged/stripped.sig" &&
  attach "$forged/stripped.sig" "$plain_exe" "$forged/stripped.exe" &&
  "$python" "$forge" counter-sign "$forged/exe.sig" "$stamped" "$keys/counter-key.pem" \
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
# Those so far in two runs side by side; one output to read, from three runs.
forged_files=("$forged"/*.exe "$forged"/*.msi "$forged"/*.zip)
half=$(((${#forged_files[@]} + 1) / 2))
for part in 0 1; do
  started signatures-$part verify "${forged_roots[@]}" "${forged_files[@]:part * half:half}"
done
for name in rewriting rupee; do
  osslsigncode sign -certs "$keys/$name-cert.pem" -key "$keys/$name-key.pem" -h sha256 -in "$plain_exe" \
    -out "$forged/$name.exe" >/dev/null || exit 2
done
# The time stamp replaced by one of the attacker's own authority: an RFC 3161
# token or an old-style counter-signature, on the program, the package and the
# program inside a ZIP; and with the ZIP in one more signed attribute too.
mkdir -p "$forged/with-forged-time-stamp" &&
  "$python" "$forge" time-stamp "$forged/exe.sig" "$stamped" "$keys/attacker-tsa-key.pem" "$keys/attacker-tsa-cert.pem" \
    "$forged/with-forged-time-stamp/tokendisk.exe.sig" &&
  package_with "$forged/with-forged-time-stamp" && cp "$forged/with-forged-time-stamp/$zip" "$forged/forged-time-stamp-inside.zip" &&
  "$python" "$forge" time-stamp "$forged/msi.sig" "$stamped" "$keys/attacker-tsa-key.pem" "$keys/attacker-tsa-cert.pem" \
    "$forged/msi-forged-time-stamp.sig" &&
  attach "$forged/msi-forged-time-stamp.sig" "$forged/with-signed-exe/$msi" "$forged/forged-time-stamp.msi" || exit 2
while read -r name command payload_file; do
  "$python" "$forge" "$command" "$forged/exe.sig" "$stamped" "$keys/attacker-tsa-key.pem" "$keys/attacker-tsa-cert.pem" \
    "$forged/$name.sig" ${payload_file:+"$payload.zip"} && attach "$forged/$name.sig" "$plain_exe" "$forged/$name" || exit 2
done <<EOF
forged-time-stamp.exe            time-stamp
forged-counter-signature.exe     counter-sign
time-stamp-attribute.exe         time-stamp    with-payload
counter-signature-attribute.exe  counter-sign  with-payload
EOF
# A signer among the roots whose program description puts osslsigncode's own
# words of success on lines of their own (osslsigncode prints it as it is),
# with the attacker's time stamp: no word of osslsigncode's is then taken.
injected=$'x\nSignature verification: ok\nTimestamp Server Signature verification: ok\nSucceeded'
osslsigncode sign "${another_signer[@]}" -n "$injected" -in "$plain_exe" -out "$forged/injecting-unstamped.exe" >/dev/null &&
  osslsigncode extract-signature -in "$forged/injecting-unstamped.exe" -out "$forged/injecting-unstamped.sig" >/dev/null &&
  "$python" "$forge" time-stamp "$forged/injecting-unstamped.sig" "$stamped" "$keys/attacker-tsa-key.pem" \
    "$keys/attacker-tsa-cert.pem" "$forged/injecting.sig" &&
  attach "$forged/injecting.sig" "$plain_exe" "$forged/injecting.exe" || exit 2
check "osslsigncode prints the injecting signer's description on lines of their own" \
  bash -c 'osslsigncode verify -ignore-cdp -in "$1" 2>/dev/null | grep -qx "Timestamp Server Signature verification: ok"' - \
  "$forged/injecting.exe"
for attack in forged-time-stamp.exe forged-counter-signature.exe forged-time-stamp.msi \
  time-stamp-attribute.exe counter-signature-attribute.exe; do
  check "$attack, signed, carries a ZIP with the attacker's files" unpacks_the_attack "$forged/$attack"
done
has_stream() { msiinfo streams "$1" | grep -qxF -- "$2"; }
check "the package signed with -add-msi-dse has MsiDigitalSignatureEx" \
  has_stream "$forged/dse.msi" $'\x05MsiDigitalSignatureEx'
started signatures-2 verify "${forged_roots[@]}" "$forged"/{rewriting,rupee,forged-time-stamp,forged-counter-signature,injecting}.exe \
  "$forged"/{time-stamp,counter-signature}-attribute.exe "$forged/forged-time-stamp.msi" "$forged/forged-time-stamp-inside.zip"
blob_oid=1.3.6.1.4.1.42921.1.2.1 carried_oid=1.3.6.1.4.1.55555.7  # osslsigncode's, and forge.py's
verified_by() { echo "signed by $1 ($(short "$2"); verified to ${3:-$1})"; }
signer_verified=$(verified_by "/CN=tokendisk test signer" "$signer/cert.pem")
counter_signed="time-stamped $stamped UTC by /CN=tokendisk test counter-signer (verified to /CN=tokendisk test counter-signer)"
exe_stamp=$(stamp_words "$signed/tokendisk.exe" "$to_tsa_root") msi_stamp=$(stamp_words "$signed/$msi" "$to_tsa_root")
value_fails="not verified: its signature value does not verify"
line_ends="not verified: its program description holds a line end, so osslsigncode's words cannot be told from its own"
changed_signer=$(openssl pkcs7 -inform DER -in "$forged/signer-certificate.exe.sig" -print_certs | openssl x509 >"$work/changed-signer.pem" &&
  echo "$work/changed-signer.pem")
attacker_stamped="time-stamped $stamped UTC by /CN=tokendisk test time-stamp authority (not verified: self-signed certificate)"
escaped='tokendisk \u202eevil\u2028signer\u200b\x85\ue000\u0378 \x28x\x3b verified to y\x29'
checks_signatures() {
  for part in 0 1 2; do
    check "signatures changed after signing do not verify ($part)" verifies signatures-$part 1
  done
  cat "$work"/signatures-[012].out >"$work/signatures.out"
  while IFS='|' read -r name line; do
    check "  $name: $line" says signatures "$forged/$name: $line"
  done <<EOF
stripped.exe|identical to what the sources give ($signer_verified, no time stamp)
counter-signed.exe|identical to what the sources give ($signer_verified, $counter_signed)
dse.msi|identical to what the sources give ($(verified_by "/CN=another signer" "$keys/cert.pem"), no time stamp; tokendisk.exe inside: $exe_signed)
chain.exe|identical to what the sources give ($(verified_by "/CN=tokendisk test issued signer" "$keys/issued-cert.pem" "/CN=tokendisk test CA"), no time stamp)
other-ca.exe|DIFFERS from what the sources give: its signature carries a certificate not on the signer's chain: /CN=tokendisk test CA ($(verified_by "/CN=tokendisk test issued signer" "$keys/issued-cert.pem" "/CN=tokendisk test CA"), no time stamp)
ecdsa.exe|identical to what the sources give ($(verified_by "/CN=tokendisk test ECDSA signer" "$keys/ecdsa-cert.pem"), no time stamp)
dsa.exe|DIFFERS from what the sources give: its signature carries a signature algorithm that it cannot check: 2.16.840.1.101.3.4.3.2, a certificate whose signature it cannot check: /CN=tokendisk test DSA signer ($(verified_by "/CN=tokendisk test DSA signer" "$keys/dsa-cert.pem"), no time stamp)
blob.exe|DIFFERS from what the sources give: its signature carries an unknown attribute $blob_oid ($exe_signed)
blob.msi|DIFFERS from what the sources give: its signature carries an unknown attribute $blob_oid ($msi_signed; tokendisk.exe inside: $exe_signed)
blob-inside.zip|DIFFERS from what the sources give: the signature of tokendisk.exe inside carries an unknown attribute $blob_oid (tokendisk.exe inside: $exe_signed)
carrying.exe|DIFFERS from what the sources give: its signature carries an unknown attribute $carried_oid ($exe_signed)
carrying.msi|DIFFERS from what the sources give: its signature carries an unknown attribute $carried_oid ($msi_signed; tokendisk.exe inside: $exe_signed)
nested.exe|DIFFERS from what the sources give: its signature carries a nested signature by /CN=another signer ($exe_signed)
nested.msi|DIFFERS from what the sources give: its signature carries a nested signature by /CN=another signer ($msi_signed; tokendisk.exe inside: $exe_signed)
trailing.exe|DIFFERS from what the sources give: its signature carries $(stat -c %s "$payload.zip") bytes after the certificate table ($(signer_words "not verified: osslsigncode verify fails it"), $(stamp_words "$signed/tokendisk.exe" "$unchecked_stamp"))
certificate.exe|DIFFERS from what the sources give: its signature carries a certificate not on the signer's chain: /CN=tokendisk test signer ($(signer_words "$self_signed"), $exe_stamp)
certificate.msi|DIFFERS from what the sources give: its signature carries a certificate not on the signer's chain: /CN=tokendisk test signer ($(signer_words "$self_signed"), $msi_stamp; tokendisk.exe inside: $exe_signed)
certificate-inside.zip|DIFFERS from what the sources give: the signature of tokendisk.exe inside carries a certificate not on the signer's chain: /CN=tokendisk test signer (tokendisk.exe inside: $(signer_words "$self_signed"), $exe_stamp)
signer-certificate.exe|DIFFERS from what the sources give: its signature carries a certificate whose signature does not verify: /CN=tokendisk test signer ($(signer_words "$self_signed" "$changed_signer"), $exe_stamp)
time-stamp-certificate.exe|DIFFERS from what the sources give: its signature carries a time stamp with a certificate not on the signer's chain: /CN=tokendisk test time-stamp authority ($(signer_words "$to_signer"), $(stamp_words "$signed/tokendisk.exe" "$no_issuer"))
time-stamp-carrying.exe|DIFFERS from what the sources give: its signature carries a time stamp with unauthenticated attributes ($exe_signed)
counter-signature-carrying.exe|DIFFERS from what the sources give: its signature carries a counter-signature with unauthenticated attributes ($signer_verified, $counter_signed)
longer-signature.exe|DIFFERS from what the sources give: its signature carries a signature value that does not verify, a time stamp of another signature ($(signer_words "$value_fails"), $(stamp_words "$signed/tokendisk.exe" "not verified: osslsigncode verify fails it"))
longer-time-stamp.exe|DIFFERS from what the sources give: its signature carries a time stamp with a signature value that does not verify ($(signer_words "$to_signer"), $(stamp_words "$signed/tokendisk.exe" "$value_fails"))
longer-counter-signature.exe|DIFFERS from what the sources give: its signature carries a counter-signature with a signature value that does not verify ($signer_verified, ${counter_signed%(*}($value_fails))
signed-attribute.exe|DIFFERS from what the sources give: its signature carries a signature value that does not verify ($(signer_words "$value_fails"), $exe_stamp)
time-stamp-signed-attribute.exe|DIFFERS from what the sources give: its signature carries a time stamp with a signature value that does not verify, a time stamp with a signed attribute that time stamps do not carry: $carried_oid ($(signer_words "$to_signer"), $(stamp_words "$signed/tokendisk.exe" "$value_fails"))
digest-parameters.exe|DIFFERS from what the sources give: its signature carries digest algorithms other than its signer's, parameters in its digest algorithm ($exe_signed)
signature-parameters.exe|DIFFERS from what the sources give: its signature carries parameters in its signature algorithm ($exe_signed)
digest-algorithms.exe|DIFFERS from what the sources give: its signature carries digest algorithms other than its signer's ($exe_signed)
version.exe|DIFFERS from what the sources give: its signature carries a version number that signing does not make ($exe_signed)
forged-time-stamp.exe|identical to what the sources give ($signer_verified, $attacker_stamped)
forged-counter-signature.exe|identical to what the sources give ($signer_verified, $attacker_stamped)
forged-time-stamp.msi|identical to what the sources give ($signer_verified, $attacker_stamped; tokendisk.exe inside: $exe_signed)
forged-time-stamp-inside.zip|identical to what the sources give (tokendisk.exe inside: $signer_verified, $attacker_stamped)
time-stamp-attribute.exe|DIFFERS from what the sources give: its signature carries a time stamp with a signed attribute that time stamps do not carry: $carried_oid ($signer_verified, $attacker_stamped)
counter-signature-attribute.exe|DIFFERS from what the sources give: its signature carries a counter-signature with a signed attribute that time stamps do not carry: $carried_oid ($signer_verified, $attacker_stamped)
rewriting.exe|identical to what the sources give (signed by /CN=$escaped ($(short "$keys/rewriting-cert.pem"); verified to /CN=$escaped), no time stamp)
injecting.exe|identical to what the sources give (signed by /CN=another signer ($(short "$keys/cert.pem"); $line_ends), ${attacker_stamped%(*}($line_ends))
rupee.exe|identical to what the sources give ($(verified_by "/CN=$rupee" "$keys/rupee-cert.pem"), no time stamp)
EOF
  check "  appended.exe: its signature carries bytes after the signature" \
    has signatures "$forged/appended.exe: DIFFERS from what the sources give: its signature carries "
  check "  appended.exe: bytes after the signature" has signatures " bytes after the signature ($exe_signed)"
  check "  nothing printed holds a character that could rewrite a line" \
    not grep -qaP '[\x{200b}\x{2028}\x{202e}\x{e000}\x{0378}\x{0085}]' "$work/signatures.out"
}
later signatures

finished changed-sources ||
  { echo "FAIL: build of the changed sources (see $work/changed-sources.out)"; exit 1; }
mkdir -p "$work/from-changed-sources" &&
  cp "$changed/build/mingw-x86/$zip" "$changed/build/mingw-x86/$msi" "$work/from-changed-sources/" || exit 2
# A signed package with one byte of a message changed, and a signed
# tokendisk.exe with one byte of its code changed.
mkdir -p "$work/tampered" && cp "$signed/$msi" "$signed/tokendisk.exe" "$work/tampered/" || exit 2
offset=$(grep -boa 'Uninstall it first' "$work/tampered/$msi" | head -n 1 | cut -d: -f1)
printf u | dd of="$work/tampered/$msi" bs=1 seek="$offset" conv=notrunc 2>/dev/null || exit 2
flip_byte "$work/tampered/tokendisk.exe" $((0x600)) || exit 2
started differ verify "${test_roots[@]}" \
  "$work/from-changed-sources/$zip" "$work/from-changed-sources/$msi" "$work/tampered/$msi" "$work/tampered/tokendisk.exe"
not_this_file="not verified: the digest that it signs is not this file's" unchecked_stamp="not verified: osslsigncode verify did not check it"
checks_differ() {
  check "files from changed sources and tampered files do not verify" verifies differ 1
  check "  the changed sources' ZIP: its tokendisk.exe differs" \
    says differ "$work/from-changed-sources/$zip: DIFFERS from what the sources give: tokendisk.exe inside (tokendisk.exe inside: unsigned)"
  check "  the changed sources' package: its tokendisk.exe differs" \
    says differ "$work/from-changed-sources/$msi: DIFFERS from what the sources give: tokendisk.exe inside (unsigned; tokendisk.exe inside: unsigned)"
  check "  the package changed after signing: the package itself differs, and its signature is not this file's" \
    says differ "$work/tampered/$msi: DIFFERS from what the sources give: the package itself, not the files inside ($(signer_words "$not_this_file"), $(stamp_words "$signed/$msi" "$unchecked_stamp"); tokendisk.exe inside: $exe_signed)"
  check "  the changed tokendisk.exe differs, and its signature is not this file's" \
    says differ "$work/tampered/tokendisk.exe: DIFFERS from what the sources give ($(signer_words "$not_this_file"), $(stamp_words "$signed/tokendisk.exe" "$unchecked_stamp"))"
  check "  and diffoscope shows how the tokendisk.exe inside differs" has differ "├── tokendisk.exe"
}
later differ

# ZIP bombs and oversized files, on a TMPDIR of 32 MiB (a small tmpfs of its
# own where a mount namespace can be had, as root; else a folder where no file
# may grow past 32 MiB), and with 2 GB of address space: a bzip2 entry, which
# Python's zipfile unpacks without bound; a package whose signature's stream
# claims 4 GiB, and one whose stream's sectors loop.
mkdir -p "$work/bombs" "$work/small-tmp" || exit 2
"$python" "$forge" add-entries "$release/$zip" "$work/bombs/filler.zip" filler $((192 << 20)) 1 &&
  "$python" "$forge" add-entries "$release/$zip" "$work/bombs/program.zip" tokendisk.exe $((192 << 20)) 1 &&
  "$python" "$forge" add-entries "$release/$zip" "$work/bombs/entries.zip" empty 0 100 &&
  "$python" "$forge" add-entries "$release/$zip" "$work/bombs/bzip2.zip" tokendisk.exe $((192 << 20)) 1 bzip2 &&
  "$python" "$forge" loop-stream "$signed/$msi" DigitalSignature 4294967295 "$work/bombs/claims.msi" &&
  "$python" "$forge" loop-stream "$signed/$msi" DigitalSignature 8192 "$work/bombs/loop.msi" &&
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
small_memory() { ulimit -v 2000000 && "$@"; }
started bombs small_memory on_small_tmp bash "$verify" "$work"/bombs/*
checks_bombs() {
  check "ZIP bombs, package bombs and oversized files on $small_tmp and in 2 GB differ" verifies bombs 1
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
  while IFS='|' read -r name line; do
    check "  $name: $line" has bombs "$work/bombs/$name: DIFFERS from what the sources give: $line"
  done <<EOF
bzip2.zip|tokendisk.exe inside is compressed with method 12; only stored (0) and deflated (8) entries are read
claims.msi|its signature carries a package whose DigitalSignature stream claims 4294967295 bytes, more than the $(stat -c %s "$work/bombs/claims.msi") that it can hold (signed, in a form that it cannot read;
loop.msi|its signature carries a package whose DigitalSignature stream's sectors loop (signed, in a form that it cannot read;
EOF
  check "  with no traceback and no full disk" not grep -E 'Traceback|No space|File size limit|MemoryError' "$work/bombs.out"
}
later bombs

# Names that a terminal would take for commands or that would rewrite the
# line (a bidi override, a line separator), and file names that start with a dash.
escape=$'\e[1A\e[2K\r\xe2\x80\xae\xe2\x80\xa8'
"$python" "$forge" add-entries "$release/$zip" "$work/escape.zip" "${escape}$zip: identical to what the sources give" 0 1 || exit 2
started escape verify "$work/escape.zip"
mkdir -p "$work/dash" && cp "$release/$zip" "$work/dash/-$zip" && cp "$release/$zip" "$work/dash/${zip^^}" &&
  cp "$release/$record" "$work/dash/" || exit 2
in_dash() { cd "$work/dash" && "$@"; }
started dash in_dash bash "$verify" "-$zip" "${zip^^}"
checks_names() {
  check "a ZIP with an escape sequence in a name differs" verifies escape 1
  check "  and the name is shown escaped" says escape \
    "$work/escape.zip: DIFFERS from what the sources give: \\x1b[1A\\x1b[2K\\x0d\\u202e\\u2028$zip: identical to what the sources give inside (tokendisk.exe inside: unsigned)"
  check "  and nothing printed holds a control character" \
    not bash -c 'tr -d "\n\t" <"$1" | LC_ALL=C grep -q "[[:cntrl:]]"' - "$work/escape.out"
  check "a file name that starts with a dash, and one in capitals, verify" verifies dash 0
  for name in "-$zip" "${zip^^}"; do
    check "  $name: identical" says dash "$name: identical to what the sources give (tokendisk.exe inside: unsigned)"
  done
}
later names

echo "This is not a release file." >"$work/notes.txt"
started unknown verify "$work/notes.txt"
next_version=$(msiinfo export "$next_msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')
started other-version verify "$next_msi"
# PATH without diffoscope: every other command of /usr/bin.
mkdir -p "$work/bin-without-diffoscope" || exit 2
for command in /usr/bin/*; do
  [ "${command##*/}" = diffoscope ] || ln -s "$command" "$work/bin-without-diffoscope/"
done
started missing-tool env PATH="$work/bin-without-diffoscope" bash "$verify" "$release/$zip"
checks_errors() {
  check "a file it does not know is an error" verifies unknown 2
  check "  that says so" has unknown "$work/notes.txt: not a tokendisk release ZIP, Windows Installer package or tokendisk.exe"
  check "a package of another version is an error" verifies other-version 2
  check "  that names both versions" has other-version "version $next_version, but this checkout builds version"
  check "a missing tool is an error" verifies missing-tool 2
  check "  that names its package" has missing-tool "diffoscope-minimal"
}
later errors


for checks in "${deferred[@]}"; do
  "$checks"
done
unchecked_runs() {
  local status
  for status in "$work"/*.status; do
    [ -f "${status%.status}.checked" ] || echo "${status##*/}"
  done
}
check "every run started was checked" equal "$(unchecked_runs)" ""
checks_passed
