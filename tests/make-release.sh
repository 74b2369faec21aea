#!/usr/bin/env bash
# Makes the release files with CPack from BUILD_DIR, without signing settings
# and without SOURCE_DATE_EPOCH, into WORK_DIR, for the tests that check and
# use them. Fails only when cpack fails or leaves out one of FILE_NAME...
#
#   make-release.sh BUILD_DIR WORK_DIR FILE_NAME...
set -u
unset "${!TOKENDISK_SIGN_@}"  # only the signing settings given here
build=$1 work=$2
shift 2

rm -rf "$work" && mkdir -p "$work" || exit 2
env -u SOURCE_DATE_EPOCH \
  cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
for name in "$@"; do
  [ -f "$work/$name" ] || { echo "FAIL: no $name; cpack made: $(ls "$work")"; exit 1; }
done
echo "ok: cpack made $*"
