#!/usr/bin/env bash
# Cross-builds the Win32 host's test programs (in build-windows/, with the rest of the
# Windows build) and runs them under Wine in a prefix of its own, on a virtual X display
# (the tests make real windows), then the window's end-to-end run
# (tests/win32/window_end_to_end.sh), whose screenshots go to build/win32/look/:
#   bash tests/win32/run.sh [gtest arguments...]
# K2F_WINEPREFIX chooses the prefix
# (default ~/.cache/kestrand2file/wine-win32gui-zh_CN, made when missing under
# zh_CN.UTF-8, with Wine's crash dialog off so that a crash fails the run).
# K2F_LOOK_DIR=dir saves the painted list and tree there as PNG, and the whole main window
# after an export from the failing source mounted below, at 96 and 144 DPI
# (rescue_window_96/144, kept in docs/pictures/).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The test programs are part of the Windows build, which builds only what is not built yet.
build="$root/build-windows"
K2F_JOBS="${K2F_JOBS:-4}" bash "$root/scripts/build-windows.sh" --target k2f_win32_tests k2f_win32_window_tests >/dev/null
tests="$build/tests/win32"
look_dir="$root/build/win32/look"

wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine="$(command -v wine64 || command -v wine)"
wineserver="$(dirname "$wine")/wineserver"
[[ -x $wineserver ]] || wineserver="$(command -v wineserver)"
# Say which tool is missing rather than fail on an empty name.
for need in "$wine:wine64" "$wineserver:wine64" "$(command -v xvfb-run):xvfb"; do
  [[ -n ${need%%:*} && -x ${need%%:*} ]] ||
    { echo "win32/run.sh: skipped: a tool of Debian's ${need##*:} is not installed (scripts/deps.sh installs it)" >&2; exit 0; }
done
export WINEPREFIX="${K2F_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrand2file/wine-win32gui-zh_CN}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A Simplified Chinese system, as the program is made for: the ANSI code page is 936, and
# a prefix made under this locale draws the menus and dialogs with Chinese fonts.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
if [[ ! -f $WINEPREFIX/.k2f-ready ]]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  # No crash dialog; the Chinese faces the forms name drawn with the Chinese fonts of the
  # system (fonts-arphic-uming, fonts-arphic-ukai, fonts-wqy-microhei), else boxes.
  reg="$(mktemp --suffix=.reg)"
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
    '"宋体"="AR PL UMing CN"' '"楷体"="AR PL UKai CN"' '"微软雅黑"="WenQuanYi Micro Hei"' '' |
    iconv -f UTF-8 -t UTF-16 >"$reg"
  "$wine" regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  rm -f "$reg"
  "$wineserver" -w 2>/dev/null || true  # the registry is written when the server ends
  touch "$WINEPREFIX/.k2f-ready"
fi
# Without a window manager nobody draws a window's frame; the window tests' program has Wine
# draw it (title, buttons, borders), so that a picture of the screen shows the whole window
# as Windows draws it. The end-to-end run measures the program's client area by its X window
# and keeps the default. Checked on every run, so a prefix made before this gets it too.
if ! grep -qF 'AppDefaults\\k2f_win32_window_tests.exe\\X11 Driver' "$WINEPREFIX/user.reg" 2>/dev/null; then
  reg="$(mktemp --suffix=.reg)"
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Wine\AppDefaults\k2f_win32_window_tests.exe\X11 Driver]' '"Decorated"="N"' '' |
    iconv -f UTF-8 -t UTF-16 >"$reg"
  "$wine" regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  rm -f "$reg"
  "$wineserver" -w 2>/dev/null || true
fi
# The caption's buttons are glyphs of Marlett, which Wine looks for in the prefix's Fonts
# folder only; elsewhere they come out as the letters "0 1 r".
marlett=/usr/share/wine/fonts/marlett.ttf
if [[ -f $marlett && ! -f $WINEPREFIX/drive_c/windows/Fonts/marlett.ttf ]]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
fi
# A Wine session outlives its last program by a few seconds; windows made in one without
# a display (the set-up's, winepath's) or whose display has gone fail. Each run starts its
# own session on its display and ends it there.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
look=()
if [[ -n ${K2F_LOOK_DIR:-} ]]; then  # Wine's drive Z: is the root folder
  K2F_LOOK_DIR="$(realpath "$K2F_LOOK_DIR")"
  look=(env K2F_LOOK_DIR="Z:${K2F_LOOK_DIR//\//\\}")
