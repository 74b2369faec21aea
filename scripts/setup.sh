#!/usr/bin/env bash
# Installs what the build and the tests need on Debian or Ubuntu, from the one
# list of packages, packaging/debian-packages.txt. Run by hand it installs
# what is missing and says what it did; sourced by the scripts beside it, it
# also gives them the build, and setting up and stopping a Wine prefix.
#
#   bash scripts/setup.sh
# The next line runs in any shell, so that sh (dash) says how to run the rest;
# sourced there, it returns rather than end the shell.
[ -n "${BASH_VERSION:-}" ] || { echo "scripts/setup.sh: run it with bash: bash scripts/setup.sh" >&2; return 2 2>/dev/null || exit 2; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build/mingw-x86
wine_prefix=$build_dir/tests/wineprefix-win32  # the tests' own (tests/CMakeLists.txt)
wine_tmp=$build_dir/tests/wine-tmp  # the tests' TMPDIR, where Wine keeps its servers' folders

# needed_packages: what the build and the tests need, one a line, as
# packaging/tables.py reads the list; on a line it refuses, its message and status 2.
needed_packages() {
  local rows
  rows=$(/usr/bin/python3 "$root/packaging/tables.py" "$root/packaging/debian-packages.txt" PACKAGE NEEDED-BY SHOWN-BY) ||
    return 2
  awk -F '\t' '$2 ~ /(^|,)(build|test)(,|$)/ { print $1 }' <<<"$rows"
}

# apt_install PACKAGE...
apt_install() {
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing with apt-get: $*"
  if [[ " $* " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# install_missing_packages: installs those of them that are not installed,
# naming them; says nothing when none is missing.
install_missing_packages() {
  local missing=() package packages
  # The list's reader runs on Debian's own Python, which a bare system lacks.
  [ -x /usr/bin/python3 ] || apt_install python3 || return
  packages=$(needed_packages) || return
  while read -r package; do
    [ -z "$package" ] || dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qx 'install ok installed' ||
      missing+=("$package")
  done <<<"$packages"
  [ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"
}

# Installs what is missing, then configures and builds with the mingw-x86
# preset (extra arguments go to cmake --build); the Wine server is stopped
# when the calling script exits, whether it succeeds or not.
build() {
  install_missing_packages
  cd "$root"
  trap stop_wine EXIT
  cmake --preset mingw-x86
  cmake --build --preset mingw-x86 "$@"
}

# The same prefix and settings as the tests use.
use_wine_prefix() {
  export WINEPREFIX=$wine_prefix WINEARCH=win32 WINEDEBUG=-all TMPDIR=$wine_tmp
  mkdir -p "$TMPDIR"
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
}

# A wineserver left running would outlive the script and hold its output open:
# stop those of all the tests' prefixes, which an interrupted ctest leaves.
stop_wine() {
  local prefix
  for prefix in "$build_dir"/tests/wineprefix-*; do
    # With another TMPDIR, Wine would make the server's folder there afresh.
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix TMPDIR=$wine_tmp wineserver -k 2>/dev/null || true; fi
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  install_missing_packages || exit
  echo "scripts/setup.sh: every package that the build and the tests need is installed; scripts/test.sh builds and tests"
fi
