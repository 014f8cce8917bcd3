#!/usr/bin/env bash
# Starts COMMAND..., waits for its window titled TITLE to show on $DISPLAY, saves that
# window as the PNG file PICTURE, and ends the program. Fails, with the program's last
# words, when the program ends or no such window shows within K2F_WINDOW_WAIT seconds
# (default 300: COMMAND may build the program first). xvfb-run gives a display:
#   xvfb-run -a -s '-screen 0 1024x768x24' bash scripts/window-picture.sh TITLE PICTURE COMMAND...
# Needs xdotool, xwd (x11-apps) and convert (imagemagick).
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: bash scripts/window-picture.sh TITLE PICTURE COMMAND..." >&2; exit 2; }
title="$1" picture="$2"
shift 2
for tool in xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "window-picture: $tool is not installed (scripts/deps.sh --package installs it)" >&2; exit 2; }
done
[ -n "${DISPLAY:-}" ] || { echo "window-picture: no display (DISPLAY is not set; xvfb-run gives one)" >&2; exit 2; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1 &
program=$!
id=""
deadline=$((SECONDS + ${K2F_WINDOW_WAIT:-300}))
while [ $SECONDS -lt $deadline ] && kill -0 "$program" 2>/dev/null; do
  id="$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)"
  [ -n "$id" ] && break
  sleep 0.2
done
if [ -z "$id" ]; then
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  tail -5 "$out" >&2
  echo "window-picture: no window titled \"$title\" showed" >&2
  exit 1
fi
sleep 2 # the first paint and what the window loads once it is up
xwd -id "$id" -silent | convert xwd:- "$picture"
status=$?
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
[ $status -eq 0 ] && [ -s "$picture" ] || { echo "window-picture: could not save $picture" >&2; exit 1; }
