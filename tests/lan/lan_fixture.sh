# shellcheck shell=bash
# A small real LAN in network namespaces, for tests that need hosts with MAC addresses, ARP and
# printers on TCP port 9100. Nothing is created in the caller's own network namespace.
#
#   source lan_fixture.sh
#   lan_up [printers]        # default 2; lan_down then runs by itself when the shell exits
#
# Layout: a bridge in a namespace of its own; the hub's namespace with $LAN_HUB_IP/24 on eth0; one
# namespace per printer with its own address and fixed MAC, running a fake printer that appends
# everything it receives on port 9100 to a file. Needs root, iproute2, socat, util-linux (unshare,
# nsenter) and coreutils' timeout.
#
# The namespaces are unnamed: each is held by a process of its own ("unshare --net sleep") and
# addressed by that process's PID, so neither "ip netns" nor any mount is needed and the fixture also
# works inside a chroot. nsenter only switches the network namespace: files, /proc and arp behave as
# in the caller. Everything ends when the shell exits or is interrupted, and at the latest after
# $LAN_TTL seconds, also when the shell is killed.
#
# After lan_up:
#   LAN_HUB_NS, LAN_HUB_IP     the hub's namespace (a PID, see above) and address
#   LAN_PRINTER_NS[i]          the printers' namespaces (PIDs)
#   LAN_PRINTER_IPS[i]         their addresses: $LAN_SUBNET.2, .3, ...
#   LAN_PRINTER_MACS[i]        their MAC addresses, written as Linux arp prints them
#   LAN_PRINTER_LOGS[i]        the files holding what each printer received
#   lan_hub_exec CMD...        runs a command in the hub's namespace
#   lan_ns_exec NS CMD...      runs a command in namespace NS (one of the PIDs above)
#   lan_pids                   lists the processes inside the LAN's namespaces

LAN_SUBNET=${LAN_SUBNET:-10.77.0}
LAN_TTL=${LAN_TTL:-600} # seconds after which the namespaces and fake printers end by themselves

lan_ns_exec() {
    local ns=$1 id
    shift
    # A holder that has ended leaves its PID free for any process, possibly one in the machine's own
    # namespace: enter only namespaces of this LAN.
    id=$(readlink "/proc/$ns/ns/net" 2>/dev/null) || id=
    if [[ -z $id || " ${LAN_NAMESPACE_IDS[*]:-} " != *" $id "* ]]; then
        echo "lan_ns_exec: '$ns' does not hold a namespace of the test LAN" >&2
        return 1
    fi
    nsenter --target "$ns" --net -- "$@"
}

lan_hub_exec() {
    lan_ns_exec "${LAN_HUB_NS:-}" "$@"
}

lan_up() {
    local count=${1:-2}
    if [[ -n ${LAN_ID:-} ]]; then
        echo "lan_up: the LAN is already up" >&2
        return 1
    fi
    LAN_ID="$$-$RANDOM"
    LAN_BRIDGE_NS=
    LAN_HUB_NS=
    LAN_NAMESPACES=() # holder PIDs
    LAN_NAMESPACE_IDS=() # their namespaces as /proc/<pid>/ns/net names them, e.g. net:[4026532301]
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
    local pid ppid i
    # End everything inside our namespaces: the holders, the fake printers and anything a test
    # started there. A namespace goes away with its last process, and with it its interfaces, the
    # veth pairs and the bridge. A process may end by itself between finding and killing it, hence
    # the "|| true" (callers may run under set -e).
    for pid in $(lan_pids); do
        kill "$pid" 2>/dev/null || true
    done
    # A holder interrupted before its namespace was recorded still runs in ours.
    for pid in "${LAN_NAMESPACES[@]}"; do
        ppid=
        read -r _ _ _ ppid _ 2>/dev/null <"/proc/$pid/stat" || true
        if [[ $ppid == "$BASHPID" ]]; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    for ((i = 0; i < 50; i++)); do
        [[ -n $(lan_pids) ]] || break
        sleep 0.1
    done
    for pid in $(lan_pids); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    [[ -n ${LAN_DIR:-} ]] && rm -rf "$LAN_DIR"
    wait 2>/dev/null
    unset LAN_ID LAN_DIR
    return 0
}

