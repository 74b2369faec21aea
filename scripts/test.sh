#!/usr/bin/env bash
# Builds tokendisk with the mingw-x86 preset and runs the whole test suite
# under Wine. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
build
# The tests but the runner's --watch cases take a core each, of those this
# file counts (tests/CMakeLists.txt); the watch cases mostly wait on the
# watcher's clock, one at a time in each of its three sessions, so three
# tests more than cores run at once, and never more than cores of the rest.
cores=$(nproc)
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}]}]}\n' \
  "$cores" >"$build_dir/cores.json"
ctest --preset mingw-x86 --parallel "$((cores + 3))" --resource-spec-file "$build_dir/cores.json"
