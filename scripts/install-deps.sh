#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Tesmor Printers.
# Usage: scripts/install-deps.sh [--test | --package | --package-test]   (root, or a user with sudo)
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev
  qcoro-qt6-dev libdw-dev libzint-dev libqt6sql6-sqlite fonts-dejavu-core libudev-dev libavahi-client-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qt6-qpa-plugins libgl1-mesa-dri fonts-material-design-icons-iconfont
  net-tools lsof procps iproute2 util-linux
)
test_packages=(
  qml6-module-qttest qt6-declarative-dev-tools xvfb xauth xdotool trayer x11-utils clang-format
  socat libsqlite3-dev
  clang libclang-rt-14-dev llvm
  # The naming check (scripts/check-names.sh): clang-tidy, and clang-apply-replacements for its --fix.
  clang-tidy clang-tools
  umockdev libumockdev-dev
  # DNS-SD tests: an Avahi daemon on a D-Bus system bus of their own inside the test LAN's namespaces.
  avahi-daemon avahi-utils dbus
  # The browser test: headless, started as root without its sandbox (so no chromium-sandbox); the page's
  # text is drawn with fonts-dejavu-core from the build list.
  chromium
)

# The Debian package (scripts/package.sh) and its test on a fresh Debian 12 root (scripts/test-package.sh).
package_packages=(dpkg-dev fakeroot file gzip)
package_test_packages=(lintian debootstrap desktop-file-utils appstream)

packages=("${build_packages[@]}")
case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  --package) packages+=("${package_packages[@]}") ;;
  --package-test) packages+=("${package_packages[@]}" "${package_test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from another packaging that bundles npm; only ask Debian for what is absent.
if [[ "${1:-}" == "--test" ]]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
