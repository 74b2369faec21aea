#!/usr/bin/env bash
# Makes the release ZIP with CPack and checks what it holds: tokendisk.exe, as
# built, and the README at the top, and the simulated library only in
# simulator/, never beside the .exe.
#
#   check-release.sh BUILD_DIR ZIP_NAME BUILT_EXE WORK_DIR
set -u
build=$1 zip_name=$2 built=$3 work=$4

rm -rf "$work" && mkdir -p "$work/unpacked" || exit 2
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
zip=$work/$zip_name
[ -f "$zip" ] || { echo "FAIL: no $zip_name; cpack made: $(ls "$work")"; exit 1; }

status=0
files=$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
expected="README.md simulator/QuenCsp11_T820.dll tokendisk.exe "
if [ "$files" = "$expected" ]; then
  echo "ok: $zip_name holds $files"
else
  printf 'FAIL: what %s holds\n  expected: %s\n  actual:   %s\n' "$zip_name" "$expected" "$files"
  status=1
fi
(cd "$work/unpacked" && cmake -E tar xf "$zip") || exit 2
if cmp "$built" "$work/unpacked/tokendisk.exe"; then
  echo "ok: its tokendisk.exe is the one built"
else
  echo "FAIL: its tokendisk.exe differs from $built"
  status=1
fi
exit $status
