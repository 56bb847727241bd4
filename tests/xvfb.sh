# Sourced by the test scripts: start_xvfb SIZE starts an X server of its own (Xvfb, SIZE like
# 480x800) on a display number that the server picks itself, so that tests running at the same
# time never race for one, and exports DISPLAY; stop_xvfb stops it by its pid.
xvfb_pid=
start_xvfb() {
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3> "$fd_file" > /dev/null 2>&1 &
    xvfb_pid=$!
    local n
    for n in $(seq 1 100); do
        [ -s "$fd_file" ] && break
        kill -0 "$xvfb_pid" 2> /dev/null || break
        sleep 0.1
    done
    if [ ! -s "$fd_file" ]; then
        rm -f "$fd_file"
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$fd_file")"
    rm -f "$fd_file"
}
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
        xvfb_pid=
    fi
}
