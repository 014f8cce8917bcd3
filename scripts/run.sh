#!/usr/bin/env bash
# Installs what is missing for the window alone (the compiler, Qt and the libraries the
# program links; not the tests' Wine, MinGW or clang), builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --window
# The tests are configured too once their packages are there (bash scripts/test.sh).
tests=OFF
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" && tests=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2F_BUILD_TESTS=$tests
cmake --build build -j"$(nproc)" --target kestrand2file
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot open." >&2
  echo "        The command line works without one: ./build/kestrand2file --help" >&2
  exit 1
fi
exec ./build/kestrand2file "$@"
