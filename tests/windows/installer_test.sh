#!/usr/bin/env bash
# The Windows installer under Wine, as a user meets it: a silent install (/S) for the user
# alone puts the programs, 使用说明.txt and a Start-menu entry in place and registers .pxt
# with the window and .pos under "Open with" only (WinHex keeps it), all under HKCU; the
# uninstaller removes what was added and gives the associations back. A second round
# chooses .pos as the default (/PosDefault) and gets WinHex's back at uninstall. A third
# installs for all users with .pos as the default (/AllUsers /PosDefault: Program Files,
# HKLM), where Wine's shell finds the associations (it reads no per-user classes), and a
# .pxt and a .pos started through them open in the window. Runs in a Wine prefix of its own
# (${XDG_CACHE_HOME:-$HOME/.cache}/kestrand2file/wine-installer-zh_CN, made when missing).
#   bash tests/windows/installer_test.sh SETUP.exe [WINE] [LOOK_DIR]
set -uo pipefail
setup="$(realpath "$1")"
wine="${2:-$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)}"
look="$(realpath -m "${3:-$(dirname "$setup")/look}")"
wineserver="$(command -v /usr/lib/wine/wineserver64 || command -v wineserver)"
for tool in xvfb-run xdotool xwd convert compare iconv; do
  command -v "$tool" >/dev/null || { echo "installer_test: skipped: $tool is not installed (scripts/deps.sh installs it)" >&2; exit 0; }
done
export WINEPREFIX="${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/kestrand2file/wine-installer-zh_CN"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY
work="$(mktemp -d)"
cleanup() { "$wineserver" -k >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "installer_test: $*" >&2; failures=$((failures + 1)); }
mkdir -p "$look"

if [ ! -e "$WINEPREFIX/.kestrand2file-ready" ]; then
  echo "installer_test: making the Wine prefix $WINEPREFIX" >&2
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.kestrand2file-ready"
fi

