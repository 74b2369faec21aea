#!/usr/bin/env bash
# Runs scripts/verify-release.sh on release files: the unsigned ones of the
# release test and the signed, time-stamped ones of the signing test must be
# identical to what the sources give; files built from sources with one line
# changed, a signed package changed by one byte after signing and a changed
# tokendisk.exe must not; files it does not know, another version, and a
# missing tool are errors.
#
#   check-verify-release.sh SOURCE_DIR RELEASE_DIR SIGNED_DIR NEXT_VERSION_MSI WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
source=$1 release=$2 signed=$3 next_msi=$4 work=$5
verify=$source/scripts/verify-release.sh
zip=$(cd "$release" && ls *.zip) msi=$(cd "$release" && ls *.msi) record=$(cd "$release" && ls *-build-record.txt)

rm -rf "$work" && mkdir -p "$work" || exit 2
# verifies NAME STATUS FILE...: verify-release.sh FILE... exits with STATUS;
# what it prints goes to WORK_DIR/NAME.out.
verifies() {
  local name=$1 expected=$2
  shift 2
  bash "$verify" "$@" >"$work/$name.out" 2>&1
  local actual=$?
  [ "$actual" = "$expected" ] && return
  cat "$work/$name.out"
  printf '  expected status: %s\n  actual status:   %s\n' "$expected" "$actual"
  return 1
}
says() { grep -qxF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }
has() { grep -qF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; return 1; }; }

check "the unsigned and the signed, time-stamped release files verify" verifies released 0 \
  "$release/$zip" "$release/$msi" "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
for file in "$release/$zip" "$release/$msi" "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"; do
  check "  ${file#"${file%/*/*}"/}: identical" says released "$file: identical to what the sources give"
done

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
  says differ "$work/from-changed-sources/$zip: DIFFERS from what the sources give: tokendisk.exe inside"
check "  the changed sources' package: its tokendisk.exe differs" \
  says differ "$work/from-changed-sources/$msi: DIFFERS from what the sources give: tokendisk.exe inside"
check "  the package changed after signing: the package itself differs" \
  says differ "$work/tampered/$msi: DIFFERS from what the sources give: the package itself, not the files inside"
check "  the changed tokendisk.exe differs" \
  says differ "$work/tampered/tokendisk.exe: DIFFERS from what the sources give"
check "  and diffoscope shows how the tokendisk.exe inside differs" has differ "├── tokendisk.exe"

# A build record whose toolchain is not this machine's.
mkdir -p "$work/other-toolchain" && cp "$release/$zip" "$work/other-toolchain/" &&
  sed 's/^package: cmake .*/package: cmake 3.99.0-1/' "$release/$record" >"$work/other-toolchain/$record" || exit 2
check "a build record of another toolchain: the file still verifies" verifies other-toolchain 0 "$work/other-toolchain/$zip"
check "  and the difference is named" \
  has other-toolchain "cmake is $(dpkg-query -W -f='${Version}' cmake) here, 3.99.0-1 there"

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
