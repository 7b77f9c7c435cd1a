#!/usr/bin/env bash
# Brings up the test LAN with two printers and runs the discovery test program inside the hub's
# namespace; the LAN is torn down when this script ends, also on failure or time-out.
# Usage: run_discovery_lan.sh <tst_discovery_lan program>
set -euo pipefail
program=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
source "$(dirname "$0")/../lan/lan_fixture.sh"
lan_up 2

# Ends well before ctest's own limit, so that the trap still removes the LAN.
status=0
lan_hub_exec env \
    LAN_HUB_IP="$LAN_HUB_IP" \
    LAN_PRINTER_IPS="${LAN_PRINTER_IPS[*]}" \
    LAN_PRINTER_MACS="${LAN_PRINTER_MACS[*]}" \
    LAN_PRINTER_NS="${LAN_PRINTER_NS[*]}" \
    timeout 330 "$program" || status=$?
exit "$status"
