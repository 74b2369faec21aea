#!/usr/bin/env bash
# Builds the release twice from copies of the sources with the mingw-x86
# preset and compares the bytes: the second build lies in a deeper folder of
# other names (in a folder of its own under TMPDIR, so that another user can
# enter it wherever the build tree lies), runs later, under another uid/gid
# (when run as root), another umask and another time zone. tokendisk.exe must
# also be the build under test's. Then checks the time that a tree without
# git and without SOURCE_DATE_EPOCH gets.
#
#   check-reproducible.sh --source DIR --exe FILE --work DIR --zip-name NAME --msi-name NAME --record-name NAME
#
# FILE is the tokendisk.exe of the build under test.
set -u
source "$(dirname "$0")/checks.sh"
options source exe work zip-name msi-name record-name -- "$@"
built=$exe
release_files=(tokendisk.exe "$zip_name" "$msi_name")
builder_uid=54321  # no account needed

# A run killed outright leaves its folder under TMPDIR; the next one removes it.
leftover=$(cat "$work/other-folder" 2>/dev/null) && [[ $leftover == */tokendisk-reproducible-?????? ]] &&
  rm -rf "$leftover"
setup "a fresh $work" fresh "$work"
other=$(mktemp -d "${TMPDIR:-/tmp}/tokendisk-reproducible-XXXXXX") && echo "$other" >"$work/other-folder" ||
  setup_failed "a folder of the second build's own under ${TMPDIR:-/tmp}"
trap 'rm -rf "$other"' EXIT
trap 'exit 1' INT TERM HUP
first=$work/a second="$other/b-in-a-longer-folder/with spaces/and deeper"
for copy in "$first" "$second"; do
  setup "a copy of the sources in $copy" copy_sources "$source" "$copy"
done
setup "a TMPDIR for the second build" mkdir "$other/tmp"
export SOURCE_DATE_EPOCH=1700000000

as_builder=(env HOME="$second" TMPDIR="$other/tmp")
if [ "$(id -u)" -eq 0 ]; then
  setup "the second build's folder given to uid $builder_uid" chown -R "$builder_uid:$builder_uid" "$other"
  as_builder=(setpriv --reuid="$builder_uid" --regid="$builder_uid" --clear-groups "${as_builder[@]}")
  # It needs setpriv, and every folder above $other open to other users:
  # TMPDIR is to be such a folder.
  setup "the second build can run as uid $builder_uid in $second" "${as_builder[@]}" test -r "$second/CMakePresets.json"
else
  echo "note: not root, so the second build runs as the same user"
fi

# build_in UMASK TZ DIR [COMMAND...]: build_release DIR [COMMAND...] under UMASK and in the time zone TZ.
build_in() { (umask "$1" && export TZ=$2 && build_release "${@:3}"); }
setup "the build in $first" logged "$work/a.log" build_in 022 UTC "$first"
sleep 2  # later by more than a ZIP's two-second step
setup "the build in $second" logged "$work/b.log" build_in 077 Pacific/Chatham "$second" "${as_builder[@]}"

for file in "${release_files[@]}"; do
  check "$file is byte-identical in both builds" \
    same_build "$second/build/mingw-x86/$file" "$first/build/mingw-x86/$file"
done
check "tokendisk.exe is byte-identical to the build under test's" same_build "$first/build/mingw-x86/tokendisk.exe" "$built"
check "the build record says where the time came from" \
  has_line "$first/build/mingw-x86/$record_name" "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH (set by SOURCE_DATE_EPOCH)"

# The copies hold no .git.
setup "cpack without SOURCE_DATE_EPOCH" logged "$work/c.log" \
  env -C "$first" -u SOURCE_DATE_EPOCH cpack --preset mingw-x86 -B "$work/no-time-given"
check "without git and SOURCE_DATE_EPOCH, the time is 1980-01-01 00:00:00 UTC" \
  has_line "$work/no-time-given/$record_name" "SOURCE_DATE_EPOCH: 315532800 (fixed, for a source tree without git)"
check "  in the package too" \
  has_line <(TZ=UTC msiinfo suminfo "$work/no-time-given/$msi_name") 'Created: Tue Jan  1 00:00:00 1980'
checks_passed
