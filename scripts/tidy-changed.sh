#!/usr/bin/env bash
# Runs the checks of .clang-tidy on the C++ source files that differ from a base commit (the
# merge base with main by default, or MIRELO_TIDY_BASE), with the compile commands of a build
# tree (build/default by default, or the first argument). Any finding fails the run.
#   scripts/tidy-changed.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/default}"
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ]; then
    echo "tidy: clang-tidy-14 is not installed (bash scripts/setup.sh installs it)" >&2
    exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy: no $build/compile_commands.json: build that tree first" >&2
    exit 1
fi
if ! git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    echo "tidy: not a git checkout, nothing to compare with"
    exit 0
fi
base="${MIRELO_TIDY_BASE:-}"
if [ -z "$base" ]; then
    base=$(git merge-base HEAD main 2> /dev/null || git merge-base HEAD origin/main 2> /dev/null || true)
fi
if [ -z "$base" ] || [ "$(git rev-parse "$base")" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse HEAD~1 2> /dev/null || true)
fi
[ -n "$base" ] || { echo "tidy: no base commit"; exit 0; }
# The sources the build compiles (a header is checked through the sources that include it).
mapfile -t files < <(git diff --name-only --diff-filter=AM "$base" -- '*.cpp' |
    while read -r f; do grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy: no changed C++ source since $(git rev-parse --short "$base")"
    exit 0
fi
echo "tidy: ${#files[@]} changed sources since $(git rev-parse --short "$base")"
# clang-tidy counts the warnings of system headers it suppressed on stderr: left out.
set +e
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet 2>&1 |
    grep -v '^[0-9]* warnings* generated\.$'
status=${PIPESTATUS[1]}
set -e
if [ "$status" -ne 0 ]; then
    echo "tidy: findings in the changed sources (see above)" >&2
    exit 1
fi
echo "tidy: no finding"
