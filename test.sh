#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
# The exit code is the result. Usage: ./test.sh [--release | --sanitize]
#   --release    the Release build (build/release, the one of ./bench.sh)
#   --sanitize   AddressSanitizer, LeakSanitizer and UBSan (build/sanitize)
set -euo pipefail
cd "$(dirname "$0")"

preset=default
case "${1:-}" in
    "") ;;
    --release) preset=release ;;
    --sanitize) preset=sanitize ;;
    *) echo "usage: ./test.sh [--release | --sanitize]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
jobs=$(nproc)
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
if [ "$preset" = sanitize ]; then
    # Every finding stops the test that made it (and so fails the run); leaks are checked, with
    # the suppressions of outside libraries in scripts/sanitizers/lsan.supp.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi
ctest --preset "$preset" -j "$jobs"
