#!/usr/bin/env bash
# scripts/verify-release.sh end to end on files that differ, in one run with
# the test's roots: the release of changed sources (CHANGED_DIR, made by
# make-changed-release.sh), a signed package with one byte of a message
# changed and a signed program with one byte of its code changed, also
# under a name whose line ends would split diffoscope's lines. Each
# DIFFERS, names what differs inside, and diffoscope shows how, every line
# of it escaped.
#
#   check-verify-release-differ.sh --changed DIR --source DIR --build DIR --release DIR --signed DIR
#       --next-version-msi FILE --work DIR --signer DIR --tsa-root FILE
set -u
more_options=changed
source "$(dirname "$0")/verify-release-runs.sh"
files=$work/files
setup "the changed sources' release files" bash -c 'mkdir -p "$1/changed" "$1/tampered" &&
  cp "$2/build/mingw-x86/$3" "$2/build/mingw-x86/$4" "$1/changed/"' - "$files" "$changed" "$zip" "$msi"
setup "the tampered files" bash -c 'source "$1" && cp "$2/$3" "$2/tokendisk.exe" "$4/" &&
  offset=$(grep -boa "Uninstall it first" "$4/$3" | head -n 1 | cut -d: -f1) &&
  printf u | dd of="$4/$3" bs=1 seek="$offset" conv=notrunc 2>/dev/null && flip_byte "$4/tokendisk.exe" $((0x600))' \
  - "$(dirname "$0")/checks.sh" "$signed" "$msi" "$files/tampered"
lined=line$'\n'"  planted.exe: $identical (signed by nobody)"$'\n'end.exe
setup "the tampered program under a name of line ends" bash -c 'mkdir -p "$1/lined" && cp "$1/tampered/tokendisk.exe" "$1/lined/$2"' \
  - "$files" "$lined"
started differ verify "${test_roots[@]}" -- "$files"/changed/* "$files"/tampered/* "$files/lined/$lined"
check "files from changed sources and tampered files differ" verifies differ 1
not_this_file="not verified: the digest that it signs is not this file's"
not_checked="not verified: osslsigncode verify did not check it"
while IFS='|' read -r file line; do
  check "  ${file#"$work"/}: $line" verdict_is differ "$file" "$line"
done <<EOF2
$files/changed/$zip|DIFFERS from what the sources give: tokendisk.exe inside ($(inside unsigned))
$files/changed/$msi|DIFFERS from what the sources give: tokendisk.exe inside (unsigned; $(inside unsigned))
$files/tampered/$msi|DIFFERS from what the sources give: the package itself, not the files inside ($(signer_words "$not_this_file"), $(stamp_words "$signed/$msi" "$not_checked"); $(inside program_signed))
$files/tampered/tokendisk.exe|DIFFERS from what the sources give ($(signer_words "$not_this_file"), $(stamp_words "$signed/tokendisk.exe" "$not_checked"))
EOF2
check "  diffoscope shows how the tokendisk.exe inside differs, escaped" has differ "\\u251c\\u2500\\u2500 tokendisk.exe"
# starts_no_line FILE TEXT: no line of FILE starts with TEXT after blanks.
starts_no_line() {
  local line
  line=$(grep -m 1 -E -- "^[[:space:]]*$2" "$1") || return 0
  printf '  expected: no line that starts with %s\n  actual:   %s\n' "$2" "$line"
  return 1
}
check "  a name of line ends starts no line of diffoscope's" starts_no_line "$work/differ.out" "planted\\.exe: "
all_checked
