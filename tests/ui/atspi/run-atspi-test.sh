#!/usr/bin/env bash
# atspi_keyboard: the application as a screen-reader user meets it on Linux. An X server of its
# own (Xvfb), a private D-Bus session whose accessibility bus and registry start on demand, the
# application in demo mode on the phone profile, and atspi-keyboard.py, which reads the tree
# through AT-SPI and drives the keyboard with xdotool. Skipped (77) with the reason when the
# X server or the bus cannot start; every wait is bounded.
#
#   run-atspi-test.sh MIRELO_EXECUTABLE PYTHON3
set -euo pipefail

app=$1
python=${2:-python3}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "atspi_keyboard: SKIP: $*"
    exit 77
}
for tool in Xvfb xdotool dbus-daemon; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
"$python" -c 'import pyatspi' 2> /dev/null || skip "$python has no pyatspi (python3-pyatspi, gir1.2-atspi-2.0)"

tmp=$(mktemp -d)
bus_pid=
# shellcheck source=../../xvfb.sh
. "$here/../../xvfb.sh"
cleanup() {
    [ -n "$bus_pid" ] && kill "$bus_pid" 2> /dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb 480x800 || skip "Xvfb did not start"
mkdir -m 0700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
# The session bus of this test alone; the accessibility bus launcher and the registry are
# activated on it when the application and the reader first ask.
bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2> "$tmp/bus.log") ||
    skip "the D-Bus session did not start: $(cat "$tmp/bus.log")"
DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
bus_pid=$(echo "$bus_info" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] && [ -n "$bus_pid" ] || skip "the D-Bus session gave no address"
# Unset: the reader and the application must meet on this bus, never on the user's.
unset AT_SPI_BUS_ADDRESS
export NO_AT_BRIDGE=0
"$python" "$here/atspi-keyboard.py" "$app" "$tmp" "$here/../../../translations"
