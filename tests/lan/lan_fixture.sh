# shellcheck shell=bash
# A small real LAN in network namespaces, for tests that need hosts with MAC addresses, ARP and
# printers on TCP port 9100. Nothing is created in the caller's own network namespace.
#
#   source lan_fixture.sh
#   lan_up [printers]        # default 2; lan_down then runs by itself when the shell exits
#
# Layout: a bridge in a namespace of its own; the hub's namespace with $LAN_HUB_IP/24 on eth0; one
# namespace per printer with its own address and fixed MAC, running a fake printer that appends
# everything it receives on port 9100 to a file. Every name carries this run's id, so parallel or
# failed runs never collide. Needs root, iproute2, socat and coreutils' timeout.
#
# After lan_up:
#   LAN_HUB_NS, LAN_HUB_IP     the hub's namespace and address
#   LAN_PRINTER_NS[i]          the printers' namespaces
#   LAN_PRINTER_IPS[i]         their addresses: $LAN_SUBNET.2, .3, ...
#   LAN_PRINTER_MACS[i]        their MAC addresses, written as Linux arp prints them
#   LAN_PRINTER_LOGS[i]        the files holding what each printer received
#   lan_hub_exec CMD...        runs a command in the hub's namespace

LAN_SUBNET=${LAN_SUBNET:-10.77.0}
LAN_TTL=${LAN_TTL:-600} # seconds after which the fake printers end by themselves

lan_hub_exec() {
    ip netns exec "$LAN_HUB_NS" "$@"
}

lan_up() {
    local count=${1:-2}
    if [[ -n ${LAN_ID:-} ]]; then
        echo "lan_up: the LAN is already up" >&2
        return 1
    fi
    LAN_ID="$$-$RANDOM"
    LAN_NAMESPACES=()
    LAN_PRINTER_NS=()
    LAN_PRINTER_IPS=()
    LAN_PRINTER_MACS=()
    LAN_PRINTER_LOGS=()
    trap lan_down EXIT
    trap 'lan_down; exit 130' INT
    trap 'lan_down; exit 143' TERM
    if ! _lan_build "$count"; then
        echo "lan_up: could not build the LAN" >&2
        lan_down
        return 1
    fi
}

lan_down() {
    trap - EXIT INT TERM
    [[ -n ${LAN_ID:-} ]] || return 0
    local ns pid i remaining
    # End what runs inside our namespaces (the fake printers and anything a test left there).
    for ns in "${LAN_NAMESPACES[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill "$pid" 2>/dev/null
        done
    done
    for ((i = 0; i < 50; i++)); do
        remaining=0
        for ns in "${LAN_NAMESPACES[@]}"; do
            [[ -n $(ip netns pids "$ns" 2>/dev/null) ]] && remaining=1
        done
        ((remaining)) || break
        sleep 0.1
    done
    for ns in "${LAN_NAMESPACES[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
    done
    # Deleting the namespaces removes their interfaces, and with them the veth pairs and the bridge.
    for ((i = ${#LAN_NAMESPACES[@]} - 1; i >= 0; i--)); do
        ip netns delete "${LAN_NAMESPACES[$i]}" 2>/dev/null
    done
    [[ -n ${LAN_DIR:-} ]] && rm -rf "$LAN_DIR"
    wait 2>/dev/null
    unset LAN_ID LAN_DIR
    return 0
}

_lan_add_namespace() {
    ip netns add "$1" || return 1
    LAN_NAMESPACES+=("$1")
    ip -n "$1" link set lo up
}

# Connects namespace $1 to the bridge through a veth pair (eth0 inside it) with address $3 and, when
# given, MAC address $4; $2 names the bridge's end.
_lan_attach() {
    local ns=$1 port=$2 address=$3 mac=${4:-}
    ip -n "$LAN_BRIDGE_NS" link add "$port" type veth peer name eth0 netns "$ns" || return 1
    ip -n "$LAN_BRIDGE_NS" link set "$port" master br0 up || return 1
    if [[ -n $mac ]]; then
        ip -n "$ns" link set eth0 address "$mac" || return 1
    fi
    ip -n "$ns" addr add "$address/24" dev eth0 || return 1
    ip -n "$ns" link set eth0 up
}

_lan_build() {
    local count=$1 i ns address mac log
    LAN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-lan.XXXXXX") || return 1
    LAN_BRIDGE_NS="tlan-$LAN_ID-br"
    LAN_HUB_NS="tlan-$LAN_ID-hub"
    LAN_HUB_IP="$LAN_SUBNET.1"

    _lan_add_namespace "$LAN_BRIDGE_NS" || return 1
    ip -n "$LAN_BRIDGE_NS" link add br0 type bridge || return 1
    ip -n "$LAN_BRIDGE_NS" link set br0 up || return 1

    _lan_add_namespace "$LAN_HUB_NS" || return 1
    _lan_attach "$LAN_HUB_NS" hub "$LAN_HUB_IP" || return 1

    for ((i = 0; i < count; i++)); do
        ns="tlan-$LAN_ID-p$i"
        address="$LAN_SUBNET.$((i + 2))"
        mac=$(printf '02:1b:a9:0c:0d:%02x' $((i + 2)))
        log="$LAN_DIR/printer-$i.bin"
        _lan_add_namespace "$ns" || return 1
        _lan_attach "$ns" "p$i" "$address" "$mac" || return 1
        : >"$log"
        ip netns exec "$ns" timeout "$LAN_TTL" \
            socat -u TCP-LISTEN:9100,reuseaddr,fork "OPEN:$log,append" 2>"$LAN_DIR/printer-$i.err" &
        LAN_PRINTER_NS+=("$ns")
        LAN_PRINTER_IPS+=("$address")
        LAN_PRINTER_MACS+=("$mac")
        LAN_PRINTER_LOGS+=("$log")
    done

    # Ready when every printer listens (bounded: 10 seconds).
    for ns in "${LAN_PRINTER_NS[@]}"; do
        for ((i = 0; i < 100; i++)); do
            ip netns exec "$ns" ss -Htln 'sport = :9100' | grep -q . && break
            sleep 0.1
        done
        if ((i == 100)); then
            echo "lan_up: the printer in $ns does not listen" >&2
            return 1
        fi
    done
}
