#!/usr/bin/env bash
# Installs what is missing, checks the C++ formatting (clang-format), builds everything, checks the names of
# data members (clang-tidy), lints the QML (qmllint) and runs every test. The tests run inside a private
# network namespace with only loopback up, so nothing they start can reach a real network.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check-format.sh

# Peers reach the servers under test as "localhost". A minimal Debian root may have no /etc/hosts, and the
# tests' namespace has no DNS: give the name its usual loopback entry when it has none.
if ! grep -qsE '^[[:space:]]*127\.0\.0\.1[[:space:]]+(.*[[:space:]])?localhost([[:space:]]|$)' /etc/hosts; then
  hosts_sudo=""
  [[ $(id -u) -ne 0 ]] && hosts_sudo="sudo"
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' | $hosts_sudo tee -a /etc/hosts >/dev/null
fi

# Node peers for the conformance tests, pinned by package-lock.json. Node does not read the system's
# certificate store by itself; point it there so a site's own CA (proxy, mirror) is trusted too.
if [[ -z ${NODE_EXTRA_CA_CERTS:-} && -f /etc/ssl/certs/ca-certificates.crt ]]; then
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
for dir in tests/node bench/node; do
  if [[ -f $dir/package-lock.json ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

# The public peer suites beside the checkout install their peers themselves, inside the tests' private
# network namespace: fill npm's cache for them here, where the registry is reachable. Without them their
# tests are left out of the run: say so.
peers_missing=""
compgen -G "../shared/peers/*/run.sh" >/dev/null || peers_missing=1
for lock in ../shared/peers/*/package-lock.json; do
  [[ -f $lock ]] || continue
  scratch=$(mktemp -d)
  cp "$(dirname "$lock")/package.json" "$lock" "$scratch/"
  (cd "$scratch" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  rm -rf "$scratch"
done

cmake -S . -B build -G Ninja -DTESMOR_BUILD_TESTS=ON >/dev/null
cmake --build build
# Data member names follow .clang-tidy in every C++ file of the build.
scripts/check-names.sh --all build
# The application's QML and the tests' QML pass qmllint without a warning: any warning fails this target.
cmake --build build --target all_qmllint

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/xdg-runtime-$(id -u)}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo -E"
if [[ -n $peers_missing ]]; then
  echo "No public peer suites beside the checkout ($(cd .. && pwd)/shared/peers): their tests are left out."
fi
$sudo unshare --net -- sh -c 'ip link set lo up && exec ctest --test-dir build --output-on-failure -j2 "$@"' ctest "$@"
