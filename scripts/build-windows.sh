#!/usr/bin/env bash
# Installs what is missing and cross-builds the Windows x64 programs into build-windows/
# with MinGW-w64 (cmake/mingw-w64-x86_64.cmake), GoogleTest included from Debian's
# googletest sources: kestrand2file.exe, its console twin kestrand2file.com and the test
# programs. Every program is checked to need no DLL but those of Windows.
#   bash scripts/build-windows.sh [cmake --build arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2F_WERROR="${K2F_WERROR:-OFF}" \
  -DK2F_LINE_TABLES="${K2F_LINE_TABLES:-OFF}" >/dev/null
cmake --build build-windows -j"${K2F_JOBS:-$(nproc)}" "$@"

# The runtime of the compiler is linked in: a program that still imports one of its DLLs
# would not start on a machine without MinGW.
status=0
while IFS= read -r -d '' program; do
  if x86_64-w64-mingw32-objdump -p "$program" | grep -iE 'DLL Name: *(libstdc\+\+|libgcc|libwinpthread)'; then
    echo "build-windows: $program needs the DLLs above, which Windows does not have" >&2
    status=1
  fi
done < <(find build-windows \( -name '*.exe' -o -name '*.com' \) -not -path '*/CMakeFiles/*' -print0)
exit $status
