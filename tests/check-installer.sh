#!/usr/bin/env bash
# Installs the Windows Installer package under Wine's msiexec in the 64-bit
# prefix $WINEPREFIX, runs the installed program, installs it again, upgrades
# it with a package of the next version, tries the older package again, and
# uninstalls; then the same into a vendor's folder with INSTALLDIR and the
# vendor's own files (for each shipped file, one under its name without
# "tokendisk-"), which another build of the version, later upgrades and
# the removal must find by themselves, and an upgrade that moves it; then
# over a newer tokendisk.exe found in the vendor's folder, with relative
# folders and per-user installs that it must refuse, the removal of a per-user
# install that an older package made, an upgrade while the program runs, and
# an upgrade from a package that shipped tokendisk-logon.cmd. Reads
# Add/Remove Programs, the package's own registry value and the event log's
# source back (and a vendor's source beside it, which the removal leaves).
# Every msiexec run has a time limit.
#
#   check-installer.sh --wine WINE --package PACKAGE --exe EXE --runner RUNNER
#                      --other-package OTHER_BUILD --other-exe OTHER_EXE
#                      --next-package NEXT_PACKAGE --next-exe NEXT_EXE --cmd-package CMD_PACKAGE
#                      --library LIBRARY --shipped-list SHIPPED_LIST --work-dir WORK_DIR [--refusals]
#
# --refusals: also what the package refuses (a lower version over a higher,
# relative folders, per-user installs, removing what is not installed).
# The package's tables decide those alone, and they are the same in every
# build of a version (check-package-tables.sh): once for one build is enough.
#
# EXE and RUNNER are the tokendisk.exe and tokendisk-logon.exe that PACKAGE
# must install, OTHER_EXE the tokendisk.exe of OTHER_BUILD, another build of
# PACKAGE's version (the signed one of the unsigned, say), NEXT_EXE that of
# NEXT_PACKAGE; CMD_PACKAGE is of an earlier version and ships
# tokendisk-logon.cmd; LIBRARY is the simulated token library; SHIPPED_LIST
# is tests/CMakeLists.txt's list of the shipped files.
set -u
source "$(dirname "$0")/checks.sh"
options wine package exe runner other-package other-exe next-package next-exe cmd-package library shipped-list \
        work-dir refusals! -- "$@"
mapfile -t package_files < <(shipped "$shipped_list" msi)
# The package's files but the program, which has checks of its own.
mapfile -t beside_the_program < <(shipped "$shipped_list" msi | grep -vx tokendisk.exe)

drive_c=$WINEPREFIX/drive_c
program_folder=$drive_c/Program\ Files\ \(x86\)/tokendisk
syswow64_library=$drive_c/windows/syswow64/QuenCsp11_T820.dll
vendor_folder=$drive_c/vendor  # a vendor's install folder, with its library

