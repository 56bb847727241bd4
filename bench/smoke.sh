#!/usr/bin/env bash
# Runs one benchmark in its quick mode (`--smoke`) and fails when it does not run to the end,
# prints no RESULT line, or prints one that is not of the form
#   RESULT <name> value=<v> <unit> baseline=<b> ratio=<r>
# No figure is judged. Usage: bench/smoke.sh BENCH_EXECUTABLE [ARGS...]
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: bench/smoke.sh BENCH_EXECUTABLE [ARGS...]" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" --smoke | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
    echo "smoke: $(basename "$1") stopped with status $status" >&2
    exit 1
fi
# A bench that skips itself (a tool it needs is missing) says so and prints no figure.
if grep -q ': skipped: ' "$out"; then
    exit 0
fi
results=$(grep -c '^RESULT ' "$out")
if [ "$results" -eq 0 ]; then
    echo "smoke: $(basename "$1") printed no RESULT line" >&2
    exit 1
fi
malformed=$(grep '^RESULT ' "$out" | grep -Ev '^RESULT [A-Za-z0-9_]+ value=[-0-9.e+]+ [^ ]+ baseline=[-0-9.e+]+ ratio=[-0-9.e+a-z]+' || true)
if [ -n "$malformed" ]; then
    echo "smoke: $(basename "$1") printed RESULT lines of another form:" >&2
    echo "$malformed" >&2
    exit 1
fi
echo "smoke: $(basename "$1"): $results RESULT lines"
