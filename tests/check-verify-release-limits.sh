#!/usr/bin/env bash
# scripts/verify-release.sh end to end within its limits: ZIP and package
# bombs and oversized files on a small TMPDIR and in little memory (DIFFERS,
# with the limit; beside them the release ZIP with SOURCE_DATE_EPOCH from the
# environment, which differs and says so), and TERM, INT and HUP during the
# rebuild, which stop it and all it started and leave nothing.
#
#   check-verify-release-limits.sh --source DIR --build DIR --release DIR --signed DIR
#       --next-version-msi FILE --work DIR --signer DIR --tsa-root FILE
set -u
source "$(dirname "$0")/verify-release-runs.sh"
# A signal while cpack packages the rebuilt package: the verifier ends by it,
# with no process of its own left (a cpack left running would make the work
# folder again), and no work folder. interrupted SIGNAL: so, in a TMPDIR of its own.
interrupted() {
  local tmp=$work/signal-$1 pid status tries command_line process
  mkdir -p "$tmp" || return 2
  TMPDIR=$tmp env --default-signal=INT bash "$verify" "$release/$msi" >"$tmp.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 1200; tries++)); do
    compgen -G "$tmp/tokendisk-verify-*/1/rebuilt/_CPack_Packages/*/*/$msi" >/dev/null && break
    sleep 0.05
  done
  kill -s "$1" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  for process in /proc/[0-9]*; do
    command_line=$(tr '\0' ' ' 2>/dev/null <"$process/cmdline")
    [[ $command_line != *"$tmp/"* ]] || { echo "still running: $command_line"; return 1; }
  done
  sleep 3  # longer than the rest of a packaging
  equal "$status" $((128 + $(kill -l "$1"))) || return 1
  [ -z "$(ls -A "$tmp")" ] || { echo "left in TMPDIR: $(ls -A "$tmp")"; return 1; }
}
for signal in TERM INT HUP; do
  started signal-$signal interrupted "$signal"
done

# ZIP bombs and oversized files, on a TMPDIR of 32 MiB (a tmpfs of its own
# where a mount namespace can be had, as root; else a folder where no file may
# grow past 32 MiB), and with 2 GB of address space.
mkdir -p "$work/bombs" "$work/small-tmp" || exit 2
setup "the bombs" bash -c '"$1" "$2" add-entries "$3/$4" "$6/filler.zip" filler $((192 << 20)) 1 &&
  "$1" "$2" add-entries "$3/$4" "$6/program.zip" tokendisk.exe $((192 << 20)) 1 &&
  "$1" "$2" add-entries "$3/$4" "$6/entries.zip" empty 0 100 &&
  "$1" "$2" add-entries "$3/$4" "$6/bzip2.zip" tokendisk.exe $((192 << 20)) 1 bzip2 &&
  "$1" "$2" loop-stream "$7/$5" DigitalSignature 4294967295 "$6/claims.msi" &&
  "$1" "$2" loop-stream "$7/$5" DigitalSignature 8192 "$6/loop.msi" &&
  cp "$3/$4" "$6/large.zip" && truncate -s 2M "$6/large.zip" &&
  cp "$3/$5" "$6/large.msi" && truncate -s 2M "$6/large.msi"' - "$python" "$forge" "$release" "$zip" "$msi" \
  "$work/bombs" "$signed"
if [ "$(id -u)" -eq 0 ] && unshare -m mount -t tmpfs -o size=1m tokendisk-small-tmp "$work/small-tmp" 2>/dev/null; then
  small_tmp="a tmpfs of 32 MiB"
  on_small_tmp() {
    unshare -m bash -c 'mount -t tmpfs -o size=32m tokendisk-small-tmp "$0" && TMPDIR=$0 exec "$@"' "$work/small-tmp" "$@"
  }
else
  small_tmp="a folder where files stop at 32 MiB"
  on_small_tmp() { (ulimit -f 32768 && TMPDIR=$work/small-tmp exec "$@"); }
fi
small_memory() { ulimit -v 2000000 && "$@"; }
# In the same run, so that one rebuild serves both: the release ZIP with
# SOURCE_DATE_EPOCH from the environment, another time than the record's.
other_epoch=$((epoch + 86400))
started bombs small_memory on_small_tmp env SOURCE_DATE_EPOCH=$other_epoch bash "$verify" "$work"/bombs/* "$release/$zip"
check "ZIP bombs, package bombs and oversized files on $small_tmp and in 2 GB, and a ZIP rebuilt at another time, differ" \
  verifies bombs 1
limit="; the limit is 4 times what the rebuilt release holds"
while IFS='|' read -r name line; do
  check "  $name: $line" has bombs "$work/bombs/$name: DIFFERS from what the sources give: $line"
done <<EOF2
filler.zip|it unpacks to more than
program.zip|it unpacks to more than
entries.zip|it holds more than
large.zip|it is 2097152 bytes, more than
large.msi|it is 2097152 bytes, more than
bzip2.zip|tokendisk.exe inside is compressed with method 12; only stored (0) and deflated (8) entries are read
claims.msi|its signature carries a package whose DigitalSignature stream claims 4294967295 bytes, more than the $(stat -c %s "$work/bombs/claims.msi") that it can hold (signed, in a form that it cannot read;
loop.msi|its signature carries a package whose DigitalSignature stream's sectors loop (signed, in a form that it cannot read;
EOF2
check "  each over a limit names it" equal "$(grep -c -- "$limit" "$work/bombs.out")" 5
check "  with no traceback and no full disk" lacks_match "$work/bombs.out" 'Traceback|No space|File size limit|MemoryError'
check "  SOURCE_DATE_EPOCH from the environment: the release ZIP differs" has bombs \
  "$release/$zip: DIFFERS from what the sources give: the package itself, not the files inside"
check "  and the verifier says that it overrode the record's" \
  has bombs "note: SOURCE_DATE_EPOCH=$other_epoch from the environment overrides the build record's $epoch"

for signal in TERM INT HUP; do
  check "SIG$signal during the rebuild: it ends by the signal and leaves nothing" verifies signal-$signal 0
done
all_checked
