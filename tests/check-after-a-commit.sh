#!/usr/bin/env bash
# A commit without a build: in a repository of the sources, makes the release
# with `cmake --workflow --preset release`, commits a change to the program,
# and runs cpack alone. cpack must refuse, saying why, and leave the first
# commit's release files as they were; scripts/verify-release.sh, at the
# commit that their build record names (as RELEASING.md says), must find them
# identical. The workflow then gives files that name the new commit and are
# identical to what it gives; with an untracked file in the sources, which
# the build may use, their record must say that the commit was not all.
#
#   check-after-a-commit.sh SOURCE_DIR WORK_DIR RECORD_NAME
set -u
source "$(dirname "$0")/checks.sh"
source=$1 work=$2 record_name=$3
repository=$work/repository
release=$repository/build/release
in_repository() { git -C "$repository" -c user.name=tokendisk -c user.email=tokendisk@invalid "$@"; }
# logged NAME COMMAND...: runs COMMAND in the repository, without signing
# settings, its output in WORK_DIR/NAME.log.
logged() {
  local name=$1
  shift
  (cd "$repository" && env -u SOURCE_DATE_EPOCH "$@") \
    >"$work/$name.log" 2>&1
}
recorded_commit() { sed -n 's/^commit: //p' "$1/$record_name"; }

rm -rf "$work" && mkdir -p "$work/first" || exit 2
copy_sources "$source" "$repository" && in_repository init -q && in_repository add -A &&
  in_repository commit -q -m sources || exit 2
first=$(in_repository rev-parse HEAD)
logged first-release cmake --workflow --preset release ||
  { echo "FAIL: the release of the first commit (see $work/first-release.log)"; exit 1; }
cp "$release"/tokendisk-* "$work/first/" || exit 2
sed -i 's/VALUE "FileDescription", "/&Changed: /' "$repository/src/tokendisk.rc" &&
  grep -q 'Changed: ' "$repository/src/tokendisk.rc" && in_repository commit -q -a -m "a change" || exit 2
second=$(in_repository rev-parse HEAD)

check "cpack after a commit without a build fails" not logged cpack cpack --preset release
# CMake wraps the lines of a message.
check "  saying that the build tree is not up to date with its sources" \
  grep -q "is not up to date with its sources" < <(tr -s '\n ' '  ' <"$work/cpack.log")
for file in "$work"/first/*; do
  check "  and leaves ${file##*/} as it was" same_file "$release/${file##*/}" "$file"
done
check "cmake --install refuses too" not logged install cmake --install build/release --prefix "$work/installed"
check "  and installs nothing" not test -e "$work/installed"

logged second-release cmake --workflow --preset release ||
  { echo "FAIL: the release of the second commit (see $work/second-release.log)"; exit 1; }
check "the workflow then gives files whose record names the new commit" equal "$(recorded_commit "$release")" "$second"
check "  and that verify there" logged verify-second bash scripts/verify-release.sh "$release"/*.zip "$release"/*.msi
# An untracked src/version.h is found before the generated one.
printf '#define TOKENDISK_VERSION_NUMBERS 9,9,9,0\n#define TOKENDISK_VERSION_STRING "9.9.9"\n' \
  >"$repository/src/version.h" || exit 2
check "with an untracked src/version.h, the workflow" logged untracked-release cmake --workflow --preset release
check "  gives files whose record says the commit has changes" \
  equal "$(recorded_commit "$release")" "$second with uncommitted changes"
rm "$repository/src/version.h" || exit 2

check "the first commit's files name it" equal "$(recorded_commit "$work/first")" "$first"
in_repository checkout -q "$(recorded_commit "$work/first")" || exit 2
check "  and verify there" logged verify-first bash scripts/verify-release.sh "$work"/first/*.zip "$work"/first/*.msi
checks_passed
