#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the format that
# .clang-format describes, and prints where. `scripts/check_format.sh --fix`
# formats those files in place instead. clang-format 14 itself, since another
# version lays out the same options differently.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-14}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
                       -o -name '*.h' -o -name '*.hpp' \) -print | sort)
fi

if [ "${1:-}" = --fix ]; then
  exec "$clang_format" -i "${files[@]}"
fi
if "$clang_format" --dry-run --Werror "${files[@]}" 2>&1 | head -n 40; [ "${PIPESTATUS[0]}" -eq 0 ]; then
  echo "format: ${#files[@]} files match .clang-format"
else
  echo "format: files differ from .clang-format; scripts/check_format.sh --fix formats them" >&2
  exit 1
fi
