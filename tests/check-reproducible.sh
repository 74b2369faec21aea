#!/usr/bin/env bash
# Builds tokendisk.exe from two copies of the sources in folders of different
# names with the mingw-x86 preset, and compares the bytes of both with the
# build under test: the file must not depend on where or when it was built.
#
#   check-reproducible.sh SOURCE_DIR BUILT_EXE WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
source=$1 built=$2 work=$3

rm -rf "$work" && mkdir -p "$work" || exit 2
exes=()
for copy in "$work/a" "$work/a-longer-folder/with spaces"; do
  copy_sources "$source" "$copy" || exit 2
  (cd "$copy" && cmake --preset mingw-x86 && cmake --build --preset mingw-x86 --target tokendisk) \
    >"$copy.log" 2>&1 || { echo "FAIL: build in $copy (see $copy.log)"; exit 1; }
  exes+=("$copy/build/mingw-x86/tokendisk.exe")
  sleep 1  # another second: a time stamp would show
done

for exe in "${exes[@]}"; do
  check "$exe is byte-identical to $built" same_file "$exe" "$built"
done
checks_passed
