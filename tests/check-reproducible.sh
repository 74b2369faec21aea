#!/usr/bin/env bash
# Builds the release twice from copies of the sources with the mingw-x86
# preset and compares the bytes: the second build lies in a deeper folder of
# other names (in a folder of its own under TMPDIR, so that another user can
# enter it wherever the build tree lies), runs later, under another uid/gid
# (when run as root), another umask and another time zone. tokendisk.exe must
# also be the build under test's. Then checks the time that a tree without
# git and without SOURCE_DATE_EPOCH gets.
#
#   check-reproducible.sh SOURCE_DIR BUILT_EXE WORK_DIR ZIP_NAME MSI_NAME RECORD_NAME
set -u
source "$(dirname "$0")/checks.sh"
source=$1 built=$2 work=$3 zip_name=$4 msi_name=$5 record_name=$6
release_files=(tokendisk.exe "$zip_name" "$msi_name")
builder_uid=54321  # no account needed

# A run killed outright leaves its folder under TMPDIR; the next one removes it.
leftover=$(cat "$work/other-folder" 2>/dev/null) && [[ $leftover == */tokendisk-reproducible-?????? ]] &&
  rm -rf "$leftover"
rm -rf "$work" && mkdir -p "$work" || exit 2
other=$(mktemp -d "${TMPDIR:-/tmp}/tokendisk-reproducible-XXXXXX") && echo "$other" >"$work/other-folder" || exit 2
trap 'rm -rf "$other"' EXIT
trap 'exit 1' INT TERM HUP
first=$work/a second="$other/b-in-a-longer-folder/with spaces/and deeper"
for copy in "$first" "$second"; do
  copy_sources "$source" "$copy" || exit 2
done
mkdir "$other/tmp" || exit 2
export SOURCE_DATE_EPOCH=1700000000

as_builder=(env HOME="$second" TMPDIR="$other/tmp")
if [ "$(id -u)" -eq 0 ]; then
  chown -R "$builder_uid:$builder_uid" "$other" || exit 2
  as_builder=(setpriv --reuid="$builder_uid" --regid="$builder_uid" --clear-groups "${as_builder[@]}")
  if ! said=$("${as_builder[@]}" test -r "$second/CMakePresets.json" 2>&1); then
    echo "FAIL: the second build cannot run as uid $builder_uid in $second${said:+: $said}"
    echo "  (it needs setpriv, and every folder above $other open to other users: set TMPDIR to such a folder)"
    exit 1
  fi
else
  echo "note: not root, so the second build runs as the same user"
fi

(umask 022 && export TZ=UTC && build_release "$first") >"$work/a.log" 2>&1 ||
  { echo "FAIL: build in $first (see $work/a.log)"; exit 1; }
sleep 2  # later by more than a ZIP's two-second step
(umask 077 && export TZ=Pacific/Chatham && build_release "$second" "${as_builder[@]}") >"$work/b.log" 2>&1 ||
  { echo "FAIL: build in $second (see $work/b.log)"; exit 1; }

for file in "${release_files[@]}"; do
  check "$file is byte-identical in both builds" \
    same_build "$second/build/mingw-x86/$file" "$first/build/mingw-x86/$file"
done
check "tokendisk.exe is byte-identical to the build under test's" same_build "$first/build/mingw-x86/tokendisk.exe" "$built"
check "the build record says where the time came from" \
  grep -qxF "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH (set by SOURCE_DATE_EPOCH)" "$first/build/mingw-x86/$record_name"

# The copies hold no .git.
(cd "$first" && env -u SOURCE_DATE_EPOCH cpack --preset mingw-x86 -B "$work/no-time-given") >"$work/c.log" 2>&1 ||
  { echo "FAIL: cpack without SOURCE_DATE_EPOCH (see $work/c.log)"; exit 1; }
check "without git and SOURCE_DATE_EPOCH, the time is 1980-01-01 00:00:00 UTC" \
  grep -qxF "SOURCE_DATE_EPOCH: 315532800 (fixed, for a source tree without git)" "$work/no-time-given/$record_name"
check "  in the package too" \
  grep -qx 'Created: Tue Jan  1 00:00:00 1980' < <(TZ=UTC msiinfo suminfo "$work/no-time-given/$msi_name")
checks_passed
