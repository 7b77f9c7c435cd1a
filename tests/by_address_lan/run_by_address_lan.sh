#!/usr/bin/env bash
# Brings up the test LAN with one printer on the hub's subnet and a router (.254) to a second subnet,
# 10.78.0.0/24, where another printer listens at 10.78.0.2; behind the same router 10.79.0.0/24 is a
# blackhole that drops every packet without an answer. Runs the test program in the hub's namespace and in
# a mount namespace of its own, whose /etc/hosts names the routed printer "kitchen-printer" and whose
# resolver asks nobody. Everything is torn down when this script ends, also on failure or time-out.
# Usage: run_by_address_lan.sh <tst_by_address_lan program>
set -euo pipefail
program=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: network and mount namespaces need root"
    exit 77
fi
source "$(dirname "$0")/../lan/lan_fixture.sh"
lan_up 1

far_ip=10.78.0.2
_lan_add_namespace router_ns
_lan_attach "$router_ns" router "$LAN_SUBNET.254"
lan_ns_exec "$router_ns" sysctl -qw net.ipv4.ip_forward=1
lan_ns_exec "$router_ns" ip route add blackhole 10.79.0.0/24

_lan_add_namespace far_ns
lan_ns_exec "$router_ns" ip link add far type veth peer name eth0 netns "$far_ns"
lan_ns_exec "$router_ns" ip addr add 10.78.0.1/24 dev far
lan_ns_exec "$router_ns" ip link set far up
lan_ns_exec "$far_ns" ip addr add "$far_ip/24" dev eth0
lan_ns_exec "$far_ns" ip link set eth0 up
lan_ns_exec "$far_ns" ip route add default via 10.78.0.1
far_log="$LAN_DIR/far-printer.bin"
: >"$far_log"
lan_ns_exec "$far_ns" timeout "$LAN_TTL" socat -u TCP-LISTEN:9100,reuseaddr,fork "OPEN:$far_log,append" \
    </dev/null >/dev/null 2>"$LAN_DIR/far-printer.err" &
for ((i = 0; i < 100; i++)); do
    lan_ns_exec "$far_ns" ss -Htln 'sport = :9100' | grep -q . && break
    sleep 0.1
done

for subnet in 10.78.0.0/24 10.79.0.0/24; do
    lan_hub_exec ip route add "$subnet" via "$LAN_SUBNET.254"
done

hosts="$LAN_DIR/hosts"
printf '127.0.0.1 localhost\n%s kitchen-printer\n' "$far_ip" >"$hosts"
resolv="$LAN_DIR/resolv.conf"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$resolv"

# Ends well before ctest's own limit, so that the trap still removes the LAN.
status=0
lan_hub_exec env \
    LAN_HUB_IP="$LAN_HUB_IP" \
    LAN_PRINTER_IP="${LAN_PRINTER_IPS[0]}" \
    LAN_PRINTER_MAC="${LAN_PRINTER_MACS[0]}" \
    LAN_FAR_IP="$far_ip" \
    LAN_FAR_NS="$far_ns" \
    LAN_FAR_LOG="$far_log" \
    LAN_HOSTS_FILE="$hosts" \
    timeout 150 unshare --mount -- sh -c '
        mount --bind "$1" /etc/hosts || exit 1
        if [ -e /etc/resolv.conf ]; then mount --bind "$2" /etc/resolv.conf || exit 1; fi
        exec "$3"' sh "$hosts" "$resolv" "$program" || status=$?
exit "$status"
