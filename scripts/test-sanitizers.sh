#!/usr/bin/env bash
# The checked build: every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) in build-asan. A sanitizer report anywhere, also in a child process, fails the run.
# Usage: scripts/test-sanitizers.sh [ctest arguments]   (after scripts/test.sh has installed the packages)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/configure-checked.sh
cmake --build build-asan

source scripts/sanitizer-env.sh "$root/build-asan/sanitizer-reports"
rm -f "$root"/build-asan/sanitizer-reports/*
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/xdg-runtime-$(id -u)}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo -E"
status=0
$sudo unshare --net -- sh -c 'ip link set lo up && exec ctest --test-dir build-asan --output-on-failure -j2 "$@"' \
  ctest "$@" || status=$?

reports=("$root"/build-asan/sanitizer-reports/*)
if [[ -e ${reports[0]} ]]; then
  for report in "${reports[@]}"; do
    echo "==== sanitizer report $report"
    cat "$report"
  done
  exit 1
fi
exit $status