# msiexec ARGS...: a silent msiexec run, with a log in WORK_DIR, stopped
# after two minutes: Wine's msiexec can spin for ever.
msiexec() {
  local log
  log=$(mktemp -p "$work_dir" "msiexec-$(date +%H%M%S%N)-XXX.log") || return 2
  timeout 120 "$wine" msiexec "$@" /qn /l*v "$(windows_path "$log")"
}
# msiexec_typed LINE: msiexec with the arguments LINE as typed at a command
# prompt, from a batch file (Wine quotes each argument it is given, so
# ALLUSERS="" arrives as ALLUSERS=\"\"), silent, logged, time-limited.
msiexec_typed() {
  local log
  log=$(mktemp -p "$work_dir" "msiexec-$(date +%H%M%S%N)-XXX.log") || return 2
  printf '@msiexec %s /qn /l*v "%s"\r\n' "$1" "$(windows_path "$log")" >"$work_dir/msiexec.cmd" &&
    timeout 120 "$wine" cmd /c "$(windows_path "$work_dir/msiexec.cmd")" </dev/null
}
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
# Each Add/Remove Programs entry named tokendisk, in either registry view, as
# "KEY VERSION publisher=PUBLISHER NoModify=N NoRepair=N InstallLocation=FOLDER UninstallString=COMMAND".
arp_entries() {
  local view
  for view in 32 64; do
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view 2>/dev/null
  done | tr -d '\r' | awk -F '    ' '
    /^HKEY/ { key = $0; sub(/.*\\/, "", key); keys[key]; next }
    NF >= 4 { value[key, $2] = $4 }
    END {
      for (key in keys) if (value[key, "DisplayName"] == "tokendisk")
        printf "%s %s publisher=%s NoModify=%s NoRepair=%s InstallLocation=%s UninstallString=%s\n", key,
          value[key, "DisplayVersion"], value[key, "Publisher"], value[key, "NoModify"], value[key, "NoRepair"],
          value[key, "InstallLocation"], value[key, "UninstallString"]
    }'
}
# The entry that PACKAGE should make when installed into the Windows folder
# FOLDER; its UninstallString asks before it removes (no /qn).
arp_entry_of() {
  echo "$(property "$1" ProductCode) $(property "$1" ProductVersion) publisher=$(property "$1" Manufacturer)" \
       "NoModify=0x1 NoRepair=0x1 InstallLocation=$2 UninstallString=MsiExec.exe /X$(property "$1" ProductCode)"
}
# The package's own registry key, in the 32-bit view, as "NAME=VALUE" lines;
# nothing when there is no such key.
remembered() {
  "$wine" reg query 'HKLM\Software\tokendisk' /reg:32 2>/dev/null | tr -d '\r' |
    awk -F '    ' 'NF >= 4 { print $2 "=" $4 }'
}
# The event log's source tokendisk, as "NAME=TYPE:VALUE" lines; nothing
# without the key. HKLM\SYSTEM has one view for 32- and 64-bit programs.
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\tokendisk'
event_source() {
  "$wine" reg query "$source_key" 2>/dev/null | tr -d '\r' | awk -F '    ' 'NF >= 4 { print $2 "=" $3 ":" $4 }'
}
# The source that registers the runner installed in the Windows folder $1.
event_source_of() { printf 'EventMessageFile=REG_SZ:%stokendisk-logon.exe\nTypesSupported=REG_DWORD:0x7\n' "$1"; }
# A vendor's own source beside it, which the removal must leave.
vendor_source='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Vendor Middleware'
vendor_source_value() { "$wine" reg query "$vendor_source" /v EventMessageFile 2>/dev/null | tr -d '\r' | awk -F '    ' 'NF >= 4 { print $4 }'; }
# Products installed for the user rather than the machine, by name.
user_products() {
  "$wine" reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    awk -F '    ' '$2 == "ProductName" { print $4 }'
}
installed_copies() { find "$drive_c" -name tokendisk.exe | sort; }
system_path() { "$wine" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH | tr -d '\r'; }
# Two runs of the program at Windows path $1, from another working directory,
# as od shows their output; the token starts disabled.
two_runs() {
  (
    cd "$work_dir" && unset "${!TOKENSIM_@}" && rm -f "$work_dir/tokensim.state" || exit 2
    export TOKENSIM_STATE=$(windows_path "$work_dir/tokensim.state")
    "$wine" "$1" </dev/null && "$wine" "$1" </dev/null
  ) | od -An -c | tr -s ' \n' ' '
}
enabled_then_ok=$(printf 'EnableDiskDevice!\r\ncheck ok!\r\n' | od -An -c | tr -s ' \n' ' ')
# The installed tokendisk-logon.exe in the Windows folder $1, with the
# options after it, as "OUTPUT STATUS"; the token is as two_runs left it.
runner_says() {
  (
    cd "$work_dir" && unset "${!TOKENSIM_@}" && export TOKENSIM_STATE=$(windows_path "$work_dir/tokensim.state")
    output=$("$wine" "${1}tokendisk-logon.exe" "${@:2}" </dev/null)
    echo "${output%$'\r'} $?"
  )
}

# Start from a prefix without tokendisk, whatever an earlier run left.
setup "no folders of an earlier run" rm -rf "$work_dir" "$vendor_folder" "$drive_c/elsewhere"
setup "the work folder" mkdir -p "$work_dir"
for old in "$next_package" "$other_package" "$package" "$cmd_package"; do msiexec /x "$(windows_path "$old")" >/dev/null 2>&1; done
msiexec_typed "/x \"$(windows_path "$package")\" ALLUSERS=\"\"" >/dev/null 2>&1  # a per-user install
trap 'rm -f "$syswow64_library"; rm -rf "$vendor_folder" "$drive_c/elsewhere"; "$wine" reg delete "$vendor_source" /f >/dev/null 2>&1' EXIT
rm -f "$syswow64_library"
path_before=$(system_path)
version=$(property "$package" ProductVersion) next_version=$(property "$next_package" ProductVersion)

