#!/usr/bin/env bash
# Fails when a C++ source of the project does not follow .clang-format.
# Reformat with: bash tools/check-format.sh --fix
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tool=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$tool" ]; then
    echo "clang-format is not installed (tools/board.sh test installs it)" >&2
    exit 1
fi
mapfile -t files < <(find support records acquisition engine board plant display web ui app tools tests bench fuzz \
                         -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--fix" ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi
"$tool" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files follow .clang-format"
