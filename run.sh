#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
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
exec "$bin/mirelo" "$@"
