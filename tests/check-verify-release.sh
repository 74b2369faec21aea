#!/usr/bin/env bash
# scripts/verify-release.sh end to end, on what needs the rebuild; the
# signatures themselves, forged and weak, are checked in-process
# (tests/verifier). The runs are batched, so that one run checks many files on
# one build, and go side by side:
# - honest: the unsigned and the signed, time-stamped release files, with the
#   test's roots and the build settings of the environment set: exit 0;
# - untrusted: the signed ones without the test's roots: exit 3;
# - files: from changed sources, tampered after signing, signed by an unknown
#   signer, carrying a ZIP in their signature, named otherwise than what they
#   are, of another version, not regular files, odd names, without a build
#   record or with another toolchain's: each its line, exit 2, the worst;
# - SOURCE_DATE_EPOCH overriding the record's; ZIP and package bombs on a
#   small TMPDIR and in little memory; roots that cannot be used, a missing
#   tool; TERM, INT and HUP during the rebuild, which leave nothing.
# A failing check shows the expected line and the actual one.
#
#   check-verify-release.sh --part runs|files|limits --source DIR --build DIR --release DIR --signed DIR
#                           --next-version-msi FILE --work DIR --signer DIR --tsa-root FILE
# PART: runs (honest, untrusted, SOURCE_DATE_EPOCH, errors of the run), files
# (the batch), limits (bombs and signals); three tests, so that they go side
# by side.
set -u
source "$(dirname "$0")/checks.sh"
options part source build release signed next-version-msi work signer tsa-root -- "$@"
case $part in runs | files | limits) ;; *) echo "SETUP FAILED: --part $part is not runs, files or limits"; exit 2 ;; esac
verify=$source/scripts/verify-release.sh
zip=$(cd "$release" && ls *.zip) msi=$(cd "$release" && ls *.msi) record=$(cd "$release" && ls *-build-record.txt)
python=/usr/bin/python3 forge=$(cd "$(dirname "$0")" && pwd)/forge.py
setup "a fresh work folder" bash -c 'rm -rf "$1" && mkdir -p "$1"' - "$work"

# started NAME COMMAND...: runs COMMAND in the background; what it prints goes
# to WORK/NAME.out, its exit status to WORK/NAME.status. finished NAME waits for it.
started() {
  local name=$1
  shift
  rm -f "$work/$name.status"
  ("$@" >"$work/$name.out" 2>&1; echo $? >"$work/$name.status-"; mv "$work/$name.status-" "$work/$name.status") &
}
finished() {
  while [ ! -f "$work/$1.status" ]; do sleep 0.2; done
  touch "$work/$1.checked"
  return "$(<"$work/$1.status")"
}
verify() { bash "$verify" "$@"; }
# verifies NAME STATUS: the run NAME exited with STATUS.
verifies() {
  local actual
  finished "$1"
  actual=$?
  [ "$actual" = "$2" ] && return
  printf '  expected status: %s\n  actual status:   %s\n' "$2" "$actual"
  sed 's/^/  | /' "$work/$1.out" | head -n 40
  return 1
}
# says NAME FILE LINE: the line of FILE in the run NAME is "FILE: LINE".
says() {
  grep -qxF -- "$2: $3" "$work/$1.out" && return
  printf '  expected: %s\n  actual:   %s\n' "$2: $3" "$(grep -F -- "$2: " "$work/$1.out" | head -n 3)"
  return 1
}
has() { grep -qF -- "$2" "$work/$1.out" || { printf '  expected a line with: %s\n' "$2"; sed 's/^/  | /' "$work/$1.out" | head -n 40; return 1; }; }

