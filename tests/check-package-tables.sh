#!/usr/bin/env bash
# Reads back with msitools the tables that packaging/patch-msi-tables.py and
# the package source write for the installer's rules, in the unsigned and
# the signed package of a version and in a rebuild of the unsigned one at
# another time: tokendisk.exe's version, the Upgrade rows, where the old
# version's removal runs, the checks of INSTALLDIR and the refusal of a
# per-user install, and the event log's source. Wine's msiexec shows neither
# the removal's place in the transaction nor a refusal's message.
# Every two of these builds of the version, and LATER_MSI, the rebuild
# packaged again a second later, have one ProductCode only when they have
# the same bytes.
#
#   check-package-tables.sh --python FILE --unsigned-msi FILE --signed-msi FILE --rebuilt-msi FILE
#                           --later-msi FILE --work DIR
#
# --python is an interpreter that has pefile.
set -u
source "$(dirname "$0")/checks.sh"
options python unsigned-msi signed-msi rebuilt-msi later-msi work -- "$@"
unsigned=$unsigned_msi signed=$signed_msi rebuilt=$rebuilt_msi later=$later_msi

setup "a fresh $work" fresh "$work"
# table PACKAGE NAME: the rows of an MSI table, tab-separated, without its header lines.
table() { msiinfo export "$1" "$2" 2>/dev/null | tr -d '\r' | tail -n +4; }
property() { table "$1" Property | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
file_version() {
  "$python" -c 'import sys, pefile
fixed = pefile.PE(sys.argv[1]).VS_FIXEDFILEINFO[0]
print("%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF))' "$1"
}
# action_after PACKAGE SEQUENCE ACTION: the action that runs right after ACTION.
action_after() {
  table "$1" "$2" | sort -t $'\t' -k 3,3n | awk -F '\t' -v action="$3" 'found { print $1; exit } $1 == action { found = 1 }'
}
# sequence_number PACKAGE SEQUENCE ACTION
sequence_number() { table "$1" "$2" | awk -F '\t' -v action="$3" '$1 == action { print $3 }'; }
# absolute_conditions PACKAGE SEQUENCE: the conditions of the actions that set
# InstallDirIsAbsolute (type 51), between the remembered folder's use and LaunchConditions.
absolute_conditions() {
  local from to action
  from=$(sequence_number "$1" "$2" UseRememberedInstallDir) to=$(sequence_number "$1" "$2" LaunchConditions)
  table "$1" CustomAction | awk -F '\t' '$2 % 64 == 51 && $3 == "InstallDirIsAbsolute" && $4 == 1 { print $1 }' |
    while read -r action; do
      table "$1" "$2" | awk -F '\t' -v action="$action" -v from="$from" -v to="$to" \
        '$1 == action && $3 > from && $3 < to { print $2 }'
    done
}
# roots_not_absolute PACKAGE SEQUENCE: the drive roots A:\ to Z:\ and the UNC
# root \\ that set no InstallDirIsAbsolute, and every condition that is not
# such roots joined by OR.
roots_not_absolute() {
  local conditions root
  conditions=$(absolute_conditions "$1" "$2")
  for root in {A..Z}; do
    grep -qxE "(.* OR )?INSTALLDIR ~<< \"$root:\\\\\"( OR .*)?" <<<"$conditions" || echo "$root:\\"
  done
  grep -qxE '(.* OR )?INSTALLDIR << "\\\\"( OR .*)?' <<<"$conditions" || echo '\\'
  grep -vxE 'INSTALLDIR ~?<< "[^"]*"( OR INSTALLDIR ~?<< "[^"]*")*' <<<"$conditions"
}

version=$(property "$unsigned" ProductVersion) upgrade_code=$(property "$unsigned" UpgradeCode)
for package in "$unsigned" "$signed"; do
  name=${package#"${package%/*/*}"/}
  setup "$name's files, extracted by msiextract" bash -c 'mkdir -p "$1" && msiextract -C "$1" "$2"' - "$work/$name" "$package"
  exe=$work/$name/Program\ Files/tokendisk/tokendisk.exe
  check "$name: the File table gives tokendisk.exe the version of its version information, $(file_version "$exe")" \
    equal "$(table "$package" File | awk -F '\t' '$3 == "tokendisk.exe" { print $5 }')" "$(file_version "$exe")"
  # UpgradeCode, VersionMin, VersionMax, Language, Attributes (256 and 512:
  # minimum and maximum inclusive; 2: only detect), Remove, ActionProperty.
  check "  its Upgrade rows find a lower version and this same one to remove, and a higher one to refuse" \
    equal "$(table "$package" Upgrade | sort)" "$(sort <<EOF
$upgrade_code		$version		1		WIX_UPGRADE_DETECTED
$upgrade_code	$version	$version		768		WIX_UPGRADE_DETECTED
$upgrade_code	$version			2		WIX_DOWNGRADE_DETECTED
EOF
)"
  check "  it removes the old version right after InstallInitialize, inside the new one's transaction" \
    equal "$(action_after "$package" InstallExecuteSequence InstallInitialize)" RemoveExistingProducts
  for sequence in InstallUISequence InstallExecuteSequence; do
    check "  its $sequence takes INSTALLDIR on each drive A: to Z: and on a UNC path as absolute, and nothing else" \
      equal "$(roots_not_absolute "$package" "$sequence")" ""
  done
  check "  and LaunchConditions refuses any other INSTALLDIR, but not a removal, with a message" \
    equal "$(table "$package" LaunchCondition | grep -F InstallDirIsAbsolute)" \
          'REMOVE ~= "ALL" OR NOT INSTALLDIR OR InstallDirIsAbsolute	INSTALLDIR must be a full path, on a drive (C:\...) or a UNC path (\\server\share\...).'
  check "  and a per-user install, but not a removal or a run of the installed product, with a message" \
    equal "$(table "$package" LaunchCondition | grep -F MSIINSTALLPERUSER)" \
          'Installed OR REMOVE ~= "ALL" OR ((ALLUSERS = 1 OR ALLUSERS = 2) AND MSIINSTALLPERUSER <> 1)	tokendisk installs for all users of the machine only: leave out ALLUSERS="" and MSIINSTALLPERUSER=1.'
  # The event log's source: Root 2 is HKLM, "#7" a number, [#FILE] the
  # installed path of the File row FILE. One component of the feature,
  # whose key path is the first value, holds both.
  runner_file=$(table "$package" File | awk -F '\t' '$3 ~ /(^|[|])tokendisk-logon[.]exe$/ { print $1 }')
  source_key='SYSTEM\CurrentControlSet\Services\EventLog\Application\tokendisk'
  check "  its Registry table registers the event log's source tokendisk: the installed runner, 7 types" \
    equal "$(table "$package" Registry | awk -F '\t' '$3 ~ /EventLog/ { print $2, $3, $4, $5, $6 }' | sort)" \
          "$(printf '2 %s %s %s EventSource\n' "$source_key" EventMessageFile "[#$runner_file]" "$source_key" TypesSupported '#7')"
  # Component: Component, ComponentId, Directory_, Attributes (4: its key path is a Registry row), Condition, KeyPath.
  key_path=$(table "$package" Component | awk -F '\t' '$1 == "EventSource" { print $4, $6 }')
  check "  in a component of its own, whose key path is the EventMessageFile value" \
    equal "${key_path% *} $(table "$package" Registry | awk -F '\t' -v row="${key_path#* }" '$1 == row { print $4 }')" \
          "4 EventMessageFile"
  check "  in the feature" \
    equal "$(table "$package" FeatureComponents | awk -F '\t' '$2 == "EventSource" { print $1 }')" tokendisk
done

# Each different build of a version is a product of its own. The rebuild
# differs when its time does (a tree without git has a fixed one); the one
# packaged a second later differs from it in its summary information only.
builds=("$unsigned" "$signed" "$rebuilt" "$later")
short_name() { echo "${1#"${1%/*/*}"/}"; }
for other in "${builds[@]:1}"; do
  check "$(short_name "$other"), another build of version $version, has the same version" \
    equal "$(property "$other" ProductVersion)" "$version"
  check "  and UpgradeCode" equal "$(property "$other" UpgradeCode)" "$upgrade_code"
done
for ((i = 0; i < ${#builds[@]}; i++)); do
  for ((j = i + 1; j < ${#builds[@]}; j++)); do
    one=${builds[i]} other=${builds[j]}
    if cmp -s "$other" "$one"; then
      check "$(short_name "$other"), with the same bytes as $(short_name "$one"), has its ProductCode" \
        equal "$(property "$other" ProductCode)" "$(property "$one" ProductCode)"
    else
      check "$(short_name "$other"), with other bytes than $(short_name "$one"), has another ProductCode" \
        not equal "$(property "$other" ProductCode)" "$(property "$one" ProductCode)"
    fi
  done
done
checks_passed
