#!/usr/bin/env bash
# Builds tokendisk with the mingw-x86 preset and runs the whole test suite
# under Wine. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
build
ctest --preset mingw-x86 --parallel "$(nproc)"
