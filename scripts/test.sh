#!/usr/bin/env bash
# Builds tokendisk with the mingw-x86 preset and runs the whole test suite
# under Wine. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
build
# The runner's --watch cases mostly wait on the watcher's clock, one at a
# time in each of its three sessions (tests/CMakeLists.txt): three tests
# more than cores keep the cores busy meanwhile.
ctest --preset mingw-x86 --parallel "$(($(nproc) + 3))"