# A registry value as text: the data of NAME (or the default value without one) of KEY;
# empty when there is none.
value() {
  local out
  if [ -n "${2:-}" ]; then out="$("$wine" reg query "$1" /v "$2" 2>/dev/null)"; else out="$("$wine" reg query "$1" /ve 2>/dev/null)"; fi
  printf '%s' "$out" | tr -d '\r' | awk -F'REG_SZ' 'NF > 1 { sub(/^[ \t]+/, "", $2); print $2; exit }'
}
has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
# The classes of ROOT (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) as regedit exports them,
# to compare before and after.
export_classes() {
  "$wine" regedit /E "$(printf 'Z:%s' "${2//\//\\}")" "$1\Software\Classes" >/dev/null 2>&1
  "$wineserver" -w
}
# The folders as Wine lays them out in the prefix: the user's profile, Program Files and
# ProgramData (asking cmd to expand them breaks on the spaces of "Start Menu").
drive_c="$WINEPREFIX/drive_c"
profile="$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -print -quit 2>/dev/null)"
user_dir="$profile/AppData/Local/Programs/Kestrand2File"
user_shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kestrand2File.lnk"
machine_dir="$drive_c/Program Files/Kestrand2File"
machine_shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrand2File.lnk"
[ -n "$profile" ] && [ -d "$profile/AppData/Roaming" ] ||
  { echo "installer_test: the Wine prefix has no user profile under $drive_c/users" >&2; exit 1; }

# Left by a run that failed half way: gone first, so this run starts from a clean user.
for instdir in "$user_dir" "$machine_dir"; do
  if [ -e "$instdir/uninstall.exe" ]; then "$wine" "$instdir/uninstall.exe" /S; "$wineserver" -w; sleep 1; "$wineserver" -w; fi
done
# WinHex owns .pos, another program .pxt, for the user and for the machine.
for root in HKCU HKLM; do
  "$wine" reg add "$root\\Software\\Classes\\.pos" /ve /d WinHex.pos /f >/dev/null 2>&1
  "$wine" reg add "$root\\Software\\Classes\\.pxt" /ve /d Other.pxt /f >/dev/null 2>&1
done
"$wineserver" -w

# Three hits as PXT text, to open through the association.
printf 'WinHex Pos v2.1\r\n1\t0\t5120\t10\t2\tabc\t\r\n2\t0\t6144\t12\t3\tdef\t\r\n3\t0\t7680\t15\t0\tghi\t\r\n' >"$work/命中.pxt"

# Shows the window titled like the program's, saved as PNG; started by COMMAND... on a
# virtual display of its own.
title='Kestrand2File  0.4 （金秋版）'
cat >"$work/window.sh" <<'EOF'
title="$1"; picture="$2"; wineserver="$3"; shift 3
"$@" >/dev/null 2>&1 &
id=""
for _ in $(seq 1 150); do
  id="$(xdotool search --name "$title" 2>/dev/null | head -n 1)"
  [ -n "$id" ] && break
  sleep 0.2
done
status=1
if [ -n "$id" ]; then
  sleep 2
  xwd -id "$id" -silent | convert xwd:- "$picture" && status=0
fi
"$wineserver" -k >/dev/null 2>&1
exit $status
EOF
# A Wine session started without a display cannot make windows: each window gets a new one.
show() { "$wineserver" -k >/dev/null 2>&1; "$wineserver" -w; xvfb-run -a -s '-screen 0 1024x768x24' bash "$work/window.sh" "$title" "$@"; }

for round in user pos-default all-users; do
  options=(/S)
  root=HKCU rootName=HKEY_CURRENT_USER instdir="$user_dir" shortcut="$user_shortcut" other=HKLM
  case "$round" in
    pos-default) options+=(/PosDefault) ;;
    all-users)
      options+=(/AllUsers /PosDefault)
      root=HKLM rootName=HKEY_LOCAL_MACHINE instdir="$machine_dir" shortcut="$machine_shortcut" other=HKCU
      ;;
  esac
  export_classes "$rootName" "$work/before.reg"
  "$wine" "$setup" "${options[@]}" >/dev/null 2>&1 || fail "$round: the installer failed"
  "$wineserver" -w

  for file in kestrand2file.exe kestrand2file.com 使用说明.txt LICENSE.txt third-party-licenses.txt uninstall.exe; do
    [ -s "$instdir/$file" ] || fail "$round: $file is not installed in $instdir"
  done
  [ -s "$shortcut" ] || fail "$round: no Start-menu entry at $shortcut"
  [ "$("$wine" "$instdir/kestrand2file.com" --version 2>/dev/null | tr -d '\r')" = "Kestrand2File 0.4" ] ||
    fail "$round: the installed kestrand2file.com gives another version"
  [ "$(value "$root\\Software\\Classes\\.pxt")" = Kestrand2File.pxt ] || fail "$round: .pxt is not the window's"
  command="$(value "$root\\Software\\Classes\\Kestrand2File.pxt\\shell\\open\\command")"
  [[ $command == *'kestrand2file.exe" "%1"' ]] || fail "$round: .pxt opens with \"$command\""
  has_key "$root\\Software\\Classes\\.pos\\OpenWithProgids" && "$wine" reg query "$root\\Software\\Classes\\.pos\\OpenWithProgids" /v Kestrand2File.pos >/dev/null 2>&1 ||
    fail "$round: the window is not under .pos's Open with"
  want_pos=WinHex.pos
  [ "$round" = user ] || want_pos=Kestrand2File.pos
  [ "$(value "$root\\Software\\Classes\\.pos")" = "$want_pos" ] || fail "$round: .pos opens with $(value "$root\\Software\\Classes\\.pos"), not $want_pos"
  [ "$(value "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrand2File" DisplayVersion)" = 0.4 ] ||
    fail "$round: no uninstall entry of version 0.4"
  has_key "$other\\Software\\Kestrand2File" && fail "$round: the install wrote to $other"

  if [ "$round" = all-users ]; then
    # Started through the association, as a double click in Explorer starts it; beside the
    # window started without a file, its list shows the rows.
    show "$look/installed_empty.png" "$wineserver" "$wine" "$instdir/kestrand2file.exe" || fail "the installed window did not open"
    show "$look/installed_association.png" "$wineserver" "$wine" start /unix "$work/命中.pxt" ||
      fail "a .pxt started through its association opened no window"
    # A position file made by the installed program, taken from WinHex by /PosDefault.
    "$wine" "$instdir/kestrand2file.com" pos --output "$(printf 'Z:%s' "${work//\//\\}")\\命中.pos" \
      "$(printf 'Z:%s' "${work//\//\\}")\\命中.pxt" >/dev/null 2>&1 || fail "the installed kestrand2file.com made no position file"
    show "$look/installed_association_pos.png" "$wineserver" "$wine" start /unix "$work/命中.pos" ||
      fail "a .pos started through its association opened no window"
    for picture in installed_association installed_association_pos; do
      [ -s "$look/installed_empty.png" ] && [ -s "$look/$picture.png" ] || continue
      differing="$(compare -metric AE "$look/installed_empty.png" "$look/$picture.png" null: 2>&1 >/dev/null || true)"
      [ "${differing%% *}" -gt 500 ] 2>/dev/null || fail "$picture: the window started through the association shows no rows (pixels differing: $differing)"
    done
  fi

  "$wine" "$instdir/uninstall.exe" /S >/dev/null 2>&1 || fail "$round: the uninstaller failed"
  "$wineserver" -w
  sleep 1
  "$wineserver" -w
  [ -e "$instdir" ] && fail "$round: $instdir is left after uninstall: $(ls "$instdir")"
  [ -e "$shortcut" ] && fail "$round: the Start-menu entry is left after uninstall"
  has_key "$root\\Software\\Kestrand2File" && fail "$round: $root\\Software\\Kestrand2File is left after uninstall"
  has_key "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrand2File" && fail "$round: the uninstall entry is left"
  export_classes "$rootName" "$work/after.reg"
  if ! diff <(iconv -f UTF-16 -t UTF-8 "$work/before.reg" | tr -d '\r') <(iconv -f UTF-16 -t UTF-8 "$work/after.reg" | tr -d '\r') >"$work/classes.diff"; then
    fail "$round: the file classes of $root differ after uninstall:"
    cat "$work/classes.diff" >&2
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "installer_test: $failures failed" >&2
  exit 1
fi
echo "installer_test: installs for the user and for all users, opens .pxt and .pos through their associations and uninstalls to what was there"
