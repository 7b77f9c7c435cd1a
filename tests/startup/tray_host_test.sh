#!/usr/bin/env bash
# The real hub and its tray icon under Xvfb, with Debian's trayer as the tray host, clicked with xdotool:
#   1. with a tray host the window stays hidden; a right click shows it, a left click opens the menu and its
#      one entry ends the process;
#   2. without a tray host the window stays visible, and its title strip drags it.
# Usage: tray_host_test.sh <path to Tesmor_Printers>. Exit 77 (skipped) outside a private network namespace
# or without the X tools. Every wait is bounded and everything started here is stopped here.
set -u

hub_program=$1
skip=77

# The hub starts its servers and scans its networks: only inside a namespace that has loopback alone.
if ip -o link show | awk -F': ' '{print $2}' | grep -qvx lo; then
  echo "SKIP: needs a private network namespace (scripts/test.sh, or unshare -n)"
  exit $skip
fi
for tool in Xvfb trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skip; }
done

# X servers put their sockets in /tmp/.X11-unix, which other test runs on this machine share: the test gets a
# socket folder of its own when it can, so that no other X server is reached. Only that folder: a checkout
# under /tmp, this script and the hub with it, stays in sight. The lock files beside it stay shared, so
# display numbers taken by other runs are still seen as taken.
if [[ -z ${TRAY_TEST_OWN_X_SOCKETS:-} ]] && unshare --mount --propagation private true 2>/dev/null; then
  [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix
  exec env TRAY_TEST_OWN_X_SOCKETS=1 unshare --mount --propagation private -- \
    bash -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec bash "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
xvfb_pid="" trayer_pid="" hub_pid=""

stop() {
  local pid
  for pid in "$@"; do
    [[ -n $pid ]] || continue
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}
cleanup() {
  stop "$hub_pid" "$trayer_pid" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    echo "--- $(basename "$log")"
    grep -v -e '^X Error' -e 'opcode' -e 'Resource id' -e 'Serial number' "$log" | tail -40
  done
  exit 1
}

# Polls "$@" every 0.1 s, for at most 15 s (times TESMOR_TEST_TIMEOUT_FACTOR: longer in the checked build).
wait_until() {
  local what=$1
  shift
  for _ in $(seq $((150 * ${TESMOR_TEST_TIMEOUT_FACTOR:-1}))); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $what"
}

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# Without a session bus Qt draws the icon through the X tray protocol that trayer hosts.
unset DBUS_SESSION_BUS_ADDRESS QT_LOGGING_RULES

# -noreset: by default the server resets whenever its last client leaves, and a reset drops every connection
# still in its set-up. The polls below (xwininfo) come and go all the time, so under load trayer or the hub,
# connecting just then, was dropped ("cannot open display").
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_until "Xvfb to start" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"

# "<window id> <width>x<height>" of every viewable window of the hub.
hub_windows() {
  xwininfo -root -tree 2>/dev/null |
    awk '/\("Tesmor_Printers"/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, "+"); print $1, g[1] } }' |
    while read -r id size; do
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id $size"
    done
}
main_window_shown() { hub_windows | grep -q ' 650x650$'; }
main_window_hidden() { ! main_window_shown; }
log_has() { grep -qxF "$1" "$work/$2" 2>/dev/null; }
hub_running() { kill -0 "$hub_pid" 2>/dev/null; }
hub_ended() { ! hub_running; }

start_hub() {
  "$hub_program" >"$work/$1" 2>&1 &
  hub_pid=$!
}

# --- 1. With a tray host.
trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true >"$work/trayer.log" 2>&1 &
trayer_pid=$!
wait_until "the tray host's panel" sh -c 'xwininfo -root -tree 2>/dev/null | grep -q "(\"panel\" \"trayer\")"'

start_hub hub-with-tray.log
wait_until "start-up to finish with the tray" log_has "Hiding window since tray is ready" hub-with-tray.log
log_has "STEP 2: Tray init success" hub-with-tray.log || fail "the tray did not initialise"
wait_until "the window to stay hidden although the tray is ready" main_window_hidden

icon=$(hub_windows | awk '$2 != "650x650" { print $1; exit }')
[[ -n $icon ]] || fail "no tray icon window"

xdotool mousemove --window "$icon" 5 5 click 3
wait_until "a right click to show the window" main_window_shown
log_has "eventName: right-click" hub-with-tray.log || fail "the right click was not reported"

xdotool mousemove --window "$icon" 5 5 click 1
menu_window() { hub_windows | awk -v icon="$icon" '$2 != "650x650" && $1 != icon { print $1; exit }'; }
menu_found() {
  menu=$(menu_window)
  [[ -n $menu ]]
}
wait_until "a left click to open the menu" menu_found
log_has "eventName: click" hub-with-tray.log || fail "the left click was not reported"

eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove --window "$menu" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
wait_until "the menu's entry to end the hub" hub_ended
wait "$hub_pid"
status=$?
hub_pid=""
[[ $status -eq 0 ]] || fail "the hub ended with status $status"

stop "$trayer_pid"
trayer_pid=""

# --- 2. Without a tray host.
start_hub hub-without-tray.log
wait_until "start-up to finish without a tray" log_has "Keeping window visible because tray failed" hub-without-tray.log
log_has "WARNING: Tray failed to initialize: No system tray is available" hub-without-tray.log ||
  fail "no tray warning in the boot log"
wait_until "the window to stay visible" main_window_shown
hub_running || fail "the hub ended without a tray"

# The title strip moves the window (by hand here: there is no window manager to do it).
window=$(hub_windows | awk '$2 == "650x650" { print $1; exit }')
eval "$(xdotool getwindowgeometry --shell "$window")"
start_x=$X start_y=$Y
xdotool mousemove --window "$window" 300 10 mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove $((start_x + 300 + step * 10)) $((start_y + 10 + step * 8))
  sleep 0.05
done
xdotool mouseup 1
moved() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [[ $X -eq $((start_x + 50)) && $Y -eq $((start_y + 40)) ]]
}
wait_until "the window to follow the title strip's drag" moved

echo "PASS"
