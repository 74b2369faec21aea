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
#   check-after-a-commit.sh --source DIR --work DIR --record-name NAME
set -u
source "$(dirname "$0")/checks.sh"
options source work record-name -- "$@"
repository=$work/repository
release=$repository/build/release
in_repository() { git -C "$repository" -c user.name=tokendisk -c user.email=tokendisk@invalid "$@"; }
# run NAME COMMAND...: runs COMMAND in the repository, without signing
# settings, its output in WORK/NAME.log.
run() {
  local name=$1
  shift
  logged "$work/$name.log" env -C "$repository" -u SOURCE_DATE_EPOCH "$@"
}
recorded_commit() { sed -n 's/^commit: //p' "$1/$record_name"; }
make_repository() {
  copy_sources "$source" "$repository" && in_repository init -q && in_repository add -A &&
    in_repository commit -q -m sources
}
commit_a_change() {
  sed -i 's/VALUE "FileDescription", "/&Changed: /' "$repository/src/tokendisk.rc" &&
    grep -q 'Changed: ' "$repository/src/tokendisk.rc" && in_repository commit -q -a -m "a change"
}

setup "a fresh $work" fresh "$work" "$work/first"
setup "a git repository of the sources" make_repository
first=$(in_repository rev-parse HEAD)
setup "the release of the first commit" run first-release cmake --workflow --preset release
setup "a copy of the first commit's release files" cp "$release"/tokendisk-* "$work/first/"
setup "a commit that changes src/tokendisk.rc" commit_a_change
second=$(in_repository rev-parse HEAD)

check "cpack after a commit without a build fails" not run cpack cpack --preset release
check "  saying that the build tree is not up to date with its sources" \
  says <(cmake_errors <"$work/cpack.log") "is not up to date with its sources"
for file in "$work"/first/*; do
  check "  and leaves ${file##*/} as it was" same_file "$release/${file##*/}" "$file"
done
check "cmake --install refuses too" not run install cmake --install build/release --prefix "$work/installed"
check "  and installs nothing" not test -e "$work/installed"

setup "the release of the second commit" run second-release cmake --workflow --preset release
check "the workflow then gives files whose record names the new commit" equal "$(recorded_commit "$release")" "$second"
check "  and that verify there" run verify-second bash scripts/verify-release.sh "$release"/*.zip "$release"/*.msi
# An untracked src/version.h is found before the generated one.
printf '#define TOKENDISK_VERSION_NUMBERS 9,9,9,0\n#define TOKENDISK_VERSION_STRING "9.9.9"\n' \
  >"$repository/src/version.h" || setup_failed "an untracked src/version.h"
check "with an untracked src/version.h, the workflow" run untracked-release cmake --workflow --preset release
check "  gives files whose record says the commit has changes" \
  equal "$(recorded_commit "$release")" "$second with uncommitted changes"
setup "src/version.h taken away" rm "$repository/src/version.h"

check "the first commit's files name it" equal "$(recorded_commit "$work/first")" "$first"
setup "a checkout of the first commit" in_repository checkout -q "$(recorded_commit "$work/first")"
check "  and verify there" run verify-first bash scripts/verify-release.sh "$work"/first/*.zip "$work"/first/*.msi
checks_passed
