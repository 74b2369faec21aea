#!/usr/bin/env bash
# Makes the release files with CPack, without signing settings, and checks
# what they hold: the ZIP has tokendisk.exe, as built, and tokendisk-README.md
# at the top and the simulated library only in simulator/, never beside the .exe;
# the Windows Installer package, read back with msitools, installs just
# tokendisk.exe, as built, and tokendisk-README.md, per machine, into
# [ProgramFilesFolder]tokendisk, and nothing else. Every time in them is the
# last commit's; the checksum list and the build record describe them. The
# files stay in WORK_DIR.
#
#   check-release.sh BUILD_DIR SOURCE_DIR VERSION BUILT_EXE WORK_DIR ZIP_NAME MSI_NAME SUMS_NAME RECORD_NAME
set -u
source "$(dirname "$0")/checks.sh"
build=$1 source=$2 version=$3 built=$4 work=$5 zip_name=$6 msi_name=$7 sums_name=$8 record_name=$9
readme=$source/README.md

rm -rf "$work" && mkdir -p "$work/zip" "$work/msi" || exit 2
env -u TOKENDISK_SIGN_PKCS12 -u TOKENDISK_SIGN_CERT -u TOKENDISK_SIGN_KEY -u TOKENDISK_SIGN_PKCS11_MODULE -u SOURCE_DATE_EPOCH \
  cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
zip=$work/$zip_name msi=$work/$msi_name
for file in "$zip" "$msi" "$work/$sums_name" "$work/$record_name"; do
  [ -f "$file" ] || { echo "FAIL: no ${file##*/}; cpack made: $(ls "$work")"; exit 1; }
done
# Without git, a fixed time; the record must say which.
if epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
  epoch_from="the last commit's time" commit=$(git -C "$source" rev-parse HEAD)
  [ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ] || commit+=" with uncommitted changes"
else
  epoch=315532800 epoch_from="fixed, for a source tree without git" commit="none (not a git checkout)"
fi

check "$sums_name holds the checksums of the ZIP and the package" \
  equal "$(cd "$work" && sha256sum "$zip_name" "$msi_name")" "$(cat "$work/$sums_name")"
record_says() { grep -qxF -- "$1" "$work/$record_name" || { cat "$work/$record_name"; return 1; }; }
check "$record_name names the commit" record_says "commit: $commit"
check "  the time, $epoch, and where it came from" record_says "SOURCE_DATE_EPOCH: $epoch ($epoch_from)"
check "  that nothing was signed" record_says "signed: no"
compiler_package=$(dpkg-query -S "$(realpath "$(command -v i686-w64-mingw32-g++)")" | cut -d: -f1)
for package in "$compiler_package" binutils-mingw-w64-i686 mingw-w64-i686-dev cmake wixl; do
  check "  the version of $package" record_says "package: $package $(dpkg-query -W -f='${Version}' "$package")"
done

check "$zip_name holds tokendisk.exe and tokendisk-README.md at the top, the simulated library in simulator/" \
  equal "$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')" \
        "simulator/QuenCsp11_T820.dll tokendisk-README.md tokendisk.exe "
# Each entry as NAME MODE TIME EXTRA-FIELD-BYTES, in the ZIP's order.
zip_entries() {
  /usr/bin/python3 -c 'import sys, zipfile
for e in zipfile.ZipFile(sys.argv[1]).infolist():
    print(e.filename, oct(e.external_attr >> 16), "%04d-%02d-%02dT%02d:%02d:%02d" % e.date_time, len(e.extra))' "$1"
}
when=$(date -u -d "@$((epoch < 315532800 ? 315532800 : epoch / 2 * 2))" +%Y-%m-%dT%H:%M:%S)
check "  in name order, with fixed modes, the time $when and no owner or other extra field" \
  equal "$(zip_entries "$zip" | tr '\n' ' ')" \
  "simulator/ 0o40755 $when 0 simulator/QuenCsp11_T820.dll 0o100755 $when 0 tokendisk-README.md 0o100644 $when 0 tokendisk.exe 0o100755 $when 0 "
(cd "$work/zip" && cmake -E tar xf "$zip") || exit 2
check "its tokendisk.exe is the one built" same_file "$work/zip/tokendisk.exe" "$built"

# table NAME: the rows of an MSI table, tab-separated, without its three
# header lines; nothing for a table that the package does not have.
table() { msiinfo export "$msi" "$1" 2>/dev/null | tr -d '\r' | tail -n +4; }
property() { table Property | awk -F '\t' -v name="$1" '$1 == name { print $2 }'; }
check "$msi_name is a 32-bit (x86) package" \
  grep -qx 'Template: Intel;1033' < <(msiinfo suminfo "$msi")
check "  installed per machine (ALLUSERS=1)" equal "$(property ALLUSERS)" 1
check "  named tokendisk" equal "$(property ProductName)" tokendisk
check "  of version $version" equal "$(property ProductVersion)" "$version"
stamp=$(TZ=UTC date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')  # as msiinfo shows it
check "  created and saved at $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%S)" \
  equal "$(TZ=UTC msiinfo suminfo "$msi" | grep -E '^(Created|Last saved):')" \
        "$(printf 'Created: %s\nLast saved: %s' "$stamp" "$stamp")"
check "  with a publisher that does not name the token's vendor" \
  bash -c '[ -n "$1" ] && ! grep -qi quen <<<"$1"' - "$(property Manufacturer)"
check "  without Modify and Repair in Add/Remove Programs" \
  equal "$(property ARPNOMODIFY) $(property ARPNOREPAIR)" "1 1"
check "  that holds only tokendisk.exe and tokendisk-README.md" \
  equal "$(table File | cut -f 3 | sort | tr '\n' ' ')" "tokendisk-README.md tokendisk.exe "
check "  both in INSTALLDIR, [ProgramFilesFolder]tokendisk" \
  equal "$(table Directory | grep '^INSTALLDIR' | tr '\t' ' ') $(table Component | cut -f 3 | sort -u)" \
        "INSTALLDIR ProgramFilesFolder tokendisk INSTALLDIR"
# Custom action types: 51 sets a property, 35 a directory; every other kind
# (a DLL, an EXE, a script) runs code. Bits from 64 up are flags.
check "  whose custom actions only set properties or directories, and run no code" \
  equal "$(table CustomAction | awk -F '\t' '{ base = $2 % 64; if (base != 51 && base != 35) print $1, $2 }')" ""
check "  whose one registry value is HKLM\\SOFTWARE\\tokendisk InstallDir, the folder" \
  equal "$(table Registry | cut -f 2-5 | tr '\t' ' ')" '2 SOFTWARE\tokendisk InstallDir [INSTALLDIR]'
for none in Environment Shortcut ServiceInstall; do
  check "  with no $none rows" equal "$(table $none)" ""
done
check "  refusing to replace a newer version, with a message" \
  grep -q $'^NOT WIX_DOWNGRADE_DETECTED\t.' < <(table LaunchCondition)
msiextract -C "$work/msi" "$msi" >/dev/null || exit 2
check "  whose tokendisk.exe is the one built" same_file "$work/msi/Program Files/tokendisk/tokendisk.exe" "$built"
check "  and whose tokendisk-README.md is the project's README.md" same_file "$work/msi/Program Files/tokendisk/tokendisk-README.md" "$readme"
checks_passed
