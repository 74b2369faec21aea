#!/usr/bin/env bash
# Makes the release files with CPack, without signing settings, and checks
# what they hold: the ZIP has tokendisk.exe, as built, and the README at the
# top and the simulated library only in simulator/, never beside the .exe;
# the Windows Installer package, read back with msitools, installs just
# tokendisk.exe, as built, and the README, per machine, into
# [ProgramFilesFolder]tokendisk, and nothing else. Both files stay in WORK_DIR.
#
#   check-release.sh BUILD_DIR VERSION ZIP_NAME MSI_NAME BUILT_EXE README WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
build=$1 version=$2 zip_name=$3 msi_name=$4 built=$5 readme=$6 work=$7

rm -rf "$work" && mkdir -p "$work/zip" "$work/msi" || exit 2
env -u TOKENDISK_SIGN_PKCS12 -u TOKENDISK_SIGN_CERT cpack --config "$build/CPackConfig.cmake" -B "$work" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
zip=$work/$zip_name msi=$work/$msi_name
for file in "$zip" "$msi"; do
  [ -f "$file" ] || { echo "FAIL: no ${file##*/}; cpack made: $(ls "$work")"; exit 1; }
done

check "$zip_name holds tokendisk.exe and README.md at the top, the simulated library in simulator/" \
  equal "$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')" \
        "README.md simulator/QuenCsp11_T820.dll tokendisk.exe "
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
check "  with a publisher that does not name the token's vendor" \
  bash -c '[ -n "$1" ] && ! grep -qi quen <<<"$1"' - "$(property Manufacturer)"
check "  without Modify and Repair in Add/Remove Programs" \
  equal "$(property ARPNOMODIFY) $(property ARPNOREPAIR)" "1 1"
check "  that holds only tokendisk.exe and README.md" \
  equal "$(table File | cut -f 3 | sort | tr '\n' ' ')" "README.md tokendisk.exe "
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
check "  and whose README.md is the project's" same_file "$work/msi/Program Files/tokendisk/README.md" "$readme"
checks_passed
