#!/usr/bin/env bash
# Makes the release ZIP with CPack and checks what it holds: tokendisk.exe, as
# built, and the README at the top, and the simulated library only in
# simulator/, never beside the .exe.
#
#   check-release.sh BUILD_DIR ZIP_NAME BUILT_EXE WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
build=$1 zip_name=$2 built=$3 work=$4

rm -rf "$work" && mkdir -p "$work/unpacked" || exit 2
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
zip=$work/$zip_name
[ -f "$zip" ] || { echo "FAIL: no $zip_name; cpack made: $(ls "$work")"; exit 1; }

check "$zip_name holds tokendisk.exe and README.md at the top, the simulated library in simulator/" \
  equal "$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')" \
        "README.md simulator/QuenCsp11_T820.dll tokendisk.exe "
(cd "$work/unpacked" && cmake -E tar xf "$zip") || exit 2
check "its tokendisk.exe is the one built" same_file "$work/unpacked/tokendisk.exe" "$built"
checks_passed
