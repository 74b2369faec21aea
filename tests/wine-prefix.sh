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

case $1 in
  setup)
    mkdir -p "$TMPDIR" &&
      rm -f "$WINEPREFIX"/drive_c/windows/{system32,syswow64}/{QuenCsp11_T820.dll,tokensim.state} || exit 2
    if [ $# -eq 3 ]; then
      # Wine updates a prefix whose stamp is behind its own in place, which
      # would write through the links into MODEL. MODEL's setup, which ran
      # first, brought its stamp up to date: a prefix whose stamp is not the
      # same is made afresh instead.
      cmp -s "$3/.update-timestamp" "$WINEPREFIX/.update-timestamp" || rm -rf "$WINEPREFIX" || exit 2
    fi
    "$2" wineboot --init || exit
    [ $# -eq 2 ] || python3 "$(dirname "$0")/share-wine-files.py" "$3" "$WINEPREFIX" ;;
  stop)
    # The server ends by itself a few seconds after its last process; then
    # there is nothing to stop and wineserver -k says so with status 1.
    "$2" -k 2>/dev/null
    exit 0 ;;
  *)
    echo "usage: wine-prefix.sh setup WINE [MODEL] | stop WINESERVER" >&2
    exit 2 ;;
esac
