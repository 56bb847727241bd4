#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
# The exit code is the result. Usage: ./test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")"

preset=default
if [ "${1:-}" = "--sanitize" ]; then
    preset=sanitize
fi

bash scripts/setup.sh
jobs=$(nproc)
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$jobs"
