#!/usr/bin/env bash
# debian_packages_query (packaging/debian-packages.cmake), which asks
# dpkg-query about many packages in one call for the build record and the
# build's check of its libraries, answers for each as a call for that
# package alone would: a package of two architectures gets the first one's
# version and status, whichever order the names are asked in; a package
# that dpkg does not list is not installed, and its absence moves no other
# package's answer; a library that dpkg lists but has removed is missing.
# dpkg-query is a stand-in on PATH that lists, as dpkg does, in its own
# order and only the packages asked for, a database of its own.
#
#   check-package-query.sh --source DIR --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options source work -- "$@"
stand_ins=$work/bin

setup "a fresh $work" fresh "$work" "$stand_ins"
printf '%s\t%s\t%s\n' 'both:amd64' 'install ok installed' '2.0-1' 'both:i386' 'install ok installed' '1.0-1' \
  'plain' 'install ok installed' '1:4.0' 'removed' 'deinstall ok config-files' '3.0-2' >"$work/database" ||
  setup_failed "the stand-in's database"
cat >"$stand_ins/dpkg-query" <<'SH' || setup_failed "a stand-in dpkg-query"
#!/bin/bash
# --show --showformat=... -- NAME...: the database's lines of the NAMEs, in its order.
[ "$1 ${2%%=*} $3" = "--show --showformat --" ] || exit 2
shift 3
while IFS=$'\t' read -r package status version; do
  for name; do
    [ "$name" = "$package" ] || [ "$name" = "${package%%:*}" ] || continue
    printf '%s\t%s\t%s\n' "$package" "$status" "$version"
    break
  done
done <"$STAND_INS/../database"
SH
chmod +x "$stand_ins/dpkg-query" || setup_failed "the stand-in, executable"
cat >"$work/query.cmake" <<'CMAKE' || setup_failed "a script that prints the answers"
include(${SOURCE}/packaging/debian-packages.cmake)
debian_packages_query(${NAMES})
foreach(name IN LISTS NAMES)
  set(version "not installed")
  if(DEFINED debian_version_${name})
    set(version "${debian_version_${name}}")
  endif()
  message("${name} ${version} (${debian_status_${name}})")
endforeach()
CMAKE
answers() {
  env STAND_INS="$stand_ins" PATH="$stand_ins:$PATH" cmake "-DSOURCE=$source" "-DNAMES=$1" -P "$work/query.cmake" 2>&1
}

expected="absent not installed ()
both 2.0-1 (install ok installed)
both:i386 1.0-1 (install ok installed)
plain 1:4.0 (install ok installed)
removed 3.0-2 (deinstall ok config-files)"
check "each package as a query of it alone answers" equal "$(answers 'absent;both;both:i386;plain;removed')" "$expected"
check "  in any order of the names" \
  equal "$(answers 'removed;plain;both:i386;both;absent' | sort)" "$(sort <<<"$expected")"
check "  and with one architecture asked for alone" \
  equal "$(answers 'both:i386')" "both:i386 1.0-1 (install ok installed)"

# debian_packages_missing: a library (SHOWN-BY -) that dpkg lists as removed
# is missing; one it lists as installed is not.
setup "a list of two libraries" bash -c 'mkdir -p "$1/packaging" &&
  cp "$2"/packaging/{tables.py,tables.cmake,debian-packages.cmake} "$1/packaging/" &&
  printf "%s\n" "plain build -" "removed build -" >"$1/packaging/debian-packages.txt"' - "$work/list" "$source"
cat >"$work/missing.cmake" <<'CMAKE' || setup_failed "a script that prints what is missing"
include(${CMAKE_CURRENT_LIST_DIR}/list/packaging/debian-packages.cmake)
debian_packages_missing(build missing)
message("missing: ${missing}")
CMAKE
check "a library that dpkg lists as removed is missing, one installed is not" \
  equal "$(env STAND_INS="$stand_ins" PATH="$stand_ins:$PATH" cmake -P "$work/missing.cmake" 2>&1)" "missing: removed"
checks_passed
