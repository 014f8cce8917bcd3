#!/usr/bin/env bash
# The Debian package as a user meets it: `apt install ./kestrand2file_*.deb` installs it
# with what it depends on, `kestrand2file --version` and a `list` work, the menu entry,
# the file types, the icons, the manual pages and the completion are where the desktop
# looks for them, the window started from the menu entry with a position file (as a file
# manager starts it) shows the file loaded, and `apt remove --purge` leaves none of its
# files behind. As root, on a machine it may install on: scripts/fresh-root.sh runs it in
# a fresh Debian 12 root. Screenshots go to LOOK_DIR (default: beside the package, look/).
#   bash tests/package/deb_test.sh DEB [LOOK_DIR]
set -uo pipefail
deb="$(realpath "$1")"
look="$(realpath -m "${2:-$(dirname "$deb")/look}")"
[ "$(id -u)" -eq 0 ] || { echo "deb_test: must run as root (it installs the package)" >&2; exit 2; }
if dpkg-query -W -f='${Status}' kestrand2file 2>/dev/null | grep -q "install ok installed"; then
  echo "deb_test: kestrand2file is installed already; run this on a machine without it (scripts/fresh-root.sh)" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "deb_test: $*" >&2; failures=$((failures + 1)); }
# A check left out because its tool is missing says so rather than pass unseen.
skipped() { echo "deb_test: skipped $2: $1 is not installed (scripts/deps.sh --package installs it)" >&2; }
version="$(dpkg-deb -f "$deb" Version)"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "deb_test: apt could not install $deb" >&2; exit 1; }
[ "$(command -v kestrand2file)" = /usr/bin/kestrand2file ] || fail "kestrand2file is not /usr/bin/kestrand2file"
[ "$(kestrand2file --version)" = "Kestrand2File $version" ] || fail "--version says \"$(kestrand2file --version)\", not $version"

# Three hits as PXT text, made a position file and listed again: the same rows.
printf 'WinHex Pos v2.1\r\n1\t0\t5120\t10\t2\tabc\t\r\n2\t0\t6144\t12\t3\tdef\t\r\n3\t0\t7680\t15\t0\tghi\t\r\n' >"$work/rows.pxt"
kestrand2file pos --output "$work/hits.pos" "$work/rows.pxt" 2>"$work/pos.err" || fail "pos failed: $(cat "$work/pos.err")"
kestrand2file list "$work/hits.pos" >"$work/listed.pxt" 2>"$work/list.err" || fail "list failed: $(cat "$work/list.err")"
[ "$(grep -c $'\t' "$work/listed.pxt")" = 3 ] || fail "list gave $(grep -c $'\t' "$work/listed.pxt") rows, not 3"
cut -f 3,6 "$work/listed.pxt" | tr -d '\r' | tail -n +2 >"$work/cells"
printf '5120\tabc\n6144\tdef\n7680\tghi\n' | cmp -s - "$work/cells" || fail "list gave other offsets or keywords: $(cat "$work/cells")"
kestrand2file export --help >"$work/help" && grep -q -- '--mapfile' "$work/help" || fail "export --help did not give its options"

# Where the desktop looks.
desktop=/usr/share/applications/kestrand2file.desktop
for file in "$desktop" /usr/share/mime/packages/kestrand2file.xml /usr/share/icons/hicolor/scalable/apps/kestrand2file.svg \
  /usr/share/man/man1/kestrand2file.1.gz /usr/share/man/zh_CN/man1/kestrand2file.1.gz \
  /usr/share/bash-completion/completions/kestrand2file /usr/share/doc/kestrand2file/copyright; do
  [ -s "$file" ] || fail "$file is missing"
done
for size in 16 24 32 48 64 128 256; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/kestrand2file.png
  if command -v identify >/dev/null; then
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
  else
    [ -s "$png" ] || fail "$png is missing"
  fi
done
command -v identify >/dev/null || skipped identify "the icons' sizes"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the menu entry does not validate"
else
  skipped desktop-file-validate "the menu entry's validation"
