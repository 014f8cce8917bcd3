#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2F_BUILD_TESTS=ON -DK2F_WERROR="${K2F_WERROR:-OFF}" \
  -DK2F_LINE_TABLES="${K2F_LINE_TABLES:-OFF}"
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# Last, the Windows programs cross-built and their tests run under Wine.
bash scripts/test-windows.sh
# And the Win32 window's canvas and control windows, painted under Wine and compared with
# the test canvas pixel for pixel.
bash tests/win32/run.sh
