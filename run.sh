#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application next to the reference image server
# with a fresh demo data set, in a settings profile of its own (a user's real settings stay
# untouched). Options after the script name go to the application (for example
# --device 1536x2048@264 for the tablet layout).
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<MSG
run.sh: this machine has no display, so the window cannot be shown here.
Run it in a virtual display:   xvfb-run -a -s "-screen 0 1280x1024x24" ./run.sh
or without any window system:  QT_QPA_PLATFORM=offscreen ./run.sh
MSG
    exit 1
fi

# A fresh demo data set each time; init prints the accounts and their passwords.
demo=build/demo-server
rm -rf "$demo"
"$bin/mirelo-server" init "$demo"

port=${MIRELO_DEMO_PORT:-8086}
log=build/demo-server.log
"$bin/mirelo-server" serve "$demo" --listen "127.0.0.1:$port" > "$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    grep -q '^listening' "$log" 2>/dev/null && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "run.sh: the demo server did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
echo "Demo server: $(head -n 1 "$log")"

# The app's own profile: pointed at the demo server over HTTP on the first run; later runs keep
# whatever the user changed in Settings, except the address of this run's server.
export MIRELO_DATA_DIR="$PWD/build/run-profile"
mkdir -p "$MIRELO_DATA_DIR"
settings="$MIRELO_DATA_DIR/AppSettings.json"
if [ ! -f "$settings" ]; then
    cat > "$settings" <<JSON
{
    "_bBookmarksOnly": true,
    "_bDemoMode": false,
    "_bSSLFirst": false,
    "_iLanguageIndex": 0,
    "_iNbImagesInCache": 2000,
    "_sServerURL": "127.0.0.1:$port"
}
JSON
else
    sed -i "s|\"_sServerURL\": \"[^\"]*\"|\"_sServerURL\": \"127.0.0.1:$port\"|" "$settings"
fi

"$bin/mirelo" "$@"
