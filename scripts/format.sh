#!/usr/bin/env bash
# Formats every C and C++ file of the repository by .clang-format, in place.
#   bash scripts/format.sh          # rewrite the files
#   bash scripts/format.sh --check  # list the files it would change; exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is missing (bash scripts/deps.sh installs it)" >&2
  exit 2
fi
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h' ':!:tests/data/**')
case "${1:-}" in
  "") clang-format -i "${files[@]}" ;;
  --check)
    status=0
    for file in "${files[@]}"; do
      if ! clang-format "$file" | cmp -s - "$file"; then
        echo "$file"
        status=1
      fi
    done
    exit $status ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac
