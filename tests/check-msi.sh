#!/usr/bin/env bash
# Checks the Windows Installer package that tests/make-release.sh made, read
# back with msitools: a 32-bit package that installs just the files that
# SHIPPED_LIST (tests/CMakeLists.txt's) puts into it, each as built or as in
# the sources and with its component GUID, per machine, into
# [ProgramFilesFolder]tokendisk, with the registry values of its folder and
# of the event log's source, and nothing else, created at the last commit's
# time.
#
#   check-msi.sh --msi FILE --source DIR --version VERSION --shipped-list FILE --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options msi source version shipped-list work -- "$@"
msi_name=${msi##*/}
mapfile -t msi_files < <(shipped "$shipped_list" msi | LC_ALL=C sort)

setup "a fresh $work" fresh "$work"
# Without git, a fixed time.
epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) || epoch=315532800

# table NAME: the rows of an MSI table, tab-separated, without its three
# header lines; nothing for a table that the package does not have.
table() { msiinfo export "$msi" "$1" 2>/dev/null | tr -d '\r' | tail -n +4; }
property() { table Property | awk -F '\t' -v name="$1" '$1 == name { print $2 }'; }
check "$msi_name is a 32-bit (x86) package" \
  has_line <(msiinfo suminfo "$msi") 'Template: Intel;1033'
check "  installed per machine (ALLUSERS=1)" equal "$(property ALLUSERS)" 1
check "  named tokendisk" equal "$(property ProductName)" tokendisk
check "  of version $version" equal "$(property ProductVersion)" "$version"
stamp=$(TZ=UTC date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')  # as msiinfo shows it
check "  created and saved at $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%S)" \
  equal "$(TZ=UTC msiinfo suminfo "$msi" | grep -E '^(Created|Last saved):')" \
        "$(printf 'Created: %s\nLast saved: %s' "$stamp" "$stamp")"
not_the_vendor() { [ -n "$1" ] && ! grep -qi quen <<<"$1" || equal "$1" "a publisher, not Quen..."; }
check "  with a publisher that does not name the token's vendor" not_the_vendor "$(property Manufacturer)"
check "  without Modify and Repair in Add/Remove Programs" \
  equal "$(property ARPNOMODIFY) $(property ARPNOREPAIR)" "1 1"
check "  that holds only $(printf '%s, ' "${msi_files[@]}" | sed 's/, $//')" \
  equal "$(table File | cut -f 3 | LC_ALL=C sort)" "$(printf '%s\n' "${msi_files[@]}")"
# Each file's name and its component's GUID.
file_guids() {
  awk -F '\t' 'NR == FNR { guid[$1] = $2; next } { print $3 "\t" guid[$2] }' <(table Component) <(table File) |
    LC_ALL=C sort
}
check "  each in the component of the GUID that the list gives it" \
  equal "$(file_guids)" "$(for name in "${msi_files[@]}"; do
                             printf '%s\t{%s}\n' "$name" "$(shipped_field "$shipped_list" "$name" GUID)"; done)"
check "  all in INSTALLDIR, [ProgramFilesFolder]tokendisk" \
  equal "$(table Directory | grep '^INSTALLDIR' | tr '\t' ' ') $(table Component | cut -f 3 | sort -u)" \
        "INSTALLDIR ProgramFilesFolder tokendisk INSTALLDIR"
# Custom action types: 51 sets a property, 35 a directory; every other kind
# (a DLL, an EXE, a script) runs code. Bits from 64 up are flags.
check "  whose custom actions only set properties or directories, and run no code" \
  equal "$(table CustomAction | awk -F '\t' '{ base = $2 % 64; if (base != 51 && base != 35) print $1, $2 }')" ""
check "  whose registry values are HKLM\\SOFTWARE\\tokendisk InstallDir, the folder, and the event log's source" \
  equal "$(table Registry | cut -f 2-5 | tr '\t' ' ' | sort)" '2 SOFTWARE\tokendisk InstallDir [INSTALLDIR]
2 SYSTEM\CurrentControlSet\Services\EventLog\Application\tokendisk EventMessageFile [#tokendisk_logon.exe]
2 SYSTEM\CurrentControlSet\Services\EventLog\Application\tokendisk TypesSupported #7'
for none in Environment Shortcut ServiceInstall; do
  check "  with no $none rows" equal "$(table $none)" ""
done
check "  refusing to replace a newer version, with a message" \
  matches <(table LaunchCondition) $'^NOT WIX_DOWNGRADE_DETECTED\t.'
setup "the package's files, extracted by msiextract" msiextract -C "$work" "$msi"
for name in "${msi_files[@]}"; do
  origin=$(shipped_field "$shipped_list" "$name" ORIGIN)
  check "  whose $name is the file it is made from, ${origin##*/} as built or in the sources" \
    same_file "$work/Program Files/tokendisk/$name" "$origin"
done
checks_passed
