#!/usr/bin/env bash
# Checks release files against this checkout: builds each FILE again from the
# sources here, in a folder of its own, moves every Authenticode signature of
# FILE onto the rebuilt file (the package's own, and that of the tokendisk.exe
# inside), and compares the two byte for byte. A signature is read before it
# is moved, and one that carries more than signing puts there differs: its
# signers' signatures must verify with the keys of the certificates that it
# carries, and every certificate must be on a signer's chain. No trusted
# root, no password, no network: whom a chain leads to is not checked here.
#
#   scripts/verify-release.sh FILE...
#
# FILE: a release ZIP or Windows Installer package, signed or not, or a
# tokendisk.exe, as its name says (.zip, .msi, .exe). Prints one line a file,
# with the signatures it holds, and shows a difference with diffoscope. Exit
# status: 0 when every file is identical to what the sources give, 1 when one
# differs, 2 on an error (a file it does not know or whose content is not what
# its name says, another version than this checkout's, a missing tool, a build
# that fails).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=/usr/bin/python3  # Debian's, which sees Debian's python3-pefile, python3-olefile, python3-asn1crypto and python3-cryptography
helper=$root/scripts/verify-release.py  # what reads the files given, within limits
error() { echo "verify-release.sh: $*" >&2; exit 2; }
usage() { echo "usage: scripts/verify-release.sh [--ca FILE] [--tsa-ca FILE] [--] FILE..." >&2; exit 2; }
system_roots=/etc/ssl/certs/ca-certificates.crt  # what osslsigncode verify uses by default
ca=$system_roots tsa_ca=$system_roots
while [ $# -gt 0 ]; do
  case $1 in
    --ca | --tsa-ca)
      [ $# -ge 2 ] || usage
      [ -f "$2" ] && [ -r "$2" ] || error "$1: $2 is not a file that it can read"
      if [ "$1" = --ca ]; then ca=$2; else tsa_ca=$2; fi
      shift 2 ;;
    --) shift; break ;;  # every argument after it is a file, whatever its name
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
for roots in "$ca" "$tsa_ca"; do
  [ -f "$roots" ] || error "no trusted roots in $roots; install Debian's ca-certificates, or give --ca and --tsa-ca"
done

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

for roots in "$ca" "$tsa_ca"; do
  "$python" "$helper" roots "$roots" || error "$roots holds no certificate to verify a chain to"
done

# The caller's build settings must not reach the rebuild.
while read -r name; do
  case $name in '' | '#'*) ;; *) unset "$name" ;; esac
done <"$root/packaging/build-environment.txt"
unset "${!TOKENDISK_SIGN_@}" TOKENDISK_ATTACH_SIGNATURES

# Every helper runs under one time limit (a few minutes at most) and one
# memory limit, whatever the file makes it do, and, once the rebuilt release's
# size is known, a limit on the size of each file it writes.
memory_kb=1048576 file_blocks=''
# limited SECONDS COMMAND...: COMMAND under those limits, in the process group
# that timeout makes; waited for in the background, so that a signal to this
# script is handled at once, and stops the whole group.
limited() {
  local seconds=$1
  shift
  (
    current=$(ulimit -v)
    [ "$current" != unlimited ] && [ "$current" -le "$memory_kb" ] || ulimit -S -v "$memory_kb" 2>/dev/null
    [ -z "$file_blocks" ] || ulimit -S -f "$file_blocks" 2>/dev/null
    exec timeout -k 5 "$seconds" "$@"
  ) &
  wait "$!"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tokendisk-verify-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
# stop SIGNAL: the helper that runs (this shell's one job) and all it
# started end before the work folder goes (a cpack left running would make it
# again); then this script ends by the same signal.
stop() {
  local job
  trap '' TERM INT HUP
  for job in $(jobs -p); do
    kill -TERM "$job" 2>/dev/null
    wait "$job" 2>/dev/null
    for _ in {1..50}; do
      kill -0 -- "-$job" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$job" 2>/dev/null
  done
  rm -rf "$work"
  trap - EXIT "$1"
  kill -s "$1" $$
}
for signal in TERM INT HUP; do
  trap "stop $signal" "$signal"
done
build=$work/build
limited 300 cmake --preset mingw-x86 -S "$root" -B "$build" -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; error "cannot configure this checkout"; }
# The version and the release files' names, as CMakeLists.txt gives them.
cpack_setting() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$build/CPackConfig.cmake"; }
version=$(cpack_setting CPACK_PACKAGE_VERSION) zip_name=$(cpack_setting CPACK_TOKENDISK_ZIP_NAME)
msi_name=$(cpack_setting CPACK_TOKENDISK_MSI_NAME) record_name=$(cpack_setting CPACK_TOKENDISK_RECORD_NAME)

