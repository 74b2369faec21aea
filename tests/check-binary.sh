#!/usr/bin/env bash
# Reads a built tokendisk.exe back and checks what the file itself carries.
#
#   check-binary.sh EXE VERSION OBJDUMP LLVM_READOBJ [TEXT_THAT_MUST_NOT_APPEAR...]
set -u
exe=$1 version=$2 objdump=$3 readobj=$4
shift 4

source "$(dirname "$0")/checks.sh"

headers=$("$objdump" -p "$exe") || exit 2
resources=$("$readobj" --coff-resources "$exe") || exit 2

# The bytes of resource TYPE NAME (numeric ids), in lower-case hex.
resource_hex() {
  awk -v type="(ID $1)" -v name="(ID $2)" '
    /^  Type:/ { in_type = index($0, type) > 0 }
    /^    Name:/ { in_name = in_type && index($0, name) > 0 }
    in_name && /Data \($/ { data = 1; next }
    data && /^ *\)$/ { data = 0 }
    data { sub(/^ *[0-9A-F]+: /, ""); sub(/ *\|.*$/, ""); gsub(/ /, ""); printf "%s", tolower($0) }
  ' <<<"$resources"
}
bytes() { printf '%b' "$(sed 's/../\\x&/g')"; }
# The value of a StringFileInfo entry: the text after its key, NULs as line ends.
version_string() {
  bytes <<<"$version_hex" | iconv -f UTF-16LE -t UTF-8 | tr '\0' '\n' |
    awk -v key="$1" 'found && $0 != "" { print; exit } $0 ~ key "$" { found = 1 }'
}
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

check "PE32 for i386" grep -q 'file format pei-i386' <<<"$headers"
check "console subsystem" grep -q '^Subsystem.*(Windows CUI)' <<<"$headers"
check "imports only KERNEL32.dll and msvcrt.dll" \
  equal "$(grep -o 'DLL Name: .*' <<<"$headers" | sort | tr '\n' ' ')" "DLL Name: KERNEL32.dll DLL Name: msvcrt.dll "
check "DYNAMIC_BASE (ASLR)" grep -q '^[[:space:]]*DYNAMIC_BASE$' <<<"$headers"
check "NX_COMPAT (DEP)" grep -q '^[[:space:]]*NX_COMPAT$' <<<"$headers"
check "no time stamp in the PE header" grep -q '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970$' <<<"$headers"

check "exactly one manifest" equal "$(grep -c 'Type: MANIFEST' <<<"$resources")" 1
check "the manifest is resource 1" test -n "$(resource_hex 24 1)"
check "manifest asks for asInvoker without UI access" \
  grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' < <(resource_hex 24 1 | bytes)

version_hex=$(resource_hex 16 1)
IFS=. read -r major minor patch <<<"$version"
numbers=$(le32 $((major << 16 | minor)))$(le32 $((patch << 16)))
check "fixed file and product version $version.0" grep -q "bd04effe00000100$numbers$numbers" <<<"$version_hex"
for entry in "FileVersion=$version" "ProductVersion=$version" "OriginalFilename=tokendisk.exe" \
  "InternalName=tokendisk" "ProductName=tokendisk"; do
  check "version information $entry" equal "${entry%%=*}=$(version_string "${entry%%=*}")" "$entry"
done
check "version information has a FileDescription" test -n "$(version_string FileDescription)"

size=$(stat -c %s "$exe")
check "at most 20 KiB ($size bytes)" test "$size" -le 20480
for text in "$@"; do
  check "does not contain \"$text\"" test "$(grep -c -a -F -- "$text" "$exe")" = 0
done

checks_passed
