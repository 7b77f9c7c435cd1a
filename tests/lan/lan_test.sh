#!/usr/bin/env bash
# Shows that the test LAN works: from the hub's namespace, connect to every printer and to an absent
# host, then look their MAC addresses up with the hub's own code and the real arp.
# Usage: lan_test.sh <lan_mac_lookup program>
set -euo pipefail
lookup=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
source "$(dirname "$0")/lan_fixture.sh"
own_links=$(ip -o link | cut -d: -f2)
failed=0

# A LAN that cannot be built (here: the hub's address is invalid) is removed again at once.
errors=$(mktemp)
if LAN_SUBNET=10.77.300 lan_up 1 2>"$errors"; then
    echo "FAIL: lan_up succeeded with an invalid subnet"
    failed=1
elif ! grep -q "could not build the LAN" "$errors"; then
    echo "FAIL: lan_up did not report its failure: $(cat "$errors")"
    failed=1
fi
rm -f "$errors"
if [[ -n $(lan_pids) ]]; then
    echo "FAIL: a failed lan_up left processes behind: $(lan_pids | tr '\n' ' ')"
    failed=1
fi

lan_up 2

absent="$LAN_SUBNET.99"
output=$(lan_hub_exec "$lookup" "${LAN_PRINTER_IPS[@]}" "$absent")
echo "$output"

for i in "${!LAN_PRINTER_IPS[@]}"; do
    ip=${LAN_PRINTER_IPS[$i]}
    if ! grep -qx "$ip ${LAN_PRINTER_MACS[$i]}" <<<"$output"; then
        echo "FAIL: expected $ip ${LAN_PRINTER_MACS[$i]}"
        failed=1
    fi
    # The printer records what it was sent (it may write a moment after the sender has closed).
    for ((n = 0; n < 50; n++)); do
        grep -qx "probe $ip" "${LAN_PRINTER_LOGS[$i]}" && break
        sleep 0.1
    done
    if ! grep -qx "probe $ip" "${LAN_PRINTER_LOGS[$i]}"; then
        echo "FAIL: the printer at $ip did not record what it received"
        failed=1
    fi
done
if ! grep -qx "$absent incomplete" <<<"$output"; then
    echo "FAIL: expected $absent incomplete"
    failed=1
fi
[[ ${LAN_PRINTER_MACS[0]} != "${LAN_PRINTER_MACS[1]}" ]] || failed=1

# Tearing down ends every process in the LAN (and with them the namespaces and their links); the
# caller's own namespace was never touched.
lan_down
if [[ -n $(lan_pids) ]]; then
    echo "FAIL: lan_down left processes behind: $(lan_pids | tr '\n' ' ')"
    failed=1
fi
if [[ $(ip -o link | cut -d: -f2) != "$own_links" ]]; then
    echo "FAIL: the caller's network namespace changed"
    failed=1
fi
exit $failed
