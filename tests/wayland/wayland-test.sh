#!/usr/bin/env bash
# platform_wayland_x11: tst_platform under Xvfb (touches from QTest), then under weston's headless
# backend with QT_QPA_PLATFORM=wayland (touches from the compositor's touch screen), the second
# run matching the first one's layouts. Each server is started here, on a private runtime folder,
# and stopped by its pid.
#
#   wayland-test.sh TST_PLATFORM TOUCH_MODULE
set -euo pipefail

harness=$1
module=${2:-}
skip() {
    echo "platform_wayland_x11: SKIP: $*"
    exit 77
}
fail() {
    echo "platform_wayland_x11: FAIL: $*" >&2
    exit 1
}
command -v Xvfb > /dev/null || skip "Xvfb is missing (bash scripts/setup.sh installs it)"
command -v weston > /dev/null || skip "weston is missing (bash scripts/setup.sh installs it)"
[ -n "$module" ] && [ -f "$module" ] || skip "the weston touch module was not built (libweston-10-dev missing)"
# weston takes a module name without a leading slash as one of its own.
module=$(realpath "$module")

# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"
tmp=$(mktemp -d)
weston_pid=
cleanup() {
    stop_xvfb
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2> /dev/null || true
        wait "$weston_pid" 2> /dev/null || true
    fi
    if [ -n "${MIRELO_PLATFORM_KEEP:-}" ]; then
        mkdir -p "$MIRELO_PLATFORM_KEEP" && cp -r "$tmp/xcb" "$tmp/wayland" "$MIRELO_PLATFORM_KEEP"/ 2> /dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -m 0700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
unset WAYLAND_DISPLAY DISPLAY

echo "platform_wayland_x11: X11 (Xvfb)"
start_xvfb 480x800 || fail "Xvfb did not start"
MIRELO_PLATFORM_OUT=$tmp/xcb QT_QPA_PLATFORM=xcb "$harness" || fail "the run under Xvfb failed"
stop_xvfb
unset DISPLAY

echo "platform_wayland_x11: Wayland (weston, headless)"
socket=mirelo-test-$$
MIRELO_TOUCH_SOCKET=$XDG_RUNTIME_DIR/touch weston --backend=headless-backend.so --width=480 --height=800 \
    --use-pixman --shell=kiosk-shell.so --socket="$socket" --idle-time=0 --modules="$module" \
    --log="$tmp/weston.log" > "$tmp/weston.out" 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && [ -S "$XDG_RUNTIME_DIR/touch" ] && break
    kill -0 "$weston_pid" 2> /dev/null || { cat "$tmp/weston.log" "$tmp/weston.out" >&2; fail "weston stopped"; }
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/touch" ] || { cat "$tmp/weston.log" >&2; fail "weston did not start"; }
# Under the sanitizers, the Wayland run checks no leaks: Qt's Wayland plugin leaves allocations of
# libwayland-client at exit, partly from a module already unloaded, which no suppression can name.
# The run under Xvfb takes the same steps through the same code of ours, with the leak check.
wayland_asan=${ASAN_OPTIONS:-}
[ -n "$wayland_asan" ] && wayland_asan="$wayland_asan:detect_leaks=0"
ASAN_OPTIONS=$wayland_asan WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland MIRELO_TOUCH_SOCKET=$XDG_RUNTIME_DIR/touch \
    MIRELO_PLATFORM_OUT=$tmp/wayland MIRELO_LAYOUT_REFERENCE=$tmp/xcb \
    "$harness" || { tail -20 "$tmp/weston.log" >&2; fail "the run under Wayland failed"; }
echo "platform_wayland_x11: ok"