# How the files of the signing test are signed, in the verifier's words.
fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^.*=//'; }
short() { echo "certificate SHA-256 $(fingerprint "$1" | cut -c 1-23)..."; }
stamp_time() {
  date -u -d "$(osslsigncode verify -in "$1" 2>&1 | sed -n 's/^[[:space:]]*Timestamp time: //p' | head -n 1)" '+%Y-%m-%d %H:%M:%S UTC'
}
unchecked="revocation not checked"
signer_words() { echo "signed by /CN=tokendisk test signer ($(short "$signer/cert.pem"); $1)"; }
stamp_words() { echo "time-stamped $(stamp_time "$1") by /CN=tokendisk test time-stamp authority ($2)"; }
to_signer="verified to /CN=tokendisk test signer; $unchecked"
to_tsa="verified to /CN=tokendisk test time-stamp root; $unchecked"
exe_signed="$(signer_words "$to_signer"), $(stamp_words "$signed/tokendisk.exe" "$to_tsa")"
msi_signed="$(signer_words "$to_signer"), $(stamp_words "$signed/$msi" "$to_tsa")"
exe_untrusted="$(signer_words "not verified: self-signed certificate"), $(stamp_words "$signed/tokendisk.exe" \
  "not verified: unable to get local issuer certificate")"
msi_untrusted="$(signer_words "not verified: self-signed certificate"), $(stamp_words "$signed/$msi" \
  "not verified: unable to get local issuer certificate")"
why_untrusted="no root to check /CN=tokendisk test time-stamp authority, issued by /CN=tokendisk test time-stamp root; the signer's chain: self-signed certificate; the time stamp's chain: unable to get local issuer certificate"
test_roots=(--ca "$signer/cert.pem" --tsa-ca "$tsa_root")
identical="identical to what the sources give"
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH: \([0-9]*\) .*/\1/p' "$release/$record")

if [ "$part" = files ]; then
# The changed sources' release, built at the release's own time, first: the
# batch of files waits for it.
changed=$work/changed-sources
setup "a copy of the sources with one line changed" bash -c 'source "$1" && copy_sources "$2" "$3" &&
  sed -i "s/VALUE \"FileDescription\", \"/&Changed: /" "$3/src/tokendisk.rc" && grep -q "Changed: " "$3/src/tokendisk.rc"' \
  - "$(dirname "$0")/checks.sh" "$source" "$changed"
started changed-sources build_release "$changed" SOURCE_DATE_EPOCH="$epoch"

fi
if [ "$part" = runs ]; then
# Build settings in the caller's environment, which would change the bytes.
flags=(CFLAGS=-fno-omit-frame-pointer CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DFROM_THE_ENVIRONMENT
  LDFLAGS=-Wl,--build-id RCFLAGS=-DFROM_THE_ENVIRONMENT)
started honest env "${flags[@]}" bash "$verify" "${test_roots[@]}" -- "$release/$zip" "$release/$msi" \
  "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
started untrusted verify "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
started bad-roots verify --ca "$work/no-such-roots.pem" -- "$release/$zip"
echo "not a certificate" >"$work/not-roots.pem"
started not-roots verify --tsa-ca "$work/not-roots.pem" -- "$release/$zip"
started bad-signer verify --signer 12:34 -- "$release/$zip"
mkdir -p "$work/bin-without-diffoscope" || exit 2
for command in /usr/bin/*; do
  [ "${command##*/}" = diffoscope ] || ln -s "$command" "$work/bin-without-diffoscope/"
done
started missing-tool env PATH="$work/bin-without-diffoscope" bash "$verify" "$release/$zip"
other_epoch=$((epoch + 86400))
started epoch-override env SOURCE_DATE_EPOCH=$other_epoch bash "$verify" "$release/$zip"

fi
if [ "$part" = limits ]; then
# A signal while cpack packages the rebuilt package: the verifier ends by it,
# with no process of its own left (a cpack left running would make the work
# folder again), and no work folder. interrupted SIGNAL: so, in a TMPDIR of its own.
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

