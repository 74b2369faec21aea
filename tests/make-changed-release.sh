#!/usr/bin/env bash
# Makes the release files from a copy of the sources with one line changed
# (a program's description), at the time of the release in RELEASE_DIR, into
# WORK_DIR/build/mingw-x86: files that verify-release must find to differ.
#
#   make-changed-release.sh --source DIR --release DIR --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options source release work -- "$@"
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH: \([0-9]*\) .*/\1/p' "$release"/*-build-record.txt)
setup "a fresh work folder" bash -c 'rm -rf "$1" && mkdir -p "$1"' - "$work"
setup "a copy of the sources" copy_sources "$source" "$work"
setup "one line changed" bash -c 'sed -i "s/VALUE \"FileDescription\", \"/&Changed: /" "$1/src/tokendisk.rc" &&
  grep -q "Changed: " "$1/src/tokendisk.rc"' - "$work"
setup "the release of the changed sources" build_release "$work" SOURCE_DATE_EPOCH="$epoch"
echo "ok: the release of the changed sources in $work/build/mingw-x86"
