#!/usr/bin/env bash
# The build record names the variables of packaging/build-environment.txt
# that were set, and not empty, when the release was configured, built or
# packaged: builds the release with the release presets from two copies of
# the sources, one with none of them set, one with some set at each step and
# a value that tries to add a line of its own to the record.
#
#   check-build-environment.sh --source DIR --work DIR --record-name NAME
set -u
source "$(dirname "$0")/checks.sh"
options source work record-name -- "$@"
names=$(/usr/bin/python3 "$source/packaging/tables.py" "$source/packaging/build-environment.txt" NAME 2>&1) ||
  setup_failed "the names of packaging/build-environment.txt" "$names"
none_set=()  # none of build-environment.txt
while read -r name; do
  none_set+=(-u "$name")
done <<<"$names"

setup "a fresh $work" fresh "$work"
# in_copy COPY COMMAND...: runs COMMAND in WORK/COPY with none of the
# variables set but those that COMMAND begins with (NAME=VALUE).
in_copy() {
  local copy=$1
  shift
  setup "$* in $work/$copy" logged "$work/$copy.log" env -C "$work/$copy" "${none_set[@]}" "$@"
}
for copy in none-set some-set; do
  setup "a copy of the sources in $work/$copy" copy_sources "$source" "$work/$copy"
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