fi
if command -v update-mime-database >/dev/null; then
  # The types as the desktop's database knows them: by name, and a position file by its
  # first bytes whatever its name.
  update-mime-database /usr/share/mime
  globs=/usr/share/mime/globs2
  grep -q 'application/x-winhex-pos:\*\.pos' "$globs" || fail "*.pos is not a known type"
  grep -q 'application/x-kestrand2file-pxt:\*\.pxt' "$globs" || fail "*.pxt is not a known type"
  grep -q 'WinHex Pos' /usr/share/mime/magic || fail "the magic \"WinHex Pos\" is not known"
else
  skipped update-mime-database "the file types"
fi
grep -q 'application/x-winhex-pos' /usr/share/applications/mimeinfo.cache 2>/dev/null ||
  { command -v update-desktop-database >/dev/null && update-desktop-database /usr/share/applications &&
    grep -q 'application/x-winhex-pos=kestrand2file.desktop' /usr/share/applications/mimeinfo.cache; } ||
  fail "the menu entry is not offered for position files"
if command -v groff >/dev/null; then
  for page in /usr/share/man/man1/kestrand2file.1.gz /usr/share/man/zh_CN/man1/kestrand2file.1.gz; do
    zcat "$page" | LC_ALL=C.UTF-8 groff -K utf8 -man -Tutf8 2>/dev/null | sed 's/.\x08//g' | grep -q 'KESTRAND_CODEPAGE' || fail "$page does not format"
  done
else
  skipped groff "the manual pages' formatting"
fi

# The window from its menu entry, as a file manager starts it with files: Exec's %F
# becomes the files. The list drawn with them loaded differs from the empty one.
title='Kestrand2File  0.4 （金秋版）'
missing=""
for tool in xvfb-run xdotool xwd convert; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
if [ -n "$missing" ]; then
  echo "deb_test: skipped the window from its menu entry:$missing not installed (scripts/deps.sh --package installs them)" >&2
else
  mkdir -p "$look"
  exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
  [[ $exec_line == *%F* ]] || fail "the menu entry's Exec has no %F: $exec_line"
  read -r -a empty_command <<<"${exec_line/\%F/}"
  # Two position files chosen together: %F gives both, and the window stacks them.
  printf 'WinHex Pos v2.1\r\n1\t0\t9216\t18\t1\txyz\t\r\n' >"$work/more.pxt"
  kestrand2file pos --output "$work/more.pos" "$work/more.pxt" 2>/dev/null || fail "pos of a second file failed"
  read -r -a file_command <<<"${exec_line/\%F/$work/hits.pos $work/more.pos}"
  export LANG=C.UTF-8 K2F_WINDOW_WAIT=60
  # Waits for the window, keeps its picture and ends the program; says what the program
  # said when no window shows.
  picture="$(dirname "$(realpath "$0")")/../../scripts/window-picture.sh"
  xvfb-run -a -s '-screen 0 1024x768x24' bash "$picture" "$title" "$look/desktop_empty.png" "${empty_command[@]}" ||
    fail "the window from the menu entry did not open"
  xvfb-run -a -s '-screen 0 1024x768x24' bash "$picture" "$title" "$look/desktop_loaded.png" "${file_command[@]}" ||
    fail "the window from the menu entry with a position file did not open"
  if [ -s "$look/desktop_empty.png" ] && [ -s "$look/desktop_loaded.png" ]; then
    differing="$(compare -metric AE "$look/desktop_empty.png" "$look/desktop_loaded.png" null: 2>&1 >/dev/null || true)"
    [ "${differing%% *}" -gt 500 ] 2>/dev/null || fail "the window started with the position file shows no rows (pixels differing: $differing)"
  fi
fi

# Removed, it leaves no file of its own.
dpkg -L kestrand2file >"$work/files"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq kestrand2file >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; fail "apt could not remove the package"; }
dpkg-query -W -f='${Status}' kestrand2file 2>/dev/null | grep -q "install ok installed" && fail "still installed after remove"
while IFS= read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && fail "$path is left after remove"
done <"$work/files"
[ -d /usr/share/doc/kestrand2file ] && fail "/usr/share/doc/kestrand2file is left after remove"

if [ "$failures" -gt 0 ]; then
  echo "deb_test: $failures failed" >&2
  exit 1
fi
echo "deb_test: the package installs, runs, opens from its menu entry and removes cleanly"
