#!/usr/bin/env bash
# Configures build-asan: clang, AddressSanitizer + UndefinedBehaviorSanitizer and the fuzz targets.
# -O1 with line tables only keeps the build short and the reports readable; the benchmarks and the
# screenshot tool are left out (nothing checked runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler is chosen once, when the folder is made: naming it again later would reset the cache.
[[ -f build-asan/CMakeCache.txt ]] || export CXX=clang++
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DTESMOR_BUILD_TESTS=ON -DTESMOR_BUILD_EXTRAS=OFF -DTESMOR_SANITIZE=ON -DTESMOR_BUILD_FUZZERS=ON >/dev/null
