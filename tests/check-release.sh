#!/usr/bin/env bash
# Checks the release files that tests/make-release.sh made in RELEASE_DIR:
# the ZIP holds the files that SHIPPED_LIST (tests/CMakeLists.txt's) puts
# into it, each as built or as in the sources, and nothing else: so the
# simulated library is only in simulator/, never beside the .exe; every time
# in it is the last commit's; the checksum list and the build record describe
# the files. The package has checks of its own (check-msi.sh).
#
#   check-release.sh --release DIR --source DIR --shipped-list FILE --work DIR
#                    --zip-name NAME --msi-name NAME --sums-name NAME --record-name NAME
set -u
source "$(dirname "$0")/checks.sh"
options release source shipped-list work zip-name msi-name sums-name record-name -- "$@"
mapfile -t zip_files < <(shipped "$shipped_list" zip | LC_ALL=C sort)

setup "a fresh $work" fresh "$work" "$work/zip"
zip=$release/$zip_name
# Without git, a fixed time; the record must say which.
if epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
  epoch_from="the last commit's time" commit=$(git -C "$source" rev-parse HEAD)
  [ -z "$(git -C "$source" status --porcelain)" ] || commit+=" with uncommitted changes"
else
  epoch=315532800 epoch_from="fixed, for a source tree without git" commit="none (not a git checkout)"
fi

check "$sums_name holds the checksums of the ZIP and the package" \
  equal "$(cd "$release" && sha256sum "$zip_name" "$msi_name")" "$(cat "$release/$sums_name")"
record_says() { has_line "$release/$record_name" "$1"; }
check "$record_name names the commit" record_says "commit: $commit"
check "  the time, $epoch, and where it came from" record_says "SOURCE_DATE_EPOCH: $epoch ($epoch_from)"
check "  that nothing was signed" record_says "signed: no"
compiler_package=$(dpkg-query -S "$(realpath "$(command -v i686-w64-mingw32-g++)")" | cut -d: -f1)
for package in "$compiler_package" binutils-mingw-w64-i686 mingw-w64-i686-dev cmake wixl; do
  check "  the version of $package" record_says "package: $package $(dpkg-query -W -f='${Version}' "$package")"
done
# The record asks dpkg-query once for all: each line as a query of that
# package alone gives it, its first architecture's version or "not installed".
alone() {
  local name version
  for name in $(sed -n 's/^package: \([^ ]*\) .*/\1/p' "$release/$record_name"); do
    version=$(dpkg-query --show --showformat='${Version}\n' "$name" 2>/dev/null) || version="not installed"
    echo "package: $name ${version%%$'\n'*}"
  done
}
check "  every package as dpkg-query gives it alone" \
  equal "$(grep '^package: ' "$release/$record_name")" "$(alone)"

check "$zip_name holds $(printf '%s, ' "${zip_files[@]}")and nothing else" \
  equal "$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)" "$(printf '%s\n' "${zip_files[@]}")"
# Each entry as NAME MODE TIME EXTRA-FIELD-BYTES, in the ZIP's order.
zip_entries() {
  /usr/bin/python3 -c 'import sys, zipfile
for e in zipfile.ZipFile(sys.argv[1]).infolist():
    print(e.filename, oct(e.external_attr >> 16), "%04d-%02d-%02dT%02d:%02d:%02d" % e.date_time, len(e.extra))' "$1"
}
# As the ZIP should give them: each file after the folders it lies in, in
# name order (a blank sorts before any character of a name); programs and
# libraries executable.
expected_entries() {
  local name folder
  for name in "${zip_files[@]}"; do
    folder=$name
    while [[ $folder == */* ]]; do
      folder=${folder%/*}
      echo "$folder/ 0o40755"
    done
    case $name in
      *.exe | *.dll) echo "$name 0o100755" ;;
      *) echo "$name 0o100644" ;;
    esac
  done | LC_ALL=C sort -u | sed "s/\$/ $1 0/"
}
when=$(date -u -d "@$((epoch < 315532800 ? 315532800 : epoch / 2 * 2))" +%Y-%m-%dT%H:%M:%S)
check "  in name order, with fixed modes, the time $when and no owner or other extra field" \
  equal "$(zip_entries "$zip")" "$(expected_entries "$when")"
setup "the ZIP's files, extracted" env -C "$work/zip" cmake -E tar xf "$zip"
for name in "${zip_files[@]}"; do
  origin=$(shipped_field "$shipped_list" "$name" ORIGIN)
  check "  its $name is the file it is made from, ${origin##*/} as built or in the sources" \
    same_file "$work/zip/$name" "$origin"
done

checks_passed