default='C:\Program Files (x86)\tokendisk\'
check "silent install of ${package##*/}" msiexec /i "$(windows_path "$package")"
check "  puts the package's tokendisk.exe into Program Files (x86)\\tokendisk" same_file "$program_folder/tokendisk.exe" "$exe"
check "  and its tokendisk-logon.exe" same_file "$program_folder/tokendisk-logon.exe" "$runner"
check "  with $(printf '%s ' "${beside_the_program[@]}")beside it, and nothing else" \
  equal "$(ls "$program_folder")" "$(printf '%s\n' "${package_files[@]}" | sort)"
check "  and nowhere else" equal "$(installed_copies)" "$program_folder/tokendisk.exe"
check "  installs no QuenCsp11_T820.dll" equal "$(find "$drive_c" -name QuenCsp11_T820.dll)" ""
check "  leaves PATH as it was" equal "$(system_path)" "$path_before"
check "  adds one Add/Remove Programs entry: name, version, publisher, no Modify or Repair, the folder" \
  equal "$(arp_entries)" "$(arp_entry_of "$package" "$default")"
check "  and remembers the folder" equal "$(remembered)" "InstallDir=$default"
check "  and registers the event log's source tokendisk at the installed runner, with 7 types" \
  equal "$(event_source)" "$(event_source_of "$default")"

setup "the library in SysWOW64" cp "$library" "$syswow64_library"
check "with the library in SysWOW64, the installed program enables the disk device, then finds it enabled" \
  equal "$(two_runs "${default}tokendisk.exe")" "$enabled_then_ok"
check "  and the installed tokendisk-logon.exe says so, with status 0" equal "$(runner_says "$default")" "check ok! 0"
check "  and so does its --check-only" equal "$(runner_says "$default" --check-only)" "check ok! 0"
setup "no library in SysWOW64" rm -f "$syswow64_library"

program_folder_state() { echo "$(installed_copies) $(cksum <"$program_folder/tokendisk.exe") $(arp_entries) $(remembered)"; }
installed=$(program_folder_state)
check "installing the same package again" msiexec /i "$(windows_path "$package")"
check "  changes nothing" equal "$(program_folder_state)" "$installed"
check "installing it again with INSTALLDIR=C:\\elsewhere\\" msiexec /i "$(windows_path "$package")" 'INSTALLDIR=C:\elsewhere\'
check "  changes nothing either: no copy there, the folder stays" equal "$(program_folder_state)" "$installed"

check "the other build of version $version has another ProductCode" \
  not equal "$(property "$other_package" ProductCode)" "$(property "$package" ProductCode)"
check "version $next_version has another ProductCode" \
  not equal "$(property "$next_package" ProductCode)" "$(property "$package" ProductCode)"
check "  and the same UpgradeCode" equal "$(property "$next_package" UpgradeCode)" "$(property "$package" UpgradeCode)"
check "silent install of ${next_package##*/} upgrades it" msiexec /i "$(windows_path "$next_package")"
check "  to one installed copy, of version $next_version" equal "$(installed_copies)" "$program_folder/tokendisk.exe"
check "  which is the newer tokendisk.exe" same_file "$program_folder/tokendisk.exe" "$next_exe"
check "  with one Add/Remove Programs entry, the newer one's" \
  equal "$(arp_entries)" "$(arp_entry_of "$next_package" "$default")"
check "  and the event log's source at its runner" equal "$(event_source)" "$(event_source_of "$default")"

if [ "$refusals" = 1 ]; then
  msiexec /i "$(windows_path "$package")"
  # 1603, ERROR_INSTALL_FAILURE, of which Wine passes on the low byte.
  check "installing version $version over $next_version is refused (1603)" equal "$?" $((1603 & 255))
  check "  and changes nothing" same_file "$program_folder/tokendisk.exe" "$next_exe"
  check "  in Add/Remove Programs either" equal "$(arp_entries)" "$(arp_entry_of "$next_package" "$default")"
fi

setup "a vendor's event log source beside tokendisk's" \
  "$wine" reg add "$vendor_source" /v EventMessageFile /t REG_SZ /d 'C:\vendor\messages.dll' /f
check "silent uninstall" msiexec /x "$(windows_path "$next_package")"
check "  removes the program and its folder" test ! -e "$program_folder"
check "  the Add/Remove Programs entry" equal "$(arp_entries)" ""
check "  the remembered folder" equal "$(remembered)" ""
check "  and the event log's source" equal "$(event_source)" ""
check "  but not the vendor's source beside it" equal "$(vendor_source_value)" 'C:\vendor\messages.dll'