# Text from the files, with every character that is not printable escaped;
# plain printable ASCII, the usual case, needs no helper.
printable() {
  local text LC_ALL=C
  text=$(cat; echo .)
  text=${text%.}
  if [[ $text == *[^[:print:]$'\n\t']* ]]; then
    "$python" "$helper" escape <<<"$text" | head -c -1
  else
    printf '%s' "$text"
  fi
}
# kind_named FILE, kind_of FILE: zip, msi or exe, by the name's end and by the first bytes.
kind_named() {
  case ${1,,} in
    *.zip) echo zip ;;
    *.msi) echo msi ;;
    *.exe) echo exe ;;
  esac
}
kind_of() {
  case $(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n') in
    504b0304*) echo zip ;;
    d0cf11e0a1b11ae1) echo msi ;;
    4d5a*) echo exe ;;
  esac
}
declare -A kinds=([zip]="a ZIP" [msi]="a Windows Installer package" [exe]="a Windows program"
  [none]="none of a ZIP, a Windows Installer package and a Windows program")
exe_version() {
  limited 60 "$python" -c 'import sys, pefile
pe = pefile.PE(sys.argv[1])
strings = {k: v for info in pe.FileInfo[0] for table in getattr(info, "StringTable", []) for k, v in table.entries.items()}
assert strings[b"OriginalFilename"] == b"tokendisk.exe"
print(strings[b"ProductVersion"].decode())' "$1" 2>/dev/null
}
msi_property() { limited 60 msiinfo export "$1" Property 2>/dev/null | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
# unpack_msi FILE DIR: the files inside a package; or, in $over, the limit it is over.
unpack_msi() {
  local files limit="; the limit is $limit_factor times what the rebuilt release holds"
  over=''
  limited 60 msiinfo export "$1" File >"$work/files" 2>/dev/null
  files=$(tail -n +4 "$work/files" | wc -l)
  [ "$files" -le "$max_entries" ] || { over="it holds more than $max_entries files$limit"; return 3; }
  mkdir -p "$2" &&
    limited 120 msiextract -C "$2" "$1" >/dev/null 2>&1 ||
    { over="msiextract cannot unpack it, or it unpacks to more than $max_bytes bytes$limit"; return 3; }
  [ "$(du -sb "$2" | cut -f 1)" -le "$max_bytes" ] || { over="it unpacks to more than $max_bytes bytes$limit"; return 3; }
}
record_value() { sed -n "s/^$2: //p" "$1" | head -n 1; }
max_record=65536  # a build record is about 2 KB; a larger one is not read
# A release's time: one that a ZIP holds, 1980-01-01 to 2107-12-31 (UTC).
zip_time() { [[ $1 =~ ^[0-9]{1,10}$ ]] && [ "$1" -ge 315532800 ] && [ "$1" -le 4354819199 ]; }

note_checkout() {
  local record=$1 head
  head=$(git -C "$root" rev-parse HEAD 2>/dev/null) || head="(not a git checkout)"
  [ -z "$(git -C "$root" status --porcelain 2>/dev/null)" ] ||
    echo "  note: this checkout has uncommitted changes or untracked files, and the rebuild has them too"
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

# The limits on what a file given may hold, a few times what the rebuilt
# release holds: the files that the build installs, unsigned.
limit_factor=4
built=''
build_once() {
  [ -n "$built" ] && return
  built=yes
  limited 600 cmake --build "$build" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; error "the build of this checkout failed"; }
  mkdir -p "$work/no-signatures" &&
    limited 300 env TOKENDISK_ATTACH_SIGNATURES="$work/no-signatures" cmake --install "$build" --prefix "$work/plain" \
      >"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log" >&2; error "the install step of this checkout failed"; }
  max_entries=$((limit_factor * $(find "$work/plain" -mindepth 1 | wc -l)))
  max_bytes=$((limit_factor * $(find "$work/plain" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')))
  file_blocks=$((max_bytes / 1024 + 1))
}

# The files inside that differ, by name, or nothing when they are all the same.
differing_contents() {
  local given=$1 rebuilt=$2 path
  (cd "$given" && find . -type f; cd "$rebuilt" && find . -type f) | sort -u | while read -r path; do
    cmp -s "$given/$path" "$rebuilt/$path" || echo "${path##*/}"
  done
}
# read_signature KIND FILE SIG DSE: the words for FILE's signature in $words,
# what else it carries in $carries, and what it leaves unchecked in $sig_notes.
read_signature() {
  local out
  limited 120 "$python" "$helper" signature "$@" "$ca" "$tsa_ca" "$max_bytes" >"$work/signature" 2>/dev/null
  case $? in
    0 | 1) out=$(<"$work/signature") ;;
    2) out=$'signed, in a form that it cannot read\nwhat is not a signature that it can read' ;;
    *) out=$'signed, in a form that it cannot read\nwhat it cannot read within the time and memory limits' ;;
  esac
  words=$(head -n 1 <<<"$out")
  carries=$(tail -n +2 <<<"$out" | grep -v '^note: ' | awk 'NR > 1 { printf ", " } { printf "%s", $0 }')
  sig_notes=$(tail -n +2 <<<"$out" | grep '^note: ' | sed 's/^/  /')
}

