#!/usr/bin/env bash
# Checks release files against this checkout: builds each FILE again from the
# sources here, in a folder of its own, moves every Authenticode signature of
# FILE onto the rebuilt file (the package's own, and that of the tokendisk.exe
# inside), and compares the two byte for byte. No certificate, no password, no
# network: whether a signature is valid does not matter, a changed byte does.
#
#   scripts/verify-release.sh FILE...
#
# FILE: a release ZIP or Windows Installer package, signed or not, or a
# tokendisk.exe. Prints one line a file, and shows a difference with
# diffoscope. Exit status: 0 when every file is identical to what the sources
# give, 1 when one differs, 2 on an error (a file it does not know, another
# version than this checkout's, a missing tool, a build that fails).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=/usr/bin/python3  # Debian's, which sees Debian's python3-pefile and python3-olefile
error() { echo "verify-release.sh: $*" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: scripts/verify-release.sh FILE..." >&2; exit 2; }

# The tools, from the one list of the Debian packages: each is shown by a
# command, a Python module or (a library) dpkg-query.
missing=()
while read -r package needed_by shown_by; do
  [[ $package != \#* && ,$needed_by, == *,verify,* ]] || continue
  case $shown_by in
    python3:*) "$python" -c "import ${shown_by#python3:}" 2>/dev/null ;;
    -) ! command -v dpkg-query >/dev/null ||
         dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed' ;;
    *) command -v "$shown_by" >/dev/null ;;
  esac || missing+=("$package")
done <"$root/packaging/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] || error "missing tools; install them with: apt-get install ${missing[*]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/tokendisk-verify-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
build=$work/build
cmake --preset mingw-x86 -S "$root" -B "$build" -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; error "cannot configure this checkout"; }
# The version and the release files' names, as CMakeLists.txt gives them.
cpack_setting() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$build/CPackConfig.cmake"; }
version=$(cpack_setting CPACK_PACKAGE_VERSION) zip_name=$(cpack_setting CPACK_TOKENDISK_ZIP_NAME)
msi_name=$(cpack_setting CPACK_TOKENDISK_MSI_NAME) record_name=$(cpack_setting CPACK_TOKENDISK_RECORD_NAME)

# kind FILE: zip, msi or exe, by the file's first bytes.
kind() {
  case $(od -An -tx1 -N4 "$1" 2>/dev/null | tr -d ' ') in
    504b0304) echo zip ;;
    d0cf11e0) echo msi ;;
    4d5a*) echo exe ;;
  esac
}
exe_version() {
  "$python" -c 'import sys, pefile
pe = pefile.PE(sys.argv[1])
strings = {k: v for info in pe.FileInfo[0] for table in getattr(info, "StringTable", []) for k, v in table.entries.items()}
assert strings[b"OriginalFilename"] == b"tokendisk.exe"
print(strings[b"ProductVersion"].decode())' "$1" 2>/dev/null
}
msi_property() { msiinfo export "$1" Property 2>/dev/null | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
# unpack FILE KIND DIR: the files inside a ZIP or package.
unpack() {
  mkdir -p "$3" &&
    case $2 in
      zip) "$python" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$3" ;;
      msi) msiextract -C "$3" "$1" >/dev/null ;;
    esac
}
# signature FILE OUT: FILE's Authenticode signature, if it has one.
signature() { osslsigncode extract-signature -in "$1" -out "$2" >/dev/null 2>&1 || { rm -f "$2"; false; }; }
record_value() { sed -n "s/^$2: //p" "$1" | head -n 1; }

note_checkout() {
  local record=$1 head
  head=$(git -C "$root" rev-parse HEAD 2>/dev/null) || head="(not a git checkout)"
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] ||
    echo "  note: this checkout has uncommitted changes, and the rebuild has them too"
  [ -n "$record" ] || return 0
  local commit
  commit=$(record_value "$record" commit)
  [ "${commit%% *}" = "$head" ] || echo "  note: the build record names commit $commit; this checkout is at $head"
  local name recorded installed
  while read -r name recorded; do
    installed=$(dpkg-query -W -f='${Version}\n' "$name" 2>/dev/null | head -n 1)
    [ "$installed" = "$recorded" ] ||
      echo "  note: the toolchain differs from the build record's, a likely reason for a difference:" \
           "$name is ${installed:-not installed} here, $recorded there"
  done < <(sed -n 's/^package: //p' "$record")
}

