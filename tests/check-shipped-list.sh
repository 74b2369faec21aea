#!/usr/bin/env bash
# packaging/shipped-files.txt, read by packaging/shipped-files.cmake, which
# stops the configure step at a line it refuses. The real list passes, and
# so does it with one more file; each list of a table of bad ones is
# refused, naming the line and what it needs. Above all: a name that does
# not start with "tokendisk-" (but the program's and the simulated library's)
# could meet a vendor's file of that name in the folder the package installs
# into, and two names that differ only in letter case are one file on Windows.
#
#   check-shipped-list.sh --source DIR --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options source work -- "$@"
real=$source/packaging/shipped-files.txt

setup "a fresh $work" fresh "$work"
# reads LIST: the reader's errors, one a line; its status.
reads() {
  local said status
  said=$(cmake -DLIST="$1" -P "$source/packaging/shipped-files.cmake" 2>&1)
  status=$?
  cmake_errors <<<"$said"
  return $status
}
check "the real list passes" reads "$real"
{ cat "$real" &&
    echo 'README.md  tokendisk-one-more-file.txt  zip,msi  9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A  -'; } >"$work/one-more.txt" ||
  setup_failed "the list with one more file"
check "  and so does it with one more file of a name of its own" reads "$work/one-more.txt"

exe='tokendisk  tokendisk.exe  zip,msi  6B0C9B1E-3D52-4C2F-9A57-1F0B8E3A6C41  signed'
readme='README.md  tokendisk-README.md  zip,msi  0E7D4A2C-58B1-4F93-B6E0-9C2A7D15F3B8  -'
guide='README.md  tokendisk-quick-start.md  msi  3C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E6F  -'
new_guid=5A0B6C1D-2E3F-4A5B-8C6D-7E8F9A0B1C2D
# Each: what the reader must ask for, then the line it must stop at; the
# list is the lines above and that one.
bad_lines=(
  'starts with "tokendisk-"'    "README.md  LICENSE.txt  zip,msi  $new_guid  -"
  'starts with "tokendisk-"'    'README.md  docs/README.md  zip  -  -'
  'starts with "tokendisk-"'    'README.md  simulator/readme.txt  zip  -  -'
  'starts with "tokendisk-"'    "tokendisk  Tokendisk.exe  msi  $new_guid  -"
  'in any letter case'          "README.md  tokendisk-readme.md  zip,msi  $new_guid  -"
  'in any letter case'          'README.md  tokendisk-Readme.MD  zip  -  -'
  'a GUID of its own'           'README.md  tokendisk-LICENSE.txt  msi  0E7D4A2C-58B1-4F93-B6E0-9C2A7D15F3B8  -'
  'a GUID in capitals'          'README.md  tokendisk-LICENSE.txt  zip,msi  -  -'
  'a GUID in capitals'          'README.md  tokendisk-LICENSE.txt  msi  5a0b6c1d-2e3f-4a5b-8c6d-7e8f9a0b1c2d  -'
  'no GUID (-)'                 "README.md  tokendisk-LICENSE.txt  zip  $new_guid  -"
  'zip, msi or zip,msi'         "README.md  tokendisk-LICENSE.txt  exe  $new_guid  -"
  'without a folder'            "README.md  tokendisk-docs/LICENSE.txt  msi  $new_guid  -"
  'another Id'                  "README.md  tokendisk-quick_start.md  msi  $new_guid  -"
  'letters, digits'             "README.md  tokendisk-\"/><File.txt  msi  $new_guid  -"
  'letters, digits'             'README.md  tokendisk-docs/../README.md  zip  -  -'
  'letters, digits'             "README.md  tokendisk-README.md.  msi  $new_guid  -"
  'letters, digits'             'README.md  tokendisk-docs./README.md  zip  -  -'
  'letters, digits'             'README.md  tokendisk-docs/CON  zip  -  -'
  'letters, digits'             'README.md  tokendisk-docs/nul.txt  zip  -  -'
  'letters, digits'             'README.md  tokendisk-docs/Com1.tar.gz  zip  -  -'
  'letters, digits'             'README.md  tokendisk-docs/LPT0  zip  -  -'
  'in any letter case'          'README.md  tokendisk-README.MD/notes.txt  zip  -  -'
  'in any letter case'          'README.md  tokendisk-Quick-Start.md/notes.txt  zip  -  -'
  'inside the sources'          '/etc/passwd  tokendisk-passwd  zip  -  -'
  'inside the sources'          '../../outside.txt  tokendisk-outside.txt  zip  -  -'
  'inside the sources'          'packaging/../../outside.txt  tokendisk-outside.txt  zip  -  -'
  'inside the sources'          'C:/outside.txt  tokendisk-outside.txt  zip  -  -'
  'SOURCE SHIPS-AS IN GUID SIGNED'     'README.md  tokendisk-LICENSE.txt zip,msi  -'
  'SOURCE SHIPS-AS IN GUID SIGNED'     "README.md  tokendisk-LICENSE .txt  zip,msi  $new_guid  -"
  'signed or -'                 'README.md  tokendisk-LICENSE.txt  zip  -  yes'
  'a program (.exe)'            'README.md  tokendisk-LICENSE.txt  zip  -  signed'
)
squeezed() { tr -s ' ' <<<"$1"; }
# refused STATUS SAID NEEDS LINE: the reader failed (SAID, its errors), saying what the line needs and naming it.
refused() {
  [ "$1" -ne 0 ] && [[ $2 == *"$3"*": $(squeezed "$4")"* ]] && return
  printf '  expected: an error that says %s, ending ": %s"\n  actual:   %s\n' "$3" "$(squeezed "$4")" \
    "${2:-exit status $1 and no error}"
  return 1
}
for ((i = 0; i < ${#bad_lines[@]}; i += 2)); do
  needs=${bad_lines[i]} line=${bad_lines[i + 1]}
  printf '%s\n' '# a list' "$exe" "$readme" "$guide" "$line" >"$work/bad.txt" || setup_failed "a list with the line $line"
  said=$(reads "$work/bad.txt")
  check "a list with the line '$line' is refused, as one that needs $needs" refused $? "$said" "$needs" "$line"
done
checks_passed
