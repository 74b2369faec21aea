#!/usr/bin/env bash
# Checks the release files that tests/make-release.sh made in RELEASE_DIR:
# the ZIP has tokendisk.exe, as built, tokendisk-logon.cmd and tokendisk-README.md at the top and
# the simulated library only in simulator/, never beside the .exe; every time
# in it is the last commit's; the checksum list and the build record describe
# the files. The package has checks of its own (check-msi.sh).
#
#   check-release.sh RELEASE_DIR SOURCE_DIR BUILT_EXE WORK_DIR ZIP_NAME MSI_NAME SUMS_NAME RECORD_NAME
set -u
source "$(dirname "$0")/checks.sh"
release=$1 source=$2 built=$3 work=$4 zip_name=$5 msi_name=$6 sums_name=$7 record_name=$8

rm -rf "$work" && mkdir -p "$work/zip" || exit 2
zip=$release/$zip_name
# Without git, a fixed time; the record must say which.
if epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
  epoch_from="the last commit's time" commit=$(git -C "$source" rev-parse HEAD)
  [ -z "$(git -C "$source" status --porcelain)" ] || commit+=" with uncommitted changes"
else
  epoch=315532800 epoch_from="fixed, for a source tree without git" commit="none (not a git checkout)"
fi

check "$sums_name holds the checksums of the ZIP and the package" \
  equal "$(cd "$release" && sha256sum "$zip_name" "$msi_name")" "$(cat "$release/$sums_name")"
record_says() { grep -qxF -- "$1" "$release/$record_name" || { cat "$release/$record_name"; return 1; }; }
check "$record_name names the commit" record_says "commit: $commit"
check "  the time, $epoch, and where it came from" record_says "SOURCE_DATE_EPOCH: $epoch ($epoch_from)"
check "  that nothing was signed" record_says "signed: no"
compiler_package=$(dpkg-query -S "$(realpath "$(command -v i686-w64-mingw32-g++)")" | cut -d: -f1)
for package in "$compiler_package" binutils-mingw-w64-i686 mingw-w64-i686-dev cmake wixl; do
  check "  the version of $package" record_says "package: $package $(dpkg-query -W -f='${Version}' "$package")"
done

check "$zip_name holds tokendisk.exe, tokendisk-logon.cmd and tokendisk-README.md at the top, the simulated library in simulator/" \
  equal "$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')" \
        "simulator/QuenCsp11_T820.dll tokendisk-README.md tokendisk-logon.cmd tokendisk.exe "
# Each entry as NAME MODE TIME EXTRA-FIELD-BYTES, in the ZIP's order.
zip_entries() {
  /usr/bin/python3 -c 'import sys, zipfile
for e in zipfile.ZipFile(sys.argv[1]).infolist():
    print(e.filename, oct(e.external_attr >> 16), "%04d-%02d-%02dT%02d:%02d:%02d" % e.date_time, len(e.extra))' "$1"
}
when=$(date -u -d "@$((epoch < 315532800 ? 315532800 : epoch / 2 * 2))" +%Y-%m-%dT%H:%M:%S)
check "  in name order, with fixed modes, the time $when and no owner or other extra field" \
  equal "$(zip_entries "$zip" | tr '\n' ' ')" \
  "simulator/ 0o40755 $when 0 simulator/QuenCsp11_T820.dll 0o100755 $when 0 tokendisk-README.md 0o100644 $when 0 tokendisk-logon.cmd 0o100644 $when 0 tokendisk.exe 0o100755 $when 0 "
(cd "$work/zip" && cmake -E tar xf "$zip") || exit 2
check "its tokendisk.exe is the one built" same_file "$work/zip/tokendisk.exe" "$built"
check "its tokendisk-logon.cmd is the project's" same_file "$work/zip/tokendisk-logon.cmd" "$source/src/tokendisk-logon.cmd"
check "  with CRLF line ends, as cmd reads them" not grep -qv $'\r$' "$work/zip/tokendisk-logon.cmd"

checks_passed
