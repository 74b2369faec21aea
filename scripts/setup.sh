# Shared by the scripts beside it (sourced, not run): installs what a build
# needs on Debian or Ubuntu, builds, and sets up and stops a Wine prefix.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build/mingw-x86
wine_prefix=$build_dir/tests/wineprefix-win32  # the tests' own (tests/CMakeLists.txt)
wine_tmp=$build_dir/tests/wine-tmp  # the tests' TMPDIR, where Wine keeps its servers' folders
# What the build and the tests need, from the one list of packages.
mapfile -t packages < <(awk '!/^#/ && $2 ~ /(^|,)(build|test)(,|$)/ { print $1 }' "$root/packaging/debian-packages.txt")

install_missing_packages() {
  local missing=() package sudo=
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qx 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing with apt-get: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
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
