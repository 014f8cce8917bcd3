#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program's window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kestrand2file
exec ./build/kestrand2file "$@"
