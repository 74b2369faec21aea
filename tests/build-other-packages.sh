#!/usr/bin/env bash
# Builds the Windows Installer package twice more from copies of the sources,
# with the mingw-x86 preset and no signing settings: once as they are, in a
# folder of another name, and once with the project's version raised to
# NEXT_VERSION. The first, from a tree without git and so of another time,
# is another build of the version for the package-tables test, and so is the
# same tree packaged again one second later; the installer tests upgrade the
# package under test with the second. And once as a package of an earlier
# version, CMD_VERSION, that ships tokendisk-logon.cmd, as its releases did, under that
# file's released component GUID and in place of tokendisk-logon.exe, which
# the installer tests upgrade from.
#
#   build-other-packages.sh SOURCE_DIR VERSION NEXT_VERSION CMD_VERSION WORK_DIR
#
# Leaves WORK_DIR/same-version/ and WORK_DIR/next-version/, each with its
# tokendisk-<version>-x86.msi and the tokendisk.exe built with it,
# WORK_DIR/one-second-later/ with its tokendisk-<version>-x86.msi, and
# WORK_DIR/with-cmd/ with its tokendisk-<cmd version>-x86.msi.
set -u
source "$(dirname "$0")/checks.sh"
source=$1 version=$2 next_version=$3 cmd_version=$4 work=$5

rm -rf "$work" && mkdir -p "$work" || exit 2
for build in same-version:"$version" next-version:"$next_version" with-cmd:"$cmd_version"; do
  name=${build%%:*} build_version=${build#*:}
  copy=$work/sources/$name
  copy_sources "$source" "$copy" || exit 2
  if [ "$name" = with-cmd ]; then
    printf '@echo off\r\nrem The log-on script of earlier releases.\r\n' >"$copy/src/tokendisk-logon.cmd" &&
      sed -i 's|^tokendisk-logon  *tokendisk-logon.exe .*$|src/tokendisk-logon.cmd  tokendisk-logon.cmd  zip,msi  ED92BFFC-0937-4CD0-86F5-73E3AEED6AD7  -|' \
        "$copy/packaging/shipped-files.txt" && grep -q '^src/tokendisk-logon.cmd ' "$copy/packaging/shipped-files.txt" ||
      { echo "FAIL: no tokendisk-logon.exe line in packaging/shipped-files.txt to change"; exit 1; }
  fi
  sed -i "s/^  VERSION $version\$/  VERSION $build_version/" "$copy/CMakeLists.txt" &&
    grep -q "^  VERSION $build_version\$" "$copy/CMakeLists.txt" ||
    { echo "FAIL: no line '  VERSION $version' in CMakeLists.txt to change"; exit 1; }
  build_release "$copy" >"$copy.log" 2>&1 ||
    { echo "FAIL: build of version $build_version in $copy (see $copy.log)"; exit 1; }
  mkdir -p "$work/$name" &&
    cp "$copy/build/mingw-x86/tokendisk-$build_version-x86.msi" "$copy/build/mingw-x86/tokendisk.exe" "$work/$name/" ||
    exit 2
  echo "ok: built tokendisk-$build_version-x86.msi in $copy"
done
# The cabinet keeps the files' times to two seconds, so this package differs
# from the same-version one in its summary information only.
later=$work/one-second-later
(cd "$work/sources/same-version" &&
  env -u TOKENDISK_SIGN_PKCS12 -u TOKENDISK_SIGN_CERT SOURCE_DATE_EPOCH=315532801 cpack --preset mingw-x86) \
  >"$later.log" 2>&1 || { echo "FAIL: packaging the same-version tree again (see $later.log)"; exit 1; }
mkdir -p "$later" && cp "$work/sources/same-version/build/mingw-x86/tokendisk-$version-x86.msi" "$later/" || exit 2
echo "ok: packaged tokendisk-$version-x86.msi one second later in $later"
