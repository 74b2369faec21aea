#!/usr/bin/env bash
# The fixture of a Wine prefix of the tests, named by $WINEPREFIX:
#
#   wine-prefix.sh setup WINE        makes the prefix, or updates it, and takes
#                                    out what an interrupted case left in its
#                                    system folders
#   wine-prefix.sh stop WINESERVER   stops its server
set -u
case $1 in
  setup)
    rm -f "$WINEPREFIX"/drive_c/windows/{system32,syswow64}/{QuenCsp11_T820.dll,tokensim.state} &&
      exec "$2" wineboot --init ;;
  stop)
    # The server ends by itself a few seconds after its last process; then
    # there is nothing to stop and wineserver -k says so with status 1.
    "$2" -k 2>/dev/null
    exit 0 ;;
esac
echo "usage: wine-prefix.sh setup WINE | stop WINESERVER" >&2
exit 2