built=''
build_once() {
  [ -n "$built" ] && return
  built=yes
  cmake --build "$build" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; error "the build of this checkout failed"; }
}

# The files inside that differ, by name, or nothing when they are all the same.
differing_contents() {
  local given=$1 rebuilt=$2 path
  (cd "$given" && find . -type f; cd "$rebuilt" && find . -type f) | sort -u | while read -r path; do
    cmp -s "$given/$path" "$rebuilt/$path" || echo "${path##*/}"
  done
}

status=0
count=0
for file in "$@"; do
  count=$((count + 1))
  [ -f "$file" ] || { echo "$file: no such file" >&2; status=2; continue; }
  type=$(kind "$file") file_version=''
  here=$work/$count
  mkdir -p "$here/given" "$here/signatures" "$here/rebuilt"
  case $type in
    exe) file_version=$(exe_version "$file") ;;
    msi) [ "$(msi_property "$file" ProductName)" = tokendisk ] && unpack "$file" msi "$here/given" &&
           file_version=$(msi_property "$file" ProductVersion) ;;
    zip) unpack "$file" zip "$here/given" && file_version=$(exe_version "$here/given/tokendisk.exe") ;;
  esac
  if [ -z "$file_version" ]; then
    echo "$file: not a tokendisk release ZIP, Windows Installer package or tokendisk.exe" >&2
    status=2
    continue
  fi
  if [ "$file_version" != "$version" ]; then
    echo "$file: version $file_version, but this checkout builds version $version; check out the commit it was built from" >&2
    status=2
    continue
  fi
  record=$(dirname "$file")/$record_name
  [ -f "$record" ] || record=''
  build_once

  # The signatures to attach where the build would sign: that of the
  # tokendisk.exe given or inside, and the package's own.
  inner_exe=$file
  [ "$type" = exe ] || inner_exe=$(find "$here/given" -name tokendisk.exe | head -n 1)
  [ -z "$inner_exe" ] || signature "$inner_exe" "$here/signatures/tokendisk.exe.sig"
  [ "$type" = msi ] && signature "$file" "$here/signatures/$msi_name.sig"
  # The release's own time, from its record, unless the caller gives one.
  epoch=${SOURCE_DATE_EPOCH:-}
  [ -n "$epoch" ] || [ -z "$record" ] || epoch=$(record_value "$record" SOURCE_DATE_EPOCH | cut -d ' ' -f 1)
  (
    unset "${!TOKENDISK_SIGN_@}" SOURCE_DATE_EPOCH
    [ -z "$epoch" ] || export SOURCE_DATE_EPOCH=$epoch
    export TOKENDISK_ATTACH_SIGNATURES=$here/signatures
    if [ "$type" = exe ]; then
      cmake --install "$build" --prefix "$here/rebuilt"
    else
      cpack --config "$build/CPackConfig.cmake" -B "$here/rebuilt"
    fi
  ) >"$here/rebuild.log" 2>&1 || { tail -n 30 "$here/rebuild.log" >&2; error "could not rebuild $file"; }
  case $type in
    exe) rebuilt=$here/rebuilt/tokendisk.exe ;;
    zip) rebuilt=$here/rebuilt/$zip_name ;;
    msi) rebuilt=$here/rebuilt/$msi_name ;;
  esac

  if cmp -s "$file" "$rebuilt"; then
    echo "$file: identical to what the sources give"
    note_checkout "$record"
    continue
  fi
  [ "$status" -eq 2 ] || status=1
  what=''
  if [ "$type" != exe ]; then
    unpack "$rebuilt" "$type" "$here/rebuilt-contents"
    what=$(differing_contents "$here/given" "$here/rebuilt-contents" | tr '\n' ' ')
    what=${what:+: ${what% } inside}
    what=${what:-: the package itself, not the files inside}
  fi
  echo "$file: DIFFERS from what the sources give$what"
  note_checkout "$record"
  diffoscope --text - --no-progress --max-text-report-size 30000 "$file" "$rebuilt" 2>&1 | sed 's/^/  /'
done
exit "$status"
