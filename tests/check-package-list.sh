#!/usr/bin/env bash
# packaging/debian-packages.txt is read by CMake (the tests' configure step,
# cpack's check and its build record) and by scripts/setup.sh. Both must
# read the same packages from it: from the real list, and from lines apart
# by tabs or with blanks around them; CMake must stop, naming the line, at
# one that is not three fields, rather than leave a package out unseen.
#
#   check-package-list.sh SOURCE_DIR WORK_DIR
set -u
source "$(dirname "$0")/checks.sh"
source=$1 work=$2

rm -rf "$work" && mkdir -p "$work/packaging" "$work/scripts" &&
  cp "$source/packaging/debian-packages.cmake" "$work/packaging/" && cp "$source/scripts/setup.sh" "$work/scripts/" ||
  exit 2
cat >"$work/read.cmake" <<'EOF'
include(${CMAKE_CURRENT_LIST_DIR}/packaging/debian-packages.cmake)
debian_packages(build build)
debian_packages(test test)
list(APPEND build ${test})
list(REMOVE_DUPLICATES build)
list(JOIN build "\n" build)
message("${build}")
EOF
# The packages for building and testing, one a line in name order, as each
# reader takes them from the list in WORK_DIR.
cmake_reads() { cmake -P "$work/read.cmake" 2>&1 | sort; }
setup_reads() { (source "$work/scripts/setup.sh" && printf '%s\n' "${packages[@]}") | sort; }
use_list() { cp "$1" "$work/packaging/debian-packages.txt"; }

use_list "$source/packaging/debian-packages.txt" || exit 2
check "CMake and setup.sh read the same packages from packaging/debian-packages.txt" \
  equal "$(cmake_reads)" "$(setup_reads)"

printf '%s\n' '# PACKAGE NEEDED-BY SHOWN-BY' 'cmake build,record cmake' $'wixl\tbuild,test\twixl' \
  'libgsf-1-114  build  -  ' '  msitools  test  msibuild' '  # an indented comment' >"$work/spacing.txt"
use_list "$work/spacing.txt" || exit 2
check "from lines apart by tabs, or with blanks around them, CMake reads every package" \
  equal "$(cmake_reads | tr '\n' ' ')" "cmake libgsf-1-114 msitools wixl "
check "  as setup.sh does" equal "$(cmake_reads)" "$(setup_reads)"

for line in 'wixl build,test' 'msitools build,test msibuild # and msiinfo'; do
  printf '%s\n' 'cmake build cmake' "$line" >"$work/bad.txt" && use_list "$work/bad.txt" || exit 2
  check "CMake stops at the line '$line', naming it" \
    grep -qF "not PACKAGE NEEDED-BY SHOWN-BY: $line" < <(cmake -P "$work/read.cmake" 2>&1 | tr -s '\n ' '  ')
done
checks_passed
