#!/usr/bin/env bash
# First steps on a fresh machine: install what is missing, build natively and
# run the showcase. The build directory is build/native unless $BUILD_DIR is set.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/native}

bash "$root/tools/deps.sh"

# Same options as the native configuration of tools/test.sh, so that both
# share one build directory without rebuilding.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_WERROR=ON
cmake --build "$build" -j "$(nproc)"

showcase=$build/examples/showcase
if [ -x "$showcase" ]; then
    echo "setup: running $showcase"
    "$showcase"
else
    echo "setup: built; there is no showcase program yet ($showcase)"
fi