# ZIP bombs and oversized files, on a TMPDIR of 32 MiB (a tmpfs of its own
# where a mount namespace can be had, as root; else a folder where no file may
# grow past 32 MiB), and with 2 GB of address space.
mkdir -p "$work/bombs" "$work/small-tmp" || exit 2
setup "the bombs" bash -c '"$1" "$2" add-entries "$3/$4" "$6/filler.zip" filler $((192 << 20)) 1 &&
  "$1" "$2" add-entries "$3/$4" "$6/program.zip" tokendisk.exe $((192 << 20)) 1 &&
  "$1" "$2" add-entries "$3/$4" "$6/entries.zip" empty 0 100 &&
  "$1" "$2" add-entries "$3/$4" "$6/bzip2.zip" tokendisk.exe $((192 << 20)) 1 bzip2 &&
  "$1" "$2" loop-stream "$7/$5" DigitalSignature 4294967295 "$6/claims.msi" &&
  "$1" "$2" loop-stream "$7/$5" DigitalSignature 8192 "$6/loop.msi" &&
  cp "$3/$4" "$6/large.zip" && truncate -s 2M "$6/large.zip" &&
  cp "$3/$5" "$6/large.msi" && truncate -s 2M "$6/large.msi"' - "$python" "$forge" "$release" "$zip" "$msi" \
  "$work/bombs" "$signed"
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
fi
if [ "$part" = files ]; then

# The batch of files, each named by what it is, in one run with the test's roots.
files=$work/files
mkdir -p "$files"/{kinds,inputs/late,inputs/folder.zip,inputs/huge,inputs/link,other-toolchain,no-record,tampered} \
  "$files"/{forged,changed,dash} "$work/release-zip" "$work/keys" || exit 2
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
# A signed package with one byte of a message changed, and a signed program with one byte of its code.
setup "the tampered files" bash -c 'source "$1" && cp "$2/$3" "$2/tokendisk.exe" "$4/" &&
  offset=$(grep -boa "Uninstall it first" "$4/$3" | head -n 1 | cut -d: -f1) &&
  printf u | dd of="$4/$3" bs=1 seek="$offset" conv=notrunc 2>/dev/null && flip_byte "$4/tokendisk.exe" $((0x600))' \
  - "$(dirname "$0")/checks.sh" "$signed" "$msi" "$files/tampered"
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
# Names that a terminal would take for commands or that would rewrite the
# line, a ZIP entry so named, and file names that start with a dash.
escape=$'\e[1A\e[2K\r\xe2\x80\xae\xe2\x80\xa8'
setup "the escape ZIP" "$python" "$forge" add-entries "$release/$zip" "$files/escape.zip" \
  "${escape}$zip: identical to what the sources give" 0 1
lined=line$'\n'"x.zip: $identical (tokendisk.exe inside: unsigned)"$'\n'end.zip  # a line end would forge a verdict
setup "the named files" bash -c 'cp "$1/$2" "$3/-$2" && cp "$1/$2" "$3/${2^^}" && cp "$1/$2" "$3/$4" &&
  cp "$1/$5" "$3/"' - "$release" "$zip" "$files/dash" "$lined" "$record"
echo "This is not a release file." >"$files/notes.txt"
next_version=$(msiinfo export "$next_version_msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')
finished changed-sources || { echo "SETUP FAILED: the build of the changed sources"; tail -n 20 "$work/changed-sources.out"; exit 2; }
cp "$changed/build/mingw-x86/$zip" "$changed/build/mingw-x86/$msi" "$files/changed/" || exit 2
in_dash() { cd "$files/dash" && "$@"; }
started files in_dash bash "$verify" "${test_roots[@]}" -- "-$zip" "${zip^^}" "$lined" \
  "$files"/changed/* "$files"/tampered/* "$files/another-signer.exe" "$forged"/* "$files"/kinds/* \
  "$inputs"/late/*.zip "$inputs"/{fifo,folder,zero}.zip "$inputs"/{huge,link}/*.zip \
  "$files"/{other-toolchain,no-record,many-packages}/*.zip "$files/escape.zip" "$files/notes.txt" "$next_version_msi"
fi
if [ "$part" = runs ]; then

check "honest files, with the test's roots and the environment's build settings: exit 0" verifies honest 0
while IFS='|' read -r file signatures; do
  check "  ${file#"${file%/*/*}"/}: identical ($signatures)" says honest "$file" "$identical ($signatures)"
