#!/usr/bin/env bash
# Builds the Debian package build-package/tesmor-printers_<version>_<arch>.deb: a Release build with Debian's
# hardening flags, no tests, packed by CPack's DEB generator (dependencies through dpkg-shlibdeps).
# Usage: scripts/package.sh   (root, or a user with sudo for the missing packages)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-package -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTESMOR_BUILD_TESTS=OFF -DTESMOR_PACKAGE=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  >/dev/null
# Only what the package holds (benchmarks and tools are not in it).
cmake --build build-package --target Tesmor_Printers tesmor_icons tesmor_package_docs tesmor_package_copyright
rm -f build-package/tesmor-printers_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/tesmor-printers_*.deb
