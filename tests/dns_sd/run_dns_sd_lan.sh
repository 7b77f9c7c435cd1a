#!/usr/bin/env bash
# Brings up the test LAN with three printers, each advertised through an Avahi daemon of its own, and
# the hub's Avahi daemon on a bus of its own, then runs the DNS-SD test program in the hub's namespace.
# The LAN, the daemons and the bus end when this script ends, also on failure or time-out.
# Usage: run_dns_sd_lan.sh <tst_dns_sd_lan program>
set -euo pipefail
program=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
for tool in avahi-daemon dbus-daemon; do
    if ! command -v "$tool" >/dev/null && [[ ! -x /usr/sbin/$tool ]]; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh --test)"
        exit 77
    fi
done
export PATH="$PATH:/usr/sbin"
here=$(dirname "$0")
source "$here/../lan/lan_fixture.sh"
source "$here/../lan/avahi_fixture.sh"
lan_up 3
# Printer 0 advertises its raw port, printer 1 IPP only (its fake printer still takes raw jobs on 9100),
# printer 2 a raw port where nothing listens.
avahi_advertise "${LAN_PRINTER_NS[0]}" "Kitchen TM-T20" _pdl-datastream._tcp 9100
avahi_advertise "${LAN_PRINTER_NS[1]}" "Office Laser" _ipp._tcp 631
avahi_advertise "${LAN_PRINTER_NS[2]}" "Dead Printer" _pdl-datastream._tcp 9101
avahi_hub_up

status=0
lan_hub_exec env \
    DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_HUB_BUS" \
    LAN_PRINTER_IPS="${LAN_PRINTER_IPS[*]}" \
    LAN_PRINTER_MACS="${LAN_PRINTER_MACS[*]}" \
    timeout 150 "$program" || status=$?
exit "$status"