# The processes inside this LAN's namespaces, one PID a line; after lan_down, whatever survived it.
lan_pids() {
    ((${#LAN_NAMESPACE_IDS[@]})) || return 0
    { find /proc/[0-9]*/ns/net -maxdepth 0 -printf '%l %p\n' 2>/dev/null || true; } |
        awk -v ids="${LAN_NAMESPACE_IDS[*]}" '
            BEGIN { n = split(ids, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
            $1 in wanted { split($2, path, "/"); print path[3] }'
}

# Starts a process holding a new network namespace and sets $1 to its PID once the namespace exists.
_lan_add_namespace() {
    local own holder id i
    own=$(readlink /proc/self/ns/net) || return 1
    unshare --net -- sleep "$LAN_TTL" </dev/null >/dev/null 2>>"$LAN_DIR/holders.err" &
    holder=$!
    LAN_NAMESPACES+=("$holder")
    # Until unshare has run, the holder is still in our namespace (bounded: 5 seconds).
    for ((i = 0; i < 50; i++)); do
        id=$(readlink "/proc/$holder/ns/net" 2>/dev/null) || break
        [[ $id != "$own" ]] && break
        sleep 0.1
    done
    if [[ -z $id || $id == "$own" ]]; then
        echo "lan_up: no network namespace: $(cat "$LAN_DIR/holders.err")" >&2
        kill "$holder" 2>/dev/null
        return 1
    fi
    LAN_NAMESPACE_IDS+=("$id")
    lan_ns_exec "$holder" ip link set lo up || return 1
    printf -v "$1" '%s' "$holder"
}

# Connects namespace $1 to the bridge through a veth pair (eth0 inside it) with address $3 and, when
# given, MAC address $4; $2 names the bridge's end.
_lan_attach() {
    local ns=$1 port=$2 address=$3 mac=${4:-}
    lan_ns_exec "$LAN_BRIDGE_NS" ip link add "$port" type veth peer name eth0 netns "$ns" || return 1
    lan_ns_exec "$LAN_BRIDGE_NS" ip link set "$port" master br0 up || return 1
    if [[ -n $mac ]]; then
        lan_ns_exec "$ns" ip link set eth0 address "$mac" || return 1
    fi
    lan_ns_exec "$ns" ip addr add "$address/24" dev eth0 || return 1
    lan_ns_exec "$ns" ip link set eth0 up
}

_lan_build() {
    local count=$1 i ns address mac log
    LAN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-lan.XXXXXX") || return 1
    LAN_HUB_IP="$LAN_SUBNET.1"

    _lan_add_namespace LAN_BRIDGE_NS || return 1
    lan_ns_exec "$LAN_BRIDGE_NS" ip link add br0 type bridge || return 1
    lan_ns_exec "$LAN_BRIDGE_NS" ip link set br0 up || return 1

    _lan_add_namespace LAN_HUB_NS || return 1
    _lan_attach "$LAN_HUB_NS" hub "$LAN_HUB_IP" || return 1

    for ((i = 0; i < count; i++)); do
        address="$LAN_SUBNET.$((i + 2))"
        mac=$(printf '02:1b:a9:0c:0d:%02x' $((i + 2)))
        log="$LAN_DIR/printer-$i.bin"
        _lan_add_namespace ns || return 1
        _lan_attach "$ns" "p$i" "$address" "$mac" || return 1
        : >"$log"
        lan_ns_exec "$ns" timeout "$LAN_TTL" \
            socat -u TCP-LISTEN:9100,reuseaddr,fork "OPEN:$log,append" \
            </dev/null >/dev/null 2>"$LAN_DIR/printer-$i.err" &
        LAN_PRINTER_NS+=("$ns")
        LAN_PRINTER_IPS+=("$address")
        LAN_PRINTER_MACS+=("$mac")
        LAN_PRINTER_LOGS+=("$log")
    done

    # Ready when every printer listens (bounded: 10 seconds).
    for ns in "${LAN_PRINTER_NS[@]}"; do
        for ((i = 0; i < 100; i++)); do
            lan_ns_exec "$ns" ss -Htln 'sport = :9100' | grep -q . && break
            sleep 0.1
        done
        if ((i == 100)); then
            echo "lan_up: the printer in namespace $ns does not listen" >&2
            return 1
        fi
    done
}
