#!/usr/bin/env bash
# Runs the checks of .clang-tidy on the C++ sources a change touches, with the compile commands
# of a build tree (build/default by default, or the first argument). Any finding fails the run.
#   scripts/tidy-changed.sh [BUILD_DIR]
# What the change is, first that applies:
#   MIRELO_TIDY_BASE       a commit: everything since it (committed or not);
#   a branch               everything since its merge base with origin/main, else with main;
#   main itself, or a clean clone without main (a CI checkout): the last MIRELO_TIDY_COMMITS
#                          commits (3 by default) and what is not committed yet.
# A changed header counts through the source of the same name. The most recently changed sources
# come first: at most MIRELO_TIDY_MAX_FILES of them (12 by default), and none is started once
# MIRELO_TIDY_SECONDS (30 by default) have passed, so that the run stays under a minute on 2 cores
# (a source takes 5 to 15 s). The sources left out are named.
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
    for ref in origin/main main; do
        git rev-parse -q --verify "$ref^{commit}" > /dev/null || continue
        candidate=$(git merge-base HEAD "$ref" 2> /dev/null || true)
        if [ -n "$candidate" ] && [ "$candidate" != "$(git rev-parse HEAD)" ]; then
            base=$candidate
            break
        fi
    done
fi
if [ -z "$base" ]; then
    commits="${MIRELO_TIDY_COMMITS:-3}"
    oldest=$(git rev-list --max-count="$commits" HEAD | tail -n 1)
    # A shallow clone's oldest commit has no parent here: its own changes are not known, the
    # newer ones are.
    base=$(git rev-parse -q --verify "$oldest^" 2> /dev/null || true)
    [ -n "$base" ] || base=$oldest
fi
max="${MIRELO_TIDY_MAX_FILES:-12}"
# Changed files, most recent first: not yet committed, then commit by commit back to the base.
changed() {
    git diff --name-only --diff-filter=AMR HEAD
    git log --format= --name-only --diff-filter=AMR "$base..HEAD"
}
# The sources the build compiles (a header through the source of the same name), each once.
mapfile -t all < <(changed | grep -E '\.(cpp|h)$' | sed -E 's/\.h$/.cpp/' | awk 'NF && !seen[$0]++' |
    while read -r f; do
        [ -f "$f" ] && grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"
    done)
files=("${all[@]:0:$max}")
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy: no changed C++ source since $(git rev-parse --short "$base")"
    exit 0
fi
if [ ${#all[@]} -gt "$max" ]; then
    echo "tidy: ${#all[@]} changed sources; the $max most recently changed are checked (MIRELO_TIDY_MAX_FILES), not:"
    printf '  %s\n' "${all[@]:$max}"
fi
echo "tidy: checking ${#files[@]} sources changed since $(git rev-parse --short "$base")"
# clang-tidy counts the warnings of system headers it suppressed on stderr: left out.
set +e
deadline=$(( $(date +%s) + ${MIRELO_TIDY_SECONDS:-30} ))
# shellcheck disable=SC2016 # expanded by the inner shell
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -I{} bash -c '
    if [ "$(date +%s)" -ge "$3" ]; then echo "tidy: not checked, out of time: $4"; exit 0; fi
    exec "$1" -p "$2" --quiet "$4"' tidy "$tidy" "$build" "$deadline" {} 2>&1 |
    grep -v '^[0-9]* warnings* generated\.$'
status=${PIPESTATUS[1]}
set -e
if [ "$status" -ne 0 ]; then
    echo "tidy: findings in the changed sources (see above)" >&2
    exit 1
fi
echo "tidy: no finding"
