#!/usr/bin/env bash
# Instruction counts of the CPU-bound benchmarks, which a loaded machine does not change: runs
# bench_soap_decode and bench_examlist of a release tree under callgrind, where each marks its
# timed regions (bench/InstructionCount.h), and prints for every region pair
#   RESULT <name>_instructions value=<ours> instructions baseline=<baseline> ratio=<r>
# with the median count of the rounds of each side. The benchmarks' own lines (wall-clock figures
# under valgrind, which mean little) go to a log that is shown only when a benchmark fails.
#   bench/instructions.sh [BUILD_DIR]      (default build/release; build it first, or run bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
command -v valgrind >/dev/null || { echo "instructions: valgrind is not installed (scripts/setup.sh)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for b in bench_soap_decode bench_examlist; do
    [ -x "$build/bin/$b" ] || { echo "instructions: $build/bin/$b is not built" >&2; exit 1; }
    echo "== $b under callgrind"
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/$b.%p" \
        "$build/bin/$b" >"$out/$b.log" 2>&1 || { status=1; tail -20 "$out/$b.log" >&2; }
done
# Every dump names its region on its "desc: Trigger: Client Request:" line and gives its count
# on the "totals:" line.
for f in "$out"/*.*; do
    case "$f" in *.log) continue ;; esac
    awk '/^desc: Trigger: Client Request: / { name = $5 }
         /^totals: / { if (name != "") print name, $2 }' "$f"
done | sort -k1,1 -k2,2n | awk '
    { counts[$1] = counts[$1] " " $2; n[$1]++ }
    END {
        for (k in counts) {
            split(substr(counts[k], 2), v, " ")
            median[k] = v[int((n[k] + 1) / 2)]
        }
        for (k in median) {
            if (k !~ /\.value$/) continue
            base = substr(k, 1, length(k) - 6)
            if (!((base ".baseline") in median)) continue
            b = median[base ".baseline"]
            printf "%s\t1\tRESULT %s_instructions value=%.0f instructions baseline=%.0f ratio=%.3f\n",
                   base, base, median[k], b, median[k] / b
            printf "%s\t2\t  %s: medians of %d and %d rounds\n", base, base, n[k], n[base ".baseline"]
        }
    }' | sort -t "$(printf '\t')" -k1,1 -k2,2n | cut -f3-
exit $status