# differs WHY: the verdict line of a file that differs.
differs() {
  echo "$shown: DIFFERS from what the sources give${1:+: $1}${signatures:+ ($signatures)}"
  [ "$status" -eq 2 ] || status=1
}

# failed WHY: the line of a file that cannot be checked; the others still are.
failed() {
  echo "$shown: $1" >&2
  status=2
}

status=0
count=0
for file in "$@"; do
  count=$((count + 1))
  shown=$(printable <<<"$file")
  path=$file
  [[ $path != -* ]] || path=./$path
  here=$work/$count
  mkdir -p "$here/given" "$here/signatures" "$here/rebuilt"
  signatures=''
  # Only a regular file, which cannot block a read or be endless (a symlink
  # to one is read; its record is looked for beside the link).
  [ -e "$path" ] || { failed "no such file"; continue; }
  [ -f "$path" ] || { failed "not a regular file"; continue; }
  type=$(kind_named "$file")
  if [ -z "$type" ]; then
    failed "not a tokendisk release ZIP, Windows Installer package or tokendisk.exe: its name ends in none of .zip, .msi and .exe"
    continue
  fi
  content=$(kind_of "$path")
  if [ "$content" != "$type" ]; then
    failed "named as ${kinds[$type]}, but it is ${kinds[${content:-none}]}"
    continue
  fi
  build_once
  size=$(stat -L -c %s -- "$path")
  if [ "$size" -gt "$max_bytes" ]; then
    differs "it is $size bytes, more than $max_bytes; the limit is $limit_factor times what the rebuilt release holds"
    continue
  fi

  # The tokendisk.exe given or inside, unpacking no more than that.
  inner_exe='' file_version='' over=''
  case $type in
    exe) inner_exe=$path ;;
    zip)
      limited 120 "$python" "$helper" zip-entry "$path" tokendisk.exe "$here/given/tokendisk.exe" "$max_entries" "$max_bytes" \
        >"$here/zip-entry" 2>/dev/null
      case $? in
        0) inner_exe=$here/given/tokendisk.exe ;;
        1) ;;
        3) over="$(<"$here/zip-entry"); the limit is $limit_factor times what the rebuilt release holds" ;;
        4) over=$(<"$here/zip-entry") ;;
        *) over="it cannot be read within the time and memory limits" ;;
      esac ;;
    msi)
      if [ "$(msi_property "$path" ProductName)" = tokendisk ]; then
        unpack_msi "$path" "$here/given" && inner_exe=$(find "$here/given" -type f -name tokendisk.exe | head -n 1)
      fi ;;
  esac
  if [ -n "$over" ]; then
    differs "$over"
    continue
  fi
  [ -z "$inner_exe" ] || file_version=$(exe_version "$inner_exe")
  [ "$type" != msi ] || [ -z "$file_version" ] || file_version=$(msi_property "$path" ProductVersion)
  if [ -z "$file_version" ]; then
    failed "not a tokendisk release ZIP, Windows Installer package or tokendisk.exe"
    continue
  fi
  if [ "$file_version" != "$version" ]; then
    failed "version $(printable <<<"$file_version"), but this checkout builds version $version; check out the commit it was built from"
    continue
  fi

  # The release's own time, from its record, unless the caller gives one.
  record=$(dirname -- "$path")/$record_name notes=''
  no_record="no build record ($record_name) beside it"
  if [ -f "$record" ] && [ "$(stat -L -c %s -- "$record")" -gt "$max_record" ]; then
    no_record="the build record ($record_name) beside it is more than $max_record bytes, and is not read"
    record=''
  fi
  [ -f "$record" ] || record=''
  epoch=${SOURCE_DATE_EPOCH:-} recorded_epoch=''
  [ -z "$record" ] || recorded_epoch=$(record_value "$record" SOURCE_DATE_EPOCH | cut -d ' ' -f 1)
  if [ -z "$record" ]; then
    notes="  note: $no_record; rebuilt at the time of this checkout's last commit"
    [ -z "$epoch" ] || notes="  note: $no_record; rebuilt at SOURCE_DATE_EPOCH=$epoch, from the environment"
  elif [ -n "$epoch" ] && [ "$epoch" != "$recorded_epoch" ]; then
    notes="  note: SOURCE_DATE_EPOCH=$epoch from the environment overrides the build record's ${recorded_epoch:-(none)}"
  fi
  if [ -n "$epoch" ] && ! zip_time "$epoch"; then
    failed "SOURCE_DATE_EPOCH=$(printable <<<"$epoch") from the environment is not a time from 1980 to 2107, which a ZIP holds"
    continue
  fi
  if [ -z "$epoch" ] && [ -n "$recorded_epoch" ] && ! zip_time "$recorded_epoch"; then
    failed "its build record's SOURCE_DATE_EPOCH $(printable <<<"$recorded_epoch") is not a time from 1980 to 2107, which a ZIP holds"
    continue
  fi
  epoch=${epoch:-$recorded_epoch}

  # The signatures, read before they are moved where the build would sign:
  # the package's own, and that of the tokendisk.exe given or inside.
  why=''
  if [ "$type" = msi ]; then
    read_signature msi "$path" "$here/signatures/$msi_name.sig" "$here/signatures/$msi_name.msi-dse"
    signatures=$words
    why=${carries:+its signature carries $carries}
    notes+="${notes:+$'\n'}$sig_notes"
  fi
  read_signature exe "$inner_exe" "$here/signatures/tokendisk.exe.sig" /dev/null
  if [ "$type" = exe ]; then
    signatures=$words
    why=${carries:+its signature carries $carries}
    notes+="${notes:+$'\n'}$sig_notes"
  else
    signatures+="${signatures:+; }tokendisk.exe inside: $words"
    [ -z "$carries" ] || why+="${why:+; }the signature of tokendisk.exe inside carries $carries"
    notes+="${notes:+$'\n'}${sig_notes//  note: /  note: tokendisk.exe inside: }"
  fi
  if [ -n "$why" ]; then
    differs "$why"
    { echo "${notes:-}"; note_checkout "$record"; } | sed '/^$/d' | printable
    continue
  fi

  rebuild_env=(TOKENDISK_ATTACH_SIGNATURES="$here/signatures")
  if [ -n "$epoch" ]; then rebuild_env+=(SOURCE_DATE_EPOCH="$epoch"); else rebuild_env=(-u SOURCE_DATE_EPOCH "${rebuild_env[@]}"); fi
  if [ "$type" = exe ]; then
    limited 300 env "${rebuild_env[@]}" cmake --install "$build" --prefix "$here/rebuilt" >"$here/rebuild.log" 2>&1
  else
    limited 300 env "${rebuild_env[@]}" cpack --config "$build/CPackConfig.cmake" -B "$here/rebuilt" >"$here/rebuild.log" 2>&1
  fi || { tail -n 30 "$here/rebuild.log" >&2; failed "it could not be rebuilt (above, the last lines of what the rebuild printed)"; continue; }
  case $type in
    exe) rebuilt=$here/rebuilt/tokendisk.exe ;;
    zip) rebuilt=$here/rebuilt/$zip_name ;;
    msi) rebuilt=$here/rebuilt/$msi_name ;;
  esac

  if cmp -s -- "$path" "$rebuilt"; then
    echo "$shown: identical to what the sources give ($signatures)"
    { echo "${notes:-}"; note_checkout "$record"; } | sed '/^$/d' | printable
    continue
  fi
  # What differs inside, within the limits; diffoscope only within them too.
  what='' over=''
  case $type in
    zip)
      limited 120 "$python" "$helper" zip-differences "$path" "$rebuilt" "$max_entries" "$max_bytes" >"$here/differences" 2>/dev/null
      case $? in
        0) what=$(<"$here/differences") ;;
        3) over="$(<"$here/differences"); the limit is $limit_factor times what the rebuilt release holds" ;;
        4) over=$(<"$here/differences") ;;
        *) over="it cannot be read within the time and memory limits" ;;
      esac ;;
    msi)
      unpack_msi "$rebuilt" "$here/rebuilt-contents" &&
        what=$(differing_contents "$here/given" "$here/rebuilt-contents" | printable) ;;
  esac
  if [ -n "$over" ]; then
    differs "$over"
  elif [ "$type" = exe ]; then
    differs ''
  else
    what=$(paste -sd ' ' <<<"$what")
    [ -n "$what" ] && what+=" inside" || what="the package itself, not the files inside"
    differs "$what"
  fi
  { echo "${notes:-}"; note_checkout "$record"; } | sed '/^$/d' | printable
  [ -z "$over" ] || continue
  limited 300 diffoscope --text - --no-progress --max-text-report-size 30000 --max-container-depth 2 --timeout 120 \
    -- "$path" "$rebuilt" >"$here/diffoscope" 2>&1
  printable <"$here/diffoscope" | sed 's/^/  /'
done
exit "$status"
