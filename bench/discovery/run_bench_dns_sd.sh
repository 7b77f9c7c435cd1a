#!/usr/bin/env bash
# Runs bench_dns_sd inside the hub's namespace of a test LAN with one printer that advertises its raw
# port through an Avahi daemon, the hub's own Avahi daemon on a bus of its own; everything is torn down
# when this script ends. Needs root, avahi-daemon and dbus-daemon.
# Usage: run_bench_dns_sd.sh <bench_dns_sd program>   (a few seconds)
set -euo pipefail
program=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "run_bench_dns_sd.sh: network namespaces need root" >&2
    exit 1
fi
export PATH="$PATH:/usr/sbin"
here=$(dirname "$0")
source "$here/../../tests/lan/lan_fixture.sh"
source "$here/../../tests/lan/avahi_fixture.sh"
lan_up 1
avahi_advertise "${LAN_PRINTER_NS[0]}" "Kitchen TM-T20" _pdl-datastream._tcp 9100
avahi_hub_up

status=0
lan_hub_exec env DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_HUB_BUS" BENCH_PRINTER_IP="${LAN_PRINTER_IPS[0]}" \
    timeout 120 "$program" || status=$?
exit "$status"
