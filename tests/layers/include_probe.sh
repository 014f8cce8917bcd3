#!/usr/bin/env bash
# Compiles one line, #include "HEADER", with a library's include folders, and checks the
# verdict: "sees" (it compiles) or "refused" (the compiler cannot find the header).
#   include_probe.sh sees|refused HEADER COMPILER [FLAGS...]
set -uo pipefail
verdict=$1 header=$2
shift 2
output=$(printf '#include "%s"\n' "$header" | "$@" -std=c++20 -fsyntax-only -x c++ - 2>&1)
status=$?
case "$verdict" in
  sees)
    if [ $status -ne 0 ]; then
      printf '%s\n' "$output"
      echo "include_probe: $header should be seen, and it did not compile" >&2
      exit 1
    fi ;;
  refused)
    if [ $status -eq 0 ] || ! grep -qF "$header: No such file or directory" <<<"$output"; then
      printf '%s\n' "$output"
      echo "include_probe: $header should be out of sight, and it was found" >&2
      exit 1
    fi ;;
  *) echo "usage: include_probe.sh sees|refused HEADER COMPILER [FLAGS...]" >&2; exit 2 ;;
esac
