#!/usr/bin/env bash
# Builds the release with `cmake --workflow --preset release` from two clones
# of the sources: one made with core.autocrlf=false, one with
# core.autocrlf=true (Git for Windows' default), and compares the release
# files byte for byte. .gitattributes must keep every file that goes into
# them, is embedded in the program or is read by the build as committed.
#
#   check-autocrlf-clone.sh --source DIR --work DIR --zip-name NAME --msi-name NAME --sums-name NAME
#                           --record-name NAME
set -u
source "$(dirname "$0")/checks.sh"
options source work zip-name msi-name sums-name record-name -- "$@"
release_files=(tokendisk.exe tokendisk-logon.exe tokendisk-logonw.exe "$zip_name" "$msi_name" "$sums_name" "$record_name")

setup "a fresh $work" fresh "$work"
# The sources as they are here, committed to a repository of their own, with
# a file outside the sources that is to get the clone's line ends: the proof
# that the second clone is made with CRLF.
repository=$work/repository
make_repository() {
  copy_sources "$source" "$repository" && mkdir "$repository/probe" &&
    echo '* text -eol' >"$repository/probe/.gitattributes" && printf 'one\ntwo\n' >"$repository/probe/lines.txt" &&
    git -C "$repository" init -q && git -C "$repository" add -A &&
    git -C "$repository" -c user.name=tokendisk -c user.email=tokendisk@invalid commit -q -m sources
}
# release_from_clone AUTOCRLF
release_from_clone() {
  local clone=$work/autocrlf-$1
  git -c core.autocrlf="$1" clone -q "$repository" "$clone" &&
    logged "$clone.log" env -C "$clone" cmake --workflow --preset release
}
setup "a git repository of the sources, with a probe of line ends" make_repository
for autocrlf in false true; do
  setup "the release from a clone with core.autocrlf=$autocrlf" release_from_clone $autocrlf
done

crlf=$work/autocrlf-true
check "the clone with core.autocrlf=true gives CRLF where .gitattributes lets it" \
  equal "$(od -An -c "$crlf/probe/lines.txt" | tr -s ' ')" " o n e \\r \\n t w o \\r \\n"
# The files of the sources that a clone turns to CRLF in the work tree (not
# those committed with CRLF, such as the summary's logs, which -text keeps
# as they are).
crlf_files() { git -C "$1" ls-files --eol | awk '$1 !~ /crlf/ && $2 ~ /crlf/ && $NF !~ /^probe\// { print $NF }' | tr '\n' ' '; }
check "  and to no file of the sources" equal "$(crlf_files "$crlf")" ""
check "  as in the clone with core.autocrlf=false" equal "$(crlf_files "$work/autocrlf-false")" "$(crlf_files "$crlf")"
for file in "${release_files[@]}"; do
  check "$file is byte-identical in both" \
    same_build "$crlf/build/release/$file" "$work/autocrlf-false/build/release/$file"
done
checks_passed
