#!/usr/bin/env bash
# Installs what is missing, builds Tesmor Printers and runs the hub.
# Extra arguments go to the hub's environment-free command line (there are none today).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DTESMOR_BUILD_TESTS=OFF >/dev/null
cmake --build build --target Tesmor_Printers
exec ./build/src/host/Tesmor_Printers "$@"
