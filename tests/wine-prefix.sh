#!/usr/bin/env bash
# The fixture of a Wine prefix of the tests, named by $WINEPREFIX:
#
#   wine-prefix.sh setup WINE WINESERVER [MODEL]
#       makes the prefix, or updates it, and takes out what an interrupted
#       case left in its system folders; with MODEL, the folder of another
#       prefix, set up before it, it shares that one's copies of Wine's own
#       libraries and programs. Its server then stays up until stopped, or
#       15 minutes after its last process. Notes the computer's name that
#       Wine gives its programs in $WINEPREFIX.computer-name, for the cases.
#   wine-prefix.sh stop WINESERVER
#       stops its server
set -u

case $1 in
  setup)
    mkdir -p "$TMPDIR" &&
      rm -f "$WINEPREFIX"/drive_c/windows/{system32,syswow64}/{QuenCsp11_T820.dll,tokensim.state} \
            "$WINEPREFIX.computer-name" || exit 2
    # A server that ends a few seconds after its last process, as Wine's do,
    # can be ending just as the next case connects (which then fails with
    # "recvmsg: Connection reset by peer"). So one server, started here and
    # kept up, serves every case; one left by an earlier run goes first.
    "$3" -k 2>/dev/null
    "$3" -w 2>/dev/null
    if [ $# -eq 4 ]; then
      # Wine updates a prefix whose stamp is behind its own in place, which
      # would write through the links into MODEL. MODEL's setup, which ran
      # first, brought its stamp up to date: a prefix whose stamp is not the
      # same is made afresh instead.
      cmp -s "$4/.update-timestamp" "$WINEPREFIX/.update-timestamp" || rm -rf "$WINEPREFIX" || exit 2
    fi
    # Wine's own services, which wineboot starts, live as long as the server
    # and keep whatever output they were given open: not the test's.
    log=$WINEPREFIX.wineboot.log
    mkdir -p "$WINEPREFIX" && "$3" -p900 </dev/null &>/dev/null || exit
    "$2" wineboot --init </dev/null &>"$log" || { cat "$log" >&2; exit 1; }
    if [ $# -eq 4 ]; then /usr/bin/python3 -B "$(dirname "$0")/share-wine-files.py" "$4" "$WINEPREFIX" || exit; fi
    source "$(dirname "$0")/checks.sh"
    computer_name "$2" >"$WINEPREFIX.computer-name" && [ -s "$WINEPREFIX.computer-name" ] ||
      { echo "the computer's name from Wine's registry: none" >&2; exit 1; } ;;
  stop)
    # A server that has ended by itself leaves nothing to stop, and
    # wineserver -k says so with status 1.
    "$2" -k 2>/dev/null
    exit 0 ;;
  *)
    echo "usage: wine-prefix.sh setup WINE WINESERVER [MODEL] | stop WINESERVER" >&2
    exit 2 ;;
esac
