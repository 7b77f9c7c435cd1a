#!/usr/bin/env bash
# Runs bench_discovery inside the hub's namespace of a test LAN without printers, with a second local
# address in another subnet; the LAN is torn down when this script ends. Needs root.
# Usage: run_bench_discovery.sh <bench_discovery program>   (about two minutes)
set -euo pipefail
program=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "run_bench_discovery.sh: network namespaces need root" >&2
    exit 1
fi
source "$(dirname "$0")/../../tests/lan/lan_fixture.sh"
lan_up 0
second=10.78.0.1
lan_hub_exec ip addr add "$second/24" dev eth0

status=0
lan_hub_exec env BENCH_ADDRESSES="$LAN_HUB_IP $second" timeout 300 "$program" || status=$?
exit "$status"
