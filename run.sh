#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application next to the reference image server
# with its demo data set, in a settings profile of its own (a user's real settings stay untouched).
#
#   ./run.sh [--fresh] [mirelo options]
#
# The demo data set (build/demo-server) and its accounts (build/demo-accounts.txt) are made on the
# first run and kept: the same accounts and passwords sign in on every later run, and the screens
# that the previous run saved reopen on the same data. --fresh makes a new data set, with new
# passwords, and forgets the saved screens. Other options go to the application (for example
# --device 1536x2048@264 for the tablet layout, --text-scale 1.3 for large texts).
set -euo pipefail
cd "$(dirname "$0")"

fresh=0
app_args=()
for a in "$@"; do
    if [ "$a" = "--fresh" ]; then
        fresh=1
    else
        app_args+=("$a")
    fi
done

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<MSG
run.sh: this machine has no display, so the window cannot be shown here.
To see the application, start a virtual display and look at it with a VNC viewer:
    Xvfb :1 -screen 0 1600x2100x24 &      # larger than the largest --device you will use
    x11vnc -display :1 -localhost -nopw &  # then: vncviewer localhost:0 (over ssh -L 5900:localhost:5900)
    DISPLAY=:1 ./run.sh
See the README, "Seeing the application", for the sizes each --device needs.
MSG
    exit 1
fi

export MIRELO_DATA_DIR="$PWD/build/run-profile"
demo=build/demo-server
accounts=build/demo-accounts.txt
if [ "$fresh" = 1 ]; then
    rm -rf "$demo" "$accounts"
    # The saved screens name exams and sessions of the data set that goes.
    rm -f "$MIRELO_DATA_DIR/SavedState.json"
fi
if [ ! -f "$demo/mirelo.sqlite" ] || [ ! -s "$accounts" ]; then
    rm -rf "$demo"
    # init prints the accounts and their passwords; the store keeps only salted hashes, so the
    # list is kept beside the data set, readable by its owner alone.
    (umask 077 && "$bin/mirelo-server" init "$demo" > "$accounts")
fi
cat "$accounts"
echo "(kept in $accounts; ./run.sh --fresh makes a new data set with new passwords)"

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

"$bin/mirelo" "${app_args[@]}"