# Into a vendor's folder, beside its library, files of the vendor's own: for
# each shipped file a read-only one under the name it would have without
# "tokendisk-" (README.md for tokendisk-README.md), and a readme.txt. Another
# build of the version, later versions and the removal are given no
# INSTALLDIR, as a deployment tool's fixed command line gives none.
vendor_files=$work_dir/vendor-files
setup "the vendor's folders" mkdir -p "$vendor_files" "$vendor_folder"
setup "the vendor's library" cp "$library" "$vendor_files/QuenCsp11_T820.dll"
# vendor_file NAME: a read-only file of the vendor's.
vendor_file() { echo "The vendor's $1" >"$vendor_files/$1" && chmod a-w "$vendor_files/$1"; }
while read -r plain; do
  setup "the vendor's $plain" vendor_file "$plain"
done < <(shipped "$shipped_list" | sed -n 's|^tokendisk-\([^/]*\)$|\1|p')
setup "the vendor's readme.txt" vendor_file readme.txt
setup "the vendor's files in its folder" cp -p "$vendor_files"/* "$vendor_folder/"
vendor='C:\vendor\'
# vendors_files_untouched [FILE...]: the vendor's folder holds the vendor's
# files as they were, and besides them only the FILEs named.
vendors_files_untouched() {
  local file
  equal "$(ls "$vendor_folder")" "$(printf '%s\n' "$vendor_files"/* "$@" | sed 's|.*/||' | sort)" || return
  for file in "$vendor_files"/*; do same_file "$vendor_folder/${file##*/}" "$file" || return; done
}
only_the_vendors_files() { vendors_files_untouched; }
check "INSTALLDIR=$vendor installs into the vendor's folder" msiexec /i "$(windows_path "$package")" "INSTALLDIR=$vendor"
check "  and only there" equal "$(installed_copies)" "$vendor_folder/tokendisk.exe"
check "  beside the vendor's files, untouched" vendors_files_untouched "${package_files[@]}"
check "  which Add/Remove Programs gives as InstallLocation" equal "$(arp_entries)" "$(arp_entry_of "$package" "$vendor")"
check "  and the package remembers" equal "$(remembered)" "InstallDir=$vendor"
check "  and registers the event log's source at the runner there" equal "$(event_source)" "$(event_source_of "$vendor")"
check "  where the program uses the library beside it" \
  equal "$(two_runs "${vendor}tokendisk.exe")" "$enabled_then_ok"
check "the other build of version $version without INSTALLDIR replaces it there" msiexec /i "$(windows_path "$other_package")"
check "  to one installed copy" equal "$(installed_copies)" "$vendor_folder/tokendisk.exe"
check "  which is the other build's tokendisk.exe" same_file "$vendor_folder/tokendisk.exe" "$other_exe"
check "  beside the vendor's files, untouched" vendors_files_untouched "${package_files[@]}"
check "  with one Add/Remove Programs entry, the other build's, at the same InstallLocation" \
  equal "$(arp_entries)" "$(arp_entry_of "$other_package" "$vendor")"
check "  and the same remembered folder" equal "$(remembered)" "InstallDir=$vendor"
check "version $next_version without INSTALLDIR upgrades it there" msiexec /i "$(windows_path "$next_package")"
check "  to one installed copy, the newer one" equal "$(installed_copies)" "$vendor_folder/tokendisk.exe"
check "  which is the newer tokendisk.exe" same_file "$vendor_folder/tokendisk.exe" "$next_exe"
check "  beside the vendor's files, untouched" vendors_files_untouched "${package_files[@]}"
check "  still at the same InstallLocation" equal "$(arp_entries)" "$(arp_entry_of "$next_package" "$vendor")"
check "  and uses the library beside it" equal "$(two_runs "${vendor}tokendisk.exe")" "$enabled_then_ok"
check "  with the event log's source still at the runner there" equal "$(event_source)" "$(event_source_of "$vendor")"
check "uninstalling it without INSTALLDIR" msiexec /x "$(windows_path "$next_package")"
check "  removes $(printf '%s ' "${package_files[@]}")and leaves the vendor's files as they were" only_the_vendors_files
check "  the Add/Remove Programs entry" equal "$(arp_entries)" ""
check "  the remembered folder" equal "$(remembered)" ""
check "  and the event log's source" equal "$(event_source)" ""

