#!/usr/bin/env bash
# The fixture of a Wine prefix of the tests, named by $WINEPREFIX:
#
#   wine-prefix.sh setup WINE [MODEL]  makes the prefix, or updates it, and
#                                      takes out what an interrupted case left
#                                      in its system folders; with MODEL, the
#                                      folder of another prefix, set up before
#                                      it, it shares that one's copies of
#                                      Wine's own libraries and programs
#   wine-prefix.sh stop WINESERVER     stops its server
set -u

# share_wine_files MODEL: each copy of a Wine library or program (a file
# marked "Wine builtin DLL") in the prefix's Windows folder that is identical
# to MODEL's at the same place, or in its SysWOW64 for a 32-bit prefix's
# System32, becomes a hard link to MODEL's. Nothing but Wine's update of a
# prefix writes into these files, and it writes in place, so a prefix whose
# update is due is made afresh instead (below).
share_wine_files() {
  local windows=$WINEPREFIX/drive_c/windows file model
  (cd "$windows" && find . -type f -links 1 -print0) |
    while IFS= read -r -d '' file; do
      head -c 128 "$windows/$file" | grep -aq 'Wine builtin DLL' || continue
      for model in "$1/drive_c/windows/$file" "$1/drive_c/windows/${file/#.\/system32\//./syswow64/}"; do
        cmp -s "$model" "$windows/$file" && { ln -f "$model" "$windows/$file" || return; break; }
      done
    done
}

case $1 in
  setup)
    mkdir -p "$TMPDIR" &&
      rm -f "$WINEPREFIX"/drive_c/windows/{system32,syswow64}/{QuenCsp11_T820.dll,tokensim.state} || exit 2
    if [ $# -eq 3 ]; then
      # Wine updates a prefix whose stamp is not its own, in place: through
      # the links into MODEL, which the model's own setup has brought up to date.
      cmp -s "$3/.update-timestamp" "$WINEPREFIX/.update-timestamp" || rm -rf "$WINEPREFIX" || exit 2
    fi
    "$2" wineboot --init || exit
    [ $# -eq 2 ] || share_wine_files "$3" ;;
  stop)
    # The server ends by itself a few seconds after its last process; then
    # there is nothing to stop and wineserver -k says so with status 1.
    "$2" -k 2>/dev/null
    exit 0 ;;
  *)
    echo "usage: wine-prefix.sh setup WINE [MODEL] | stop WINESERVER" >&2
    exit 2 ;;
esac
