#!/usr/bin/env bash
# The release step stops when wixl prints a warning or a CRITICAL message,
# after which wixl itself exits with 0 and writes a package without what it
# dropped. cpack runs on package sources with one fault each, in place of
# packaging/tokendisk.wxs, and must fail, show wixl's message and leave no
# package among the release files.
#
#   check-wixl-messages.sh --build DIR --source DIR --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options build source work -- "$@"

setup "a fresh $work" fresh "$work"
# refused NAME MESSAGE SED_SCRIPT: the package source changed by SED_SCRIPT is refused, saying MESSAGE.
refused() {
  local name=$1 message=$2 wxs=$work/$1.wxs
  sed "$3" "$source/packaging/tokendisk.wxs" >"$wxs" && ! cmp -s "$wxs" "$source/packaging/tokendisk.wxs" ||
    setup_failed "$name: the package source changed by $3"
  cpack --config "$build/CPackConfig.cmake" -B "$work/$name" \
    -D CPACK_TOKENDISK_WXS="$wxs" >"$work/$name.log" 2>&1
  check "$name: cpack fails" equal "$?" 1
  check "  saying that wixl could not build the package" says "$work/$name.log" "wixl could not build"
  check "  with wixl's $message" says "$work/$name.log" "$message"
  check "  and leaves no package" equal "$(cd "$work/$name" && ls -- *.msi 2>/dev/null)" ""
}
refused attribute-wixl-does-not-know "WARNING **" 's|<MajorUpgrade |&Schedule="afterInstallInitialize" |'
refused component-without-guid "CRITICAL **" 's| Guid="D3A41F6E-7B25-4C8E-9F10-2E6B5A7C9D34"||'
refused custom-action-twice "WARNING **" 's|<Custom Action="SetARPINSTALLLOCATION" Sequence="1001"/>|&<Custom Action="SetARPINSTALLLOCATION" Sequence="1002"/>|'
checks_passed
