#!/usr/bin/env bash
# The real kestrand2file.exe under Wine, driven through its menus and the real common
# dialogs with xdotool on the X display the caller gives (tests/win32/run.sh starts one):
# 打开POS fills the list, 另存PXT writes what the Linux `kestrand2file list` writes of the
# same position file, 合并保存 of three ticked rows out of an image writes the bytes of the
# Linux `kestrand2file export`, and a position file given as the only argument starts the
# window with it loaded. Screenshots of each step go to LOOK_DIR.
#   bash tests/win32/window_end_to_end.sh WINDOWS_PROGRAM LINUX_PROGRAM WINE LOOK_DIR
set -uo pipefail
exe="$(realpath "$1")"
linux="$(realpath "$2")"
wine="$3"
look="$(realpath -m "$4")"
mkdir -p "$look"

work="$(mktemp -d)"
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "window_end_to_end: $*" >&2; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "${1//\//\\}"; }
# Each X tool this run calls, named with its package when it is missing.
need() { command -v "$1" >/dev/null || { echo "window_end_to_end: skipped: $1 is not installed (Debian package $2; scripts/deps.sh installs it)" >&2; exit 0; }; }
need xdotool xdotool
need xwd x11-apps
need xwininfo x11-utils
need convert imagemagick

# Forty hits 97 sectors apart with GBK keywords, and an image whose sectors all differ.
{
  printf 'WinHex Pos v2.1\r\n'
  for i in $(seq 1 40); do
    printf '%d\t%X\t%d\t%d\t0\t关键词%d\t2026/12/22 8:%02d:00\r\n' "$i" $((i * 97 * 512)) $((i * 97 * 512)) $((i * 97)) "$i" "$i"
  done
} | iconv -f UTF-8 -t GBK >"$work/list.pxt"
"$linux" pos --output "$work/hits.pos" "$work/list.pxt" 2>/dev/null || fail "the Linux program made no position file"
awk 'BEGIN { for (s = 0; s < 5000; s++) printf "%0511d\n", s * 7919 }' >"$work/image.img"
"$linux" list "$work/hits.pos" >"$work/expected.pxt" 2>/dev/null
"$linux" export --source "$work/image.img" --merged "$work/expected.bin" --rows 1,2,3 "$work/hits.pos" 2>/dev/null

