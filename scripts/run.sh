#!/usr/bin/env bash
# Installs what is missing for the window alone (the compiler, Qt and the libraries the
# program links; not the tests' Wine, MinGW or clang), builds, and starts the window.
# Without a display the program says "没有可用的显示（DISPLAY 未设置），无法打开窗口" and
# ends with status 2; arguments given run the command line, which needs none.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --window
# The tests are configured too once their packages are there (bash scripts/test.sh).
tests=OFF
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" && tests=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2F_BUILD_TESTS=$tests
cmake --build build -j"$(nproc)" --target kestrand2file
exec ./build/kestrand2file "$@"