elsewhere='C:\elsewhere\'
check "INSTALLDIR=$vendor again" msiexec /i "$(windows_path "$package")" "INSTALLDIR=$vendor"
check "version $next_version with INSTALLDIR=$elsewhere" msiexec /i "$(windows_path "$next_package")" "INSTALLDIR=$elsewhere"
check "  moves the program there" equal "$(installed_copies)" "$drive_c/elsewhere/tokendisk.exe"
check "  with $(printf '%s ' "${beside_the_program[@]}")beside it" \
  equal "$(ls "$drive_c/elsewhere")" "$(printf '%s\n' "${package_files[@]}" | sort)"
check "  leaving none of its files in the vendor's folder" only_the_vendors_files
check "  Add/Remove Programs gives the new InstallLocation" equal "$(arp_entries)" "$(arp_entry_of "$next_package" "$elsewhere")"
check "  and the package remembers it" equal "$(remembered)" "InstallDir=$elsewhere"
check "  and the event log's source follows the runner there" equal "$(event_source)" "$(event_source_of "$elsewhere")"
check "uninstalling it without INSTALLDIR" msiexec /x "$(windows_path "$next_package")"
check "  removes the program and its folder" test ! -e "$drive_c/elsewhere"
check "  and the event log's source" equal "$(event_source)" ""
check "  while the vendor's folder is still as it was" only_the_vendors_files

# A newer tokendisk.exe found in the vendor's folder is kept: the File table
# gives the program's version, and Windows Installer keeps a newer file.
setup "version $next_version's tokendisk.exe in the vendor's folder" cp "$next_exe" "$vendor_folder/tokendisk.exe"
check "over version $next_version's tokendisk.exe in the vendor's folder, INSTALLDIR=$vendor installs" \
  msiexec /i "$(windows_path "$package")" "INSTALLDIR=$vendor"
check "  keeping that newer tokendisk.exe" same_file "$vendor_folder/tokendisk.exe" "$next_exe"
check "  beside $(printf '%s ' "${beside_the_program[@]}")and the vendor's files, untouched" \
  vendors_files_untouched "${package_files[@]}"
check "  with one Add/Remove Programs entry, the package's" equal "$(arp_entries)" "$(arp_entry_of "$package" "$vendor")"
check "uninstalling it" msiexec /x "$(windows_path "$package")"
check "  removes $(printf '%s ' "${beside_the_program[@]}")and under Wine the newer tokendisk.exe stays" \
  vendors_files_untouched tokendisk.exe
check "  and it is still the newer one" same_file "$vendor_folder/tokendisk.exe" "$next_exe"
check "  the Add/Remove Programs entry goes" equal "$(arp_entries)" ""
rm -f "$vendor_folder/tokendisk.exe"

if [ "$refusals" = 1 ]; then
  # A relative INSTALLDIR would be taken from msiexec's working directory.
  cwd=$work_dir/cwd/in
  setup "a working directory for msiexec" mkdir -p "$cwd"
  for relative in 'vendor\sub\' '..\vendor\' 'C:vendor\'; do
    (cd "$cwd" && msiexec /i "$(windows_path "$package")" "INSTALLDIR=$relative")
    check "INSTALLDIR=$relative is refused (1603)" equal "$?" $((1603 & 255))
    check "  and nothing is installed anywhere" \
      equal "$(find "$drive_c" "$work_dir/cwd" -name 'tokendisk*') $(arp_entries) $(remembered)" "  "
  done
  check "  and the vendor's folder is still as it was" only_the_vendors_files

  # A per-user install is refused before anything is installed: Windows
  # Installer would look for it only among per-user installs, so a per-machine
  # upgrade would leave two.
  for per_user in 'ALLUSERS=""' 'ALLUSERS=0' 'ALLUSERS=2 MSIINSTALLPERUSER=1' 'MSIINSTALLPERUSER=1'; do
    msiexec_typed "/i \"$(windows_path "$package")\" $per_user"
    check "$per_user is refused (1603)" equal "$?" $((1603 & 255))
    check "  and nothing is installed, for the machine or the user" \
      equal "$(find "$drive_c" -name 'tokendisk*') $(arp_entries) $(remembered) $(user_products)" "   "
  done
