#!/usr/bin/env bash
# Builds a release tree and runs every benchmark. Each prints lines of the form
#   RESULT <name> value=<v> <unit> baseline=<b> ratio=<r>
# ./bench.sh --smoke runs each in its quick mode instead (one small round, no figure to read),
# as the Release suite of CI does (the smoke_bench_* tests).
set -euo pipefail
cd "$(dirname "$0")"
args=()
[ "${1:-}" = --smoke ] && args=(--smoke)

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
status=0
for b in build/release/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "${args[@]}" || status=1
done
# The image cache again as on a two-core device.
if [ ${#args[@]} -eq 0 ] && command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
    echo "== bench_imagecache on 2 cores"
    taskset -c 0,1 build/release/bin/bench_imagecache || status=1
fi
exit $status
