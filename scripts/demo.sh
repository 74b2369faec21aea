#!/usr/bin/env bash
# Builds tokendisk and runs it twice under Wine against the simulated token,
# from a fresh state: the first run enables the disk device, the second finds
# it enabled. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
build

demo=$build_dir/demo
rm -rf "$demo" && mkdir -p "$demo"
cp "$build_dir/tokendisk.exe" "$build_dir/sim/full/QuenCsp11_T820.dll" "$demo/"
use_wine_prefix
[ -d "$WINEPREFIX" ] || echo "Making a Wine prefix (the first start takes up to a minute)..."
wine wineboot --init 2>/dev/null

echo
for run in 1 2; do
  echo "> tokendisk.exe    (run $run)"
  wine "$demo/tokendisk.exe"
done
cat <<DONE

Built program:            $build_dir/tokendisk.exe
Simulated token library:  $build_dir/sim/full/QuenCsp11_T820.dll
The demo ran them from $demo; delete tokensim.state there to start afresh.
DONE
