# shellcheck shell=bash
# DNS-SD on the test LAN (lan_fixture.sh): Avahi daemons inside the LAN's namespaces, never in the
# caller's. Each daemon runs in a mount namespace of its own, where a private /run and a services folder
# of its own hide the machine's; the hub's daemon talks to the hub over a D-Bus system bus of its own.
# Everything ends with the LAN (lan_down ends every process inside its namespaces).
#
#   source lan_fixture.sh; source avahi_fixture.sh
#   lan_up 2
#   avahi_advertise NS NAME TYPE PORT [NAME TYPE PORT ...]   # a responder in printer namespace NS
#   avahi_hub_up                                             # bus and daemon in the hub's namespace
#
# After avahi_hub_up, AVAHI_HUB_BUS is the D-Bus address to give the hub as DBUS_SYSTEM_BUS_ADDRESS.
# Needs avahi-daemon and dbus-daemon (Debian: avahi-daemon, dbus).

# Starts an Avahi daemon in namespace $1 with configuration $2, static services from folder $3 and the
# environment that follows; its output goes to $4.
_avahi_daemon() {
    local ns=$1 config=$2 services=$3 log=$4
    shift 4
    lan_ns_exec "$ns" env "$@" unshare --mount --propagation private -- sh -c '
        mount -t tmpfs tesmor-avahi /run && mkdir /run/avahi-daemon &&
        mount --bind "$1" /etc/avahi/services &&
        exec timeout "$2" avahi-daemon -f "$3" --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
        avahi "$services" "$LAN_TTL" "$config" </dev/null >"$log" 2>&1 &
}

# Writes an Avahi configuration for host name $1 to $2; $3 says whether it serves D-Bus.
_avahi_config() {
    cat >"$2" <<CONFIG
[server]
host-name=$1
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=$3
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONFIG
}

# Waits (bounded: 10 seconds) until file $1 holds the line part $2.
_avahi_wait_for() {
    local i
    for ((i = 0; i < 100; i++)); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "avahi_fixture: no \"$2\" in $1: $(cat "$1" 2>/dev/null)" >&2
    return 1
}

# A responder in namespace $1 advertising services given as NAME TYPE PORT triples.
avahi_advertise() {
    local ns=$1 dir
    shift
    dir=$(mktemp -d "$LAN_DIR/avahi-$ns.XXXXXX") || return 1
    mkdir "$dir/services"
    local n=0
    while (($# >= 3)); do
        cat >"$dir/services/service-$n.service" <<SERVICE
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>$1</name>
  <service><type>$2</type><port>$3</port></service>
</service-group>
SERVICE
        n=$((n + 1))
        shift 3
    done
    _avahi_config "tesmor-printer-$ns" "$dir/avahi.conf" no
    _avahi_daemon "$ns" "$dir/avahi.conf" "$dir/services" "$dir/daemon.log"
    _avahi_wait_for "$dir/daemon.log" "Server startup complete"
}

# The hub's side: a system bus of its own and an Avahi daemon on it, both in the hub's namespace.
avahi_hub_up() {
    local dir
    dir=$(mktemp -d "$LAN_DIR/avahi-hub.XXXXXX") || return 1
    mkdir "$dir/services"
    cat >"$dir/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
BUS
    lan_hub_exec timeout "$LAN_TTL" dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile \
        </dev/null >"$dir/bus.log" 2>&1 &
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -S $dir/bus ]] && break
        sleep 0.1
    done
    if [[ ! -S $dir/bus ]]; then
        echo "avahi_fixture: the hub's bus did not start: $(cat "$dir/bus.log")" >&2
        return 1
    fi
    AVAHI_HUB_BUS="unix:path=$dir/bus"
    _avahi_config tesmor-hub "$dir/avahi.conf" yes
    _avahi_daemon "$LAN_HUB_NS" "$dir/avahi.conf" "$dir/services" "$dir/daemon.log" \
        DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_HUB_BUS"
    _avahi_wait_for "$dir/daemon.log" "Server startup complete"
}