done <<EOF2
$release/$zip|tokendisk.exe inside: unsigned
$release/$msi|unsigned; tokendisk.exe inside: unsigned
$signed/$zip|tokendisk.exe inside: $exe_signed
$signed/$msi|$msi_signed; tokendisk.exe inside: $exe_signed
$signed/tokendisk.exe|$exe_signed
EOF2
check "  with the signer's full fingerprint" has honest \
  "  note: the signer's certificate, /CN=tokendisk test signer, has the SHA-256 fingerprint $(fingerprint "$signer/cert.pem")"
check "the signed files without the test's roots: identical, not verified, exit 3" verifies untrusted 3
while IFS='|' read -r file why signatures; do
  check "  ${file#"${file%/*/*}"/}: NOT VERIFIED" says untrusted "$file" "$identical, NOT VERIFIED: $why ($signatures)"
done <<EOF2
$signed/$zip|tokendisk.exe inside: ${why_untrusted//; /; tokendisk.exe inside: }|tokendisk.exe inside: $exe_untrusted
$signed/$msi|$why_untrusted; tokendisk.exe inside: ${why_untrusted//; /; tokendisk.exe inside: }|$msi_untrusted; tokendisk.exe inside: $exe_untrusted
$signed/tokendisk.exe|$why_untrusted|$exe_untrusted
EOF2
while IFS='|' read -r run line; do
  check "an error of the run: $line" verifies "$run" 2
  check "  that says so" has "$run" "$line"
done <<EOF2
bad-roots|verify-release.sh: --ca: $work/no-such-roots.pem is not a file that it can read
not-roots|verify-release.sh: --tsa-ca: $work/not-roots.pem holds no certificate to verify a chain to
bad-signer|verify-release.sh: --signer: 12:34 is not a certificate's full SHA-256 fingerprint
missing-tool|verify-release.sh: missing tools; install them with: apt-get install diffoscope-minimal
EOF2
check "SOURCE_DATE_EPOCH from the environment, another time than the record's: the file differs" \
  verifies epoch-override 1
check "  and says that it overrode the record's" \
  has epoch-override "note: SOURCE_DATE_EPOCH=$other_epoch from the environment overrides the build record's $epoch"
fi
if [ "$part" = files ]; then

check "the batch of files: every file gets its line, and the status is the worst, an error's" verifies files 2
carries="DIFFERS from what the sources give: its signature carries"
dash=$files/dash
while IFS='|' read -r file line; do
  check "  ${file#"$work"/}: $line" says files "$file" "$line"
done <<EOF2
-$zip|$identical (tokendisk.exe inside: unsigned)
${zip^^}|$identical (tokendisk.exe inside: unsigned)
line\x0ax.zip: identical to what the sources give (tokendisk.exe inside: unsigned)\x0aend.zip|$identical (tokendisk.exe inside: unsigned)
$files/changed/$zip|DIFFERS from what the sources give: tokendisk.exe inside (tokendisk.exe inside: unsigned)
$files/changed/$msi|DIFFERS from what the sources give: tokendisk.exe inside (unsigned; tokendisk.exe inside: unsigned)
$files/tampered/$msi|DIFFERS from what the sources give: the package itself, not the files inside ($(signer_words "not verified: the digest that it signs is not this file's"), $(stamp_words "$signed/$msi" "not verified: osslsigncode verify did not check it"); tokendisk.exe inside: $exe_signed)
$files/tampered/tokendisk.exe|DIFFERS from what the sources give ($(signer_words "not verified: the digest that it signs is not this file's"), $(stamp_words "$signed/tokendisk.exe" "not verified: osslsigncode verify did not check it"))
$files/another-signer.exe|$identical, NOT VERIFIED: the signer's chain: self-signed certificate (signed by /CN=another signer ($(short "$keys/cert.pem"); not verified: self-signed certificate), no time stamp)
$forged/carrying.exe|$carries an unknown attribute 1.3.6.1.4.1.55555.7 ($exe_signed)
$forged/carrying.msi|$carries an unknown attribute 1.3.6.1.4.1.55555.7 ($(signer_words "not verified: the digest that it signs is not this file's"), $(stamp_words "$signed/$msi" "not verified: osslsigncode verify did not check it"); tokendisk.exe inside: unsigned)
$forged/certificate-inside.zip|DIFFERS from what the sources give: the signature of tokendisk.exe inside carries a certificate not on the signer's chain: /CN=tokendisk test signer (tokendisk.exe inside: $(signer_words "not verified: self-signed certificate"), $(stamp_words "$signed/tokendisk.exe" "$to_tsa"))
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
$inputs/huge/$zip|$identical (tokendisk.exe inside: unsigned)
$inputs/link/$zip|$identical (tokendisk.exe inside: unsigned)
$files/other-toolchain/$zip|$identical (tokendisk.exe inside: unsigned)
$files/no-record/$zip|$identical (tokendisk.exe inside: unsigned)
$files/many-packages/$zip|$identical (tokendisk.exe inside: unsigned)
$files/escape.zip|DIFFERS from what the sources give: \\x1b[1A\\x1b[2K\\x0d\\u202e\\u2028$zip: identical to what the sources give inside (tokendisk.exe inside: unsigned)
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
check "  the packages that no list names are not compared" not grep -qE ": [0-9]+ is .* here, 1 there" "$work/files.out"
check "  diffoscope shows how the tokendisk.exe inside differs" has files "\\u251c\\u2500\\u2500 tokendisk.exe"
check "  nothing printed holds a control character or a character that could rewrite a line" \
  not bash -c 'tr -d "\n" <"$1" | LC_ALL=C grep -qaP "[\\x00-\\x1f\\x7f]|\\xe2\\x80[\\xa8\\xae\\x8b]"' - "$work/files.out"
check "  with no traceback" not grep -q Traceback "$work/files.out"
fi
if [ "$part" = limits ]; then

check "ZIP bombs, package bombs and oversized files on $small_tmp and in 2 GB differ" verifies bombs 1
limit="; the limit is 4 times what the rebuilt release holds"
while IFS='|' read -r name line; do
  check "  $name: $line" has bombs "$work/bombs/$name: DIFFERS from what the sources give: $line"
done <<EOF2
filler.zip|it unpacks to more than
program.zip|it unpacks to more than
entries.zip|it holds more than
large.zip|it is 2097152 bytes, more than
large.msi|it is 2097152 bytes, more than
bzip2.zip|tokendisk.exe inside is compressed with method 12; only stored (0) and deflated (8) entries are read
claims.msi|its signature carries a package whose DigitalSignature stream claims 4294967295 bytes, more than the $(stat -c %s "$work/bombs/claims.msi") that it can hold (signed, in a form that it cannot read;
loop.msi|its signature carries a package whose DigitalSignature stream's sectors loop (signed, in a form that it cannot read;
EOF2
check "  each over a limit names it" equal "$(grep -c -- "$limit" "$work/bombs.out")" 5
check "  with no traceback and no full disk" not grep -E 'Traceback|No space|File size limit|MemoryError' "$work/bombs.out"

for signal in TERM INT HUP; do
  check "SIG$signal during the rebuild: it ends by the signal and leaves nothing" verifies signal-$signal 0
done
fi

unchecked_runs() {
  local status
  for status in "$work"/*.status; do
    [ -f "${status%.status}.checked" ] || echo "${status##*/}"
  done
}
check "every run started was checked" equal "$(unchecked_runs)" ""
checks_passed
