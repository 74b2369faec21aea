#!/usr/bin/env bash
# scripts/setup.sh run by hand: it installs, with apt-get, the packages of
# packaging/debian-packages.txt that the build and the tests need and that
# are missing, and says so; says so when none is missing; and under sh says
# in one line how to run it. apt-get, dpkg, dpkg-query and sudo are stand-ins
# on PATH that log their arguments and install nothing.
#
#   check-setup.sh --source DIR --work DIR
set -u
source "$(dirname "$0")/checks.sh"
options source work -- "$@"
stand_ins=$work/bin

setup "a fresh $work" fresh "$work" "$stand_ins"
# dpkg-query: installed, but for the packages named in WORK/missing.
cat >"$stand_ins/dpkg-query" <<'SH' || setup_failed "a dpkg-query that says what is installed"
#!/bin/sh
for package; do :; done
grep -qxF -- "$package" "$STAND_INS/../missing" || echo 'install ok installed'
SH
for tool in apt-get dpkg sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"$STAND_INS/../calls"\n' "$tool" >"$stand_ins/$tool" ||
    setup_failed "a stand-in $tool"
done
printf '#!/bin/sh\necho i386\n' >"$stand_ins/dpkg" && chmod +x "$stand_ins"/* || setup_failed "the stand-ins, executable"
# by_hand MISSING...: runs setup.sh as by hand, with MISSING missing; its output in WORK/said.
by_hand() {
  printf '%s\n' "$@" >"$work/missing" && : >"$work/calls" &&
    env STAND_INS="$stand_ins" PATH="$stand_ins:$PATH" bash "$source/scripts/setup.sh" >"$work/said" 2>&1
}

check "with nothing missing, it succeeds" by_hand
check "  saying that every package is installed" \
  has_line "$work/said" "scripts/setup.sh: every package that the build and the tests need is installed; scripts/test.sh builds and tests"
check "  and runs no apt-get" equal "$(cat "$work/calls")" ""

check "with wixl and wine32:i386 missing, it succeeds" by_hand wixl wine32:i386
check "  saying what it installs" has_line "$work/said" "Installing with apt-get: wixl wine32:i386"
check "  and installs them with apt-get, after an update" \
  equal "$(sed 's/^sudo //' "$work/calls" | grep '^apt-get')" \
  "apt-get update -q"$'\n'"apt-get install -y -q --no-install-recommends wixl wine32:i386"

check "run with sh, it fails" not sh "$source/scripts/setup.sh"
check "  saying how it is meant to run" equal "$(sh "$source/scripts/setup.sh" 2>&1)" \
  "scripts/setup.sh: run it with bash: bash scripts/setup.sh"
checks_passed
