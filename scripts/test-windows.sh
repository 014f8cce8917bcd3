#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under Wine: each test program is one
# Wine process, all under one wineserver, in a Wine prefix made under zh_CN.UTF-8 (so the
# ANSI code page is 936, as on the systems the tool is made for) and kept outside the
# clone, in ${XDG_CACHE_HOME:-$HOME/.cache}/kestrand2file/wine-zh_CN; it is made again
# when missing. Wine's crash dialog and debugger are off: a crash fails its test. Last,
# both Windows programs run beside the Linux one on the same fixtures
# (tests/windows/end_to_end.sh); the Linux program is built when it is missing. Then the
# installer is built and tested (tests/windows/installer_test.sh).
#   bash scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

wine="$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)"
wineserver="$(command -v /usr/lib/wine/wineserver64 || command -v wineserver)"
# Without Wine nothing here can run: say which is missing rather than fail on an empty name.
[ -n "$wine" ] && [ -n "$wineserver" ] ||
  { echo "test-windows: skipped: Wine is not installed (Debian packages wine and wine64; scripts/deps.sh installs them)" >&2; exit 0; }
export WINEPREFIX="${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/kestrand2file/wine-zh_CN"
export WINEARCH=win64
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEDEBUG=-all
# No Mono or Gecko installer and no debugger (winedbg) for a crash: the program ends.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# One wineserver for the whole run, ended however the run ends.
cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

ready="$WINEPREFIX/.kestrand2file-ready"
if [ ! -e "$ready" ]; then
  echo "test-windows: making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
  "$wineserver" -w  # the registry is written when the server ends
  touch "$ready"
fi
"$wineserver" -p 2>/dev/null || true  # a server left running for this prefix serves as well
# Wine's own services start with the first program and live as long as the server; started
# here, they hold /dev/null rather than the output pipe of a test, which ctest would wait
# on until the server ends.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

# The end-to-end runs go on after a failed test program, and the run fails at the end.
status=0
ctest --test-dir build-windows --output-on-failure -j"${K2F_JOBS:-$(nproc)}" --timeout 600 || status=1

if [ ! -x build/kestrand2file ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"${K2F_JOBS:-$(nproc)}" --target kestrand2file
fi
for program in kestrand2file.com kestrand2file.exe; do
  bash tests/windows/end_to_end.sh build/kestrand2file "build-windows/$program" "$wine" || status=1
done
# The installer and the portable zip, and the installer's install, associations and
# uninstall under Wine, in a prefix of its own.
"$wineserver" -k >/dev/null 2>&1 || true
bash scripts/package-windows.sh >/dev/null || status=1
bash tests/windows/installer_test.sh build-windows/package/kestrand2file-*-setup.exe "$wine" || status=1
exit $status
