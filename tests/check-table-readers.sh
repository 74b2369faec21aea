#!/usr/bin/env bash
# The whitespace tables have one reader, packaging/tables.py, and every other
# reader goes through it: CMake's (packaging/debian-packages.cmake,
# shipped-files.cmake, build-environment.cmake) and scripts/setup.sh. They
# read the same packages from the real list, and give tables.py's verdict,
# word for word, on each line of tests/bad-table-lines.txt in each table.
#
#   check-table-readers.sh --source DIR --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options source work -- "$@"
reader=(/usr/bin/python3 "$work/packaging/tables.py")

setup "a copy of the readers in $work" bash -c 'rm -rf "$2" && mkdir -p "$2/packaging" "$2/scripts" &&
  cp "$1"/packaging/{tables.py,tables.cmake,debian-packages.cmake,shipped-files.cmake,build-environment.cmake} "$2/packaging/" &&
  cp "$1/scripts/setup.sh" "$2/scripts/"' - "$source" "$work"
cat >"$work/debian-packages.cmake" <<'CMAKE' || setup_failed "a script that lists the packages that CMake reads"
include(${CMAKE_CURRENT_LIST_DIR}/packaging/debian-packages.cmake)
debian_packages(build build)
debian_packages(test test)
list(APPEND build ${test})
list(REMOVE_DUPLICATES build)
list(JOIN build "\n" build)
message("${build}")
CMAKE

# The packages for building and testing, one a line in name order, as each
# reader takes them from the list in WORK.
cmake_packages() { cmake -P "$work/debian-packages.cmake" 2>&1 | sort; }
setup_packages() { (source "$work/scripts/setup.sh" && needed_packages) | sort; }
setup "the real list of packages, in $work" cp "$source/packaging/debian-packages.txt" "$work/packaging/"
check "CMake and setup.sh read the same packages from packaging/debian-packages.txt" \
  equal "$(cmake_packages)" "$(setup_packages)"
printf '%s\n' '# PACKAGE NEEDED-BY SHOWN-BY' 'cmake build,record cmake' $'wixl\tbuild,test\twixl' \
  'libgsf-1-114  build  -  ' '  msitools  test  msibuild' '  # an indented comment' \
  >"$work/packaging/debian-packages.txt" || setup_failed "a list of lines apart by tabs and blanks"
check "from lines apart by tabs, or with blanks around them, CMake reads every package" \
  equal "$(cmake_packages | tr '\n' ' ')" "cmake libgsf-1-114 msitools wixl "
check "  as setup.sh does" equal "$(setup_packages)" "$(cmake_packages)"

# Each table: its file, its fields, a good row, and how each of its readers
# reads it (the reader's output and status).
tables=(
  "debian-packages.txt|PACKAGE NEEDED-BY SHOWN-BY|cmake build,test cmake"
  "shipped-files.txt|SOURCE SHIPS-AS IN GUID SIGNED|README.md tokendisk-README.md zip - -"
  "build-environment.txt|NAME|CFLAGS"
)
readers_debian_packages=(cmake-debian-packages setup-debian-packages)
readers_shipped_files=(cmake-shipped-files)
readers_build_environment=(cmake-build-environment)
cmake-debian-packages() { cmake -P "$work/debian-packages.cmake"; }
setup-debian-packages() { (source "$work/scripts/setup.sh" && needed_packages); }
cmake-shipped-files() { cmake -DLIST="$work/packaging/shipped-files.txt" -P "$work/packaging/shipped-files.cmake"; }
cmake-build-environment() { cmake -DFILE="$work/environment.txt" -P "$work/packaging/build-environment.cmake"; }
# verdict READER: "refused: MESSAGE" (CMake's unwrapped) or "accepted".
verdict() {
  local said status
  said=$("$@" 2>&1)
  status=$?
  [ "$status" -eq 0 ] && { echo accepted; return; }
  case $1 in
    cmake-*) said=$(cmake_errors <<<"$said") ;;
  esac
  echo "refused: $(tr -s ' ' <<<"$said" | sed 's/ *$//')"
}

mapfile -t bad_lines < <(grep -v '^#' "$source/tests/bad-table-lines.txt")
[ ${#bad_lines[@]} -gt 0 ] || setup_failed "the lines of tests/bad-table-lines.txt"
for table in "${tables[@]}"; do
  IFS='|' read -r file fields row <<<"$table"
  head=${row% *} last=${row##* }
  [ "$head" != "$row" ] && head+=" " || head=
  readers_name=readers_${file%.txt}
  readers_name=${readers_name//-/_}[@]
  for line in "${bad_lines[@]}"; do
    line=${line//@ROW@/$row} line=${line//@HEAD@/$head} line=${line//@LAST@/$last}
    printf '%s\n' "# $fields" "$row" >"$work/packaging/$file" && printf '%b\n' "$line" >>"$work/packaging/$file" ||
      setup_failed "$file with the line $line"
    # shellcheck disable=SC2086
    expected=$(verdict "${reader[@]}" "$work/packaging/$file" $fields)
    if [ "$file" != build-environment.txt ]; then  # there, "#CFLAGS" is a comment
      check "$file, line '$line': tables.py refuses it, naming line 3" \
        equal "$(grep -o "^refused: [^ ]*:3: not $fields (" <<<"$expected")" \
              "refused: $work/packaging/$file:3: not $fields ("
    fi
    for each in "${!readers_name}"; do
      check "  $each: the same verdict" equal "$(verdict "$each")" "$expected"
    done
  done
done
checks_passed
