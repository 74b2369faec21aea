#!/usr/bin/env bash
# The build record names the variables of packaging/build-environment.txt
# that were set, and not empty, when the release was configured, built or
# packaged: builds the release with the release presets from two copies of
# the sources, one with none of them set, one with some set at each step and
# a value that tries to add a line of its own to the record.
#
#   check-build-environment.sh SOURCE_DIR WORK_DIR RECORD_NAME
set -u
source "$(dirname "$0")/checks.sh"
source=$1 work=$2 record_name=$3
none_set=()  # none of build-environment.txt
while read -r name; do
  none_set+=(-u "$name")
done < <(grep -v '^#' "$source/packaging/build-environment.txt")

rm -rf "$work" && mkdir -p "$work" || exit 2
# in_copy COPY COMMAND...: runs COMMAND in WORK_DIR/COPY with none of the
# variables set but those that COMMAND begins with (NAME=VALUE).
in_copy() {
  local copy=$1
  shift
  (cd "$work/$copy" && env "${none_set[@]}" "$@") >>"$work/$copy.log" 2>&1 ||
    { echo "FAIL: $* in $work/$copy (see $work/$copy.log)"; exit 1; }
}
for copy in none-set some-set; do
  copy_sources "$source" "$work/$copy" || exit 2
done
in_copy none-set cmake --workflow --preset release
forged=$'/x\nenvironment: FORGED=1'
in_copy some-set CFLAGS=-O1 LDFLAGS= cmake --preset release
in_copy some-set CPATH=/nonexistent cmake --build --preset release
in_copy some-set PYTHONHASHSEED=0 CMAKE_PREFIX_PATH="$forged" cpack --preset release

environment() { grep '^environment: ' "$work/$1/build/release/$record_name" | tr '\n' '|'; }
check "with none set, the build record says so" equal "$(environment none-set)" "environment: none|"
check "with some set when it was configured, built and packaged, it names them with their values" \
  equal "$(environment some-set)" \
  'environment: CFLAGS=-O1|environment: CPATH=/nonexistent|environment: CMAKE_PREFIX_PATH=/x\nenvironment: FORGED=1|environment: PYTHONHASHSEED=0|'
checks_passed
