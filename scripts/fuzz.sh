#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 300), from
# its seed corpus in fuzz/corpus/<name>/. New inputs go to build-fuzz/corpus/<name>/, so
# the repository's seeds stay as they are. Exits non-zero when a target finds a fault.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
bash scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2F_FUZZ=ON \
  -DK2F_BUILD_HOST=OFF -DK2F_BUILD_TESTS=OFF -DK2F_LINE_TABLES="${K2F_LINE_TABLES:-OFF}" >/dev/null
cmake --build build-fuzz -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
status=0
for source in fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  name="$(basename "$source" .cpp)"
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build-fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work" "$seeds"
  echo "== $name for ${seconds} s"
  if ! "build-fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" \
      "$work" "$seeds" > "build-fuzz/$name.log" 2>&1; then
    tail -60 "build-fuzz/$name.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "build-fuzz/$name.log" | tail -2 || true
  fi
done
exit $status
