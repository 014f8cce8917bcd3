#!/usr/bin/env bash
# Every program the tests and the scripts call, with the Debian package that brings it:
# each package must be one that scripts/deps.sh installs (or one every Debian has), and
# each program must be there once it has run. A test that calls a program missing from
# this table fails here rather than on a machine that happens to lack it.
#   bash scripts/check-tools.sh            the table against deps.sh, and every program present
#   bash scripts/check-tools.sh --table    the table against deps.sh and the tests only
set -euo pipefail
cd "$(dirname "$0")/.."

# program  package ("essential": in every Debian, even a minimal root)
tools="
cmake cmake
c++ g++
make make
pkg-config pkg-config
git git
clang clang
x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix
x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
wine wine
/usr/lib/wine/wine64 wine64
wineserver wine64
winepath wine
localedef libc-bin
locale-gen locales
locale libc-bin
iconv libc-bin
xvfb-run xvfb
Xvfb xvfb
xauth xauth
xdotool xdotool
xwd x11-apps
xwininfo x11-utils
convert imagemagick
compare imagemagick
identify imagemagick
ddrescue gddrescue
ddrescuelog gddrescue
fusermount3 fuse3
mkfs.ext4 e2fsprogs
mkfs.vfat dosfstools
chattr e2fsprogs
losetup mount
mount mount
umount mount
findmnt util-linux
blkid util-linux
dbus-daemon dbus-daemon
python3 python3
ffmpeg ffmpeg
7z p7zip-full
dpkg-deb dpkg
dpkg-shlibdeps dpkg-dev
fakeroot fakeroot
lintian lintian
file file
groff groff-base
bash essential
makensis nsis
zip zip
unzip unzip
desktop-file-validate desktop-file-utils
update-desktop-database desktop-file-utils
update-mime-database shared-mime-info
awk essential
sed essential
env essential
sha256sum essential
md5sum essential
cmp essential
diff essential
dd essential
truncate essential
timeout essential
gzip essential
"

# Programs a test looks for or calls: each must stand in the table above. Looked for: by
# HaveProgram, need, require_tool, a shell's `command -v NAME >/dev/null` and Python's
# shutil.which; called: the first word of a command line a test runs (RunShell("NAME ..."),
# the structure files' run("NAME", ...)), shell words and variables aside.
status=0
asked="$( (grep -rhoE 'HaveProgram\("[^"]+"\)' tests | sed -E 's/.*\("([^"]+)"\)/\1/'
  grep -rhoE '^\s*(need|require_tool) [A-Za-z0-9_.+-]+' tests scripts | awk '{ print $2 }'
  grep -rhoE 'command -v [A-Za-z0-9_.+-]+ >/dev/null' tests | awk '{ print $3 }'
  grep -rhoE --include=*.py '(which|run)\("[A-Za-z0-9_.+-]+"' tests | sed -E 's/.*\("//; s/"$//'
  grep -rhoE --include=*.cpp 'RunShell\("[A-Za-z0-9_.+-]+[ "]' tests | sed -E 's/RunShell\("//; s/[ "]$//' |
    while read -r word; do [ "$(type -t "$word")" = builtin ] || [ "$(type -t "$word")" = keyword ] || echo "$word"; done
  ) | sort -u)"
for program in $asked; do
  grep -qE "^$program " <<<"$tools" || { echo "check-tools: the tests look for $program, which the table lacks" >&2; status=1; }
done

installed="$(bash scripts/deps.sh --list)"
while read -r program package; do
  [ -n "$program" ] || continue
  if [ "$package" != essential ] && ! grep -qx "$package" <<<"$installed"; then
    # A package another one brings with it (binutils with the compiler, dpkg everywhere).
    case "$package" in dpkg | binutils-mingw-w64-x86-64 | libc-bin) ;; *)
      echo "check-tools: $program comes from $package, which scripts/deps.sh does not install" >&2
      status=1
      ;;
    esac
  fi
  if [ "${1:-}" != --table ] && ! command -v "$program" >/dev/null; then
    echo "check-tools: $program is missing (Debian package $package)" >&2
    status=1
  fi
done <<<"$tools"
# And the locale the Chinese texts' tests and the Wine prefixes run under.
if [ "${1:-}" != --table ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "check-tools: the locale zh_CN.UTF-8 is missing (bash scripts/deps.sh generates it)" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "check-tools: every program the tests call is installed by scripts/deps.sh"
exit $status