fi
# A position file of 3000 hits served through the failing disk, whose reads of sector 100
# hang while the release file is missing (the hanging-read test: a load and a sizing hang at
# their first read, an export in its second region; skipped without FUSE); every read
# reaches the disk, none is served from the page cache.
failing_disk="$root/build/tests/tools/failing_disk"
hang_dir=""
if [[ -c /dev/fuse ]] && command -v fusermount3 >/dev/null; then
  if [[ ! -x $failing_disk ]]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" -j4 --target failing_disk >/dev/null || true
  fi
fi
if [[ -x $failing_disk && -c /dev/fuse ]]; then
  hang_dir="$(mktemp -d)"
  mkdir "$hang_dir/mnt"
  perl -e 'binmode STDOUT; print "WinHex Pos v2.1\0", pack("VV", 0, 3000);
           print pack("vv", 37, 0), substr(pack("Q<", $_ * 4096), 0, 6), "\0" x 10, pack("Q<", 0), "\0" x 4, pack("v", 3), "abc"
             for 0 .. 2999;' >"$hang_dir/hits.pos"
  if "$failing_disk" --direct-io --hang 100-100 --hang-until "$hang_dir/release" "$hang_dir/hits.pos" "$hang_dir/mnt" 2>/dev/null; then
    export K2F_HANGING_DISK="Z:${hang_dir//\//\\}\\mnt\\disk" K2F_HANGING_RELEASE="Z:${hang_dir//\//\\}\\release"
    trap 'touch "$hang_dir/release"; fusermount3 -u "$hang_dir/mnt" 2>/dev/null || fusermount3 -u -z "$hang_dir/mnt"; rm -rf "$hang_dir"' EXIT
  fi
  # A source of 4000 sectors with bad ones, for a rescue the window's pictures show.
  mkdir "$hang_dir/bad"
  truncate -s $((4000 * 512)) "$hang_dir/bad.img"
  if "$failing_disk" --direct-io --bad 420,1200-1203,2310-2311,3100 "$hang_dir/bad.img" "$hang_dir/bad" 2>/dev/null; then
    export K2F_FAILING_SOURCE="Z:${hang_dir//\//\\}\\bad\\disk"
    trap 'touch "$hang_dir/release"; for m in mnt bad; do fusermount3 -u "$hang_dir/$m" 2>/dev/null || fusermount3 -u -z "$hang_dir/$m"; done; rm -rf "$hang_dir"' EXIT
  fi
fi
# Each test program is one Wine process on the display; a failed one does not stop the next.
status=0
for program in k2f_win32_tests k2f_win32_window_tests; do
  xvfb-run -a -s '-screen 0 1280x1024x24' "${look[@]}" \
    bash -c '"$1" "$2" "${@:4}"; status=$?; "$3" -w; exit $status' run "$wine" "$tests/$program.exe" \
    "$wineserver" "$@" || status=$?
done
# Last, the real kestrand2file.exe driven through its menus and the common dialogs, beside
# the Linux program (built when missing); its screenshots go to the build folder.
linux="$root/build/kestrand2file"
if [[ ! -x $linux ]]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" -j4 --target kestrand2file
fi
xvfb-run -a -s '-screen 0 1280x1024x24' \
  bash -c 'bash "$1" "$2" "$3" "$4" "$5"; status=$?; "$6" -w; exit $status' run "$root/tests/win32/window_end_to_end.sh" \
  "$build/kestrand2file.exe" "$linux" "$wine" "$look_dir" "$wineserver" || status=$?
if [[ -n ${K2F_LOOK_DIR:-} ]] && command -v convert >/dev/null; then
  # The fourth byte of a 32-bit BI_RGB pixel is unused, not alpha: read as alpha, a picture
  # of the screen (where it is 0) came out transparent.
  for bmp in "$K2F_LOOK_DIR"/*.bmp; do [[ -f $bmp ]] && convert "$bmp" -alpha off "${bmp%.bmp}.png" && rm -f "$bmp"; done
fi
exit $status