fi
# A per-user install made by a package that did not refuse it (this one
# without that launch condition) is removed by this package.
per_user_package=$work_dir/accepts-per-user.msi
# without_per_user_refusal: the package, without the launch condition that refuses per-user installs.
without_per_user_refusal() {
  cp "$package" "$per_user_package" && mkdir -p "$work_dir/tables" &&
    msiinfo export "$package" LaunchCondition | grep -v '^Installed OR REMOVE ~= "ALL" OR ((ALLUSERS' \
      >"$work_dir/tables/LaunchCondition.idt" &&
    (cd "$work_dir/tables" && msibuild "$per_user_package" -i LaunchCondition.idt)
}
setup "a package that accepts per-user installs" without_per_user_refusal
check "a package without the refusal installs with ALLUSERS=\"\"" \
  msiexec_typed "/i \"$(windows_path "$per_user_package")\" ALLUSERS=\"\""
check "  for the user" equal "$(user_products)" tokendisk
check "this package removes it, with ALLUSERS=\"\"" msiexec_typed "/x \"$(windows_path "$package")\" ALLUSERS=\"\""
check "  leaving nothing installed" \
  equal "$(find "$drive_c" -name 'tokendisk*') $(arp_entries) $(remembered) $(user_products)" "   "

# An upgrade while the program runs (its library slow to answer) replaces it
# at the next start of Windows: 3010, ERROR_SUCCESS_REBOOT_REQUIRED.
check "install of ${package##*/} again" msiexec /i "$(windows_path "$package")"
setup "the library in SysWOW64" cp "$library" "$syswow64_library"
setup "no answer of the library yet" rm -f "$work_dir/answer" "$work_dir/library.log"
(
  cd "$work_dir" && unset "${!TOKENSIM_@}" || exit 2
  export TOKENSIM_WAIT_FOR=$(windows_path "$work_dir/answer") TOKENSIM_LOG=$(windows_path "$work_dir/library.log") \
         TOKENSIM_STATE=$(windows_path "$work_dir/tokensim.state")
  exec timeout 90 "$wine" "${default}tokendisk.exe" </dev/null >"$work_dir/running.out"
) &
running=$!
for ((tries = 0; tries < 300; tries++)); do
  grep -qx CheckDiskDevice "$work_dir/library.log" 2>/dev/null && break
  sleep 0.1
done
check "while tokendisk.exe runs, waiting for its library" grep -qx CheckDiskDevice "$work_dir/library.log"
msiexec /i "$(windows_path "$next_package")"
check "  version $next_version installs with 3010, a restart needed" equal "$?" $((3010 & 255))
check "  and the running program stays until then" same_file "$program_folder/tokendisk.exe" "$exe"
touch "$work_dir/answer" && wait "$running"
rm -f "$syswow64_library"
check "after the restart (wineboot -r), the program is version $next_version's" \
  bash -c 'timeout 120 "$1" wineboot -r && cmp -- "$2" "$3"' - "$wine" "$program_folder/tokendisk.exe" "$next_exe"
check "  with one Add/Remove Programs entry, the newer one's" equal "$(arp_entries)" "$(arp_entry_of "$next_package" "$default")"
check "uninstalling it by its ProductCode" msiexec /x "$(property "$next_package" ProductCode)"
check "  removes the program and its folder" test ! -e "$program_folder"
if [ "$refusals" = 1 ]; then
  msiexec /x "$(property "$next_package" ProductCode)"
  # 1605, ERROR_UNKNOWN_PRODUCT.
  check "  and once more is refused (1605): not installed" equal "$?" $((1605 & 255))
fi

# The log-on script went with the runner's first release: an upgrade from a
# package that shipped it removes it, with the rest of the old product.
cmd_version=$(property "$cmd_package" ProductVersion)
check "silent install of version $cmd_version, which ships tokendisk-logon.cmd" msiexec /i "$(windows_path "$cmd_package")"
check "  puts tokendisk-logon.cmd beside the program" test -f "$program_folder/tokendisk-logon.cmd"
check "${package##*/} upgrades it" msiexec /i "$(windows_path "$package")"
check "  removing tokendisk-logon.cmd" test ! -e "$program_folder/tokendisk-logon.cmd"
check "  and leaving the package's files, the runner too" \
  equal "$(ls "$program_folder")" "$(printf '%s\n' "${package_files[@]}" | sort)"
check "  with one Add/Remove Programs entry, the package's" equal "$(arp_entries)" "$(arp_entry_of "$package" "$default")"
check "uninstalling it" msiexec /x "$(windows_path "$package")"
check "  removes the program and its folder" test ! -e "$program_folder"

[ "$refusals" = 1 ] || echo "note: the refusals are checked with another build of the version (--refusals)"
checks_passed || { echo "(msiexec logs: $work_dir)"; exit 1; }
