#!/usr/bin/env bash
# Checks every tracked C++ file against .clang-format (clang-format 14, the one setup.sh
# installs) without changing it; lists the files that differ and exits with 1 when any does.
# Run by CTest as format_check; `clang-format-14 -i FILE` mends a file.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "check-format: clang-format-14 is not installed (bash scripts/setup.sh installs it)" >&2
    exit 1
fi
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    # A source tree without git (an unpacked archive): the same folders by name.
    mapfile -t files < <(find src server tools tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
existing=()
for f in "${files[@]}"; do
    [ -f "$f" ] && existing+=("$f")
done
output=$("$format" --dry-run -Werror "${existing[@]}" 2>&1) && exit_code=0 || exit_code=$?
unformatted=$(printf '%s\n' "$output" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
    echo "check-format: not formatted as .clang-format says:"
    echo "$unformatted"
    exit 1
fi
if [ "$exit_code" -ne 0 ]; then
    echo "check-format: $format failed:" >&2
    printf '%s\n' "$output" | tail -20 >&2
    exit 1
fi
echo "check-format: ${#existing[@]} files formatted as .clang-format says"