# Waits until a window of that name is there and prints its id; empty after 20 seconds.
window_named() {
  local id=""
  for _ in $(seq 1 100); do
    id="$(xdotool search --name "$1" 2>/dev/null | tail -n 1)"
    [ -n "$id" ] && break
    sleep 0.2
  done
  printf '%s' "$id"
}
gone() {
  for _ in $(seq 1 100); do
    xdotool search --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
# Each window by itself: Wine's own dialogs do not show in a picture of the root window.
# ImageMagick's convert, which is /usr/bin's where another of that name comes first.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
shot() { xwd -id "$1" -silent 2>/dev/null | "$convert" xwd:- "$look/window_$2.png" 2>/dev/null; }
keys() {
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.3
  done
}
# Types a path into the file name box of the common dialog titled $1 and presses Enter.
answer_dialog() {
  local dialog
  dialog="$(window_named "$1")"
  [ -n "$dialog" ] || { fail "no dialog \"$1\""; return 1; }
  sleep 1  # the dialog fills its folder view first
  shot "$dialog" "$3"
  xdotool windowfocus --sync "$dialog"
  keys End shift+Home BackSpace
  xdotool type --delay 15 "$2"
  keys Return
  gone "$1" || fail "the dialog \"$1\" stayed open"
}

cd "$work" || exit 1
"$wine" "$exe" 2>"$work/program.err" &
program=$!
form="$(window_named 'Kestrand2File  0.4 （金秋版）')"
[ -n "$form" ] || { fail "no window titled \"Kestrand2File  0.4 （金秋版）\""; exit 1; }
sleep 1
width="$(xwininfo -id "$form" | awk '/Width:/ { print $2 }')"
[ "$width" = 769 ] || fail "the window is not 769 pixels wide: ${width:-xwininfo gave no width}"
xdotool mousemove 0 0
shot "$form" empty

# 打开POS: the first item of the first menu.
xdotool windowfocus --sync "$form"
keys F10 Down Return
answer_dialog '请选择文件' "$(windows "$work/hits.pos")" open_pos
sleep 1
shot "$form" rows
# 另存PXT: the third item.
xdotool windowfocus --sync "$form"
keys F10 Down Down Down Return
answer_dialog '保存文件到' "$(windows "$work/saved.pxt")" save_pxt
sleep 1
cmp -s "$work/saved.pxt" "$work/expected.pxt" || fail "另存PXT differs from the Linux list of the same file"

# Rows 1 to 3 ticked with the keyboard on the list, which has the focus.
xdotool windowfocus --sync "$form"
keys Down Return Down Return Down Return
# 打开镜像, then 合并保存: the second and third items of 导出数据.
keys F10 Down Right Right Right Down Return
answer_dialog '请选择文件' "$(windows "$work/image.img")" open_image
xdotool windowfocus --sync "$form"
keys F10 Down Right Right Right Down Down Return
answer_dialog '保存文件到' "$(windows "$work/merged.bin")" save_merged
# The export's options: a new output asks nothing, so Enter presses 开始.
options="$(window_named '导出选项')"
if [ -n "$options" ]; then
  sleep 1
  options="$(xdotool search --onlyvisible --name '导出选项' 2>/dev/null | tail -n 1)"
  shot "$options" export_options
  xdotool windowactivate --sync "$options" 2>/dev/null || xdotool windowfocus --sync "$options"
  keys Return
  gone '导出选项' || fail "the export's options stayed open"
else
  fail "no dialog \"导出选项\" after 合并保存's output was picked"
fi
sleep 2
shot "$form" exported
# The export's closing message, if it shows one, is closed with Enter.
for box in $(xdotool search --name '^Kestrand2File$' 2>/dev/null); do
  shot "$box" export_message
  xdotool windowfocus --sync "$box"
  keys Return
done
cmp -s "$work/merged.bin" "$work/expected.bin" || fail "合并保存 differs from the Linux export of the same rows"

# Closed with Alt+F4, the program ends with status 0.
close_program() {
  xdotool windowfocus --sync "$form"
  keys alt+F4
  local status=""
  for _ in $(seq 1 50); do
    if ! kill -0 "$program" 2>/dev/null; then
      wait "$program"
      status=$?
      break
    fi
    sleep 0.2
  done
  program=""
  [ "$status" = 0 ] || fail "the program did not end with status 0 after Alt+F4 (status ${status:-none})"
}
close_program

# A position file with a Chinese name given as the only argument, as "Open with" gives
# it: the window starts with it loaded, and 另存PXT saves the same list.
cp "$work/hits.pos" "$work/命中.pos"
"$wine" "$exe" "$(windows "$work/命中.pos")" 2>>"$work/program.err" &
program=$!
form="$(window_named 'Kestrand2File  0.4 （金秋版）')"
[ -n "$form" ] || { fail "no window for the file given as argument"; exit 1; }
sleep 2
shot "$form" given_file
xdotool windowfocus --sync "$form"
keys F10 Down Down Down Return
answer_dialog '保存文件到' "$(windows "$work/given.pxt")" save_given_pxt
sleep 1
cmp -s "$work/given.pxt" "$work/expected.pxt" || fail "the file given as argument did not load as 打开POS loads it"
close_program

if [ "$failures" -gt 0 ]; then
  echo "window_end_to_end: $failures failures; what Wine and the program said:" >&2
  cat "$work/program.err" >&2
  exit 1
fi
echo "window_end_to_end: the window opened, loaded, saved and exported as on Linux"
