#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need (as root, or through
# sudo). Packages already present are left alone.
#   bash scripts/deps.sh            everything the tests call (Wine, MinGW, clang, X tools...)
#   bash scripts/deps.sh --window   only what building and starting the window needs
#   bash scripts/deps.sh --package  the window's and what scripts/package.sh and its tests need
#   bash scripts/deps.sh --list [--window | --package]   print the package names, install nothing
set -euo pipefail

# Building the program and its window: the compiler, Qt and the libraries it links.
window_packages=(cmake g++ make pkg-config qt6-base-dev qt6-translations-l10n libgl-dev libblkid-dev libssl-dev
                 libsystemd-dev zlib1g-dev libc-l10n fonts-wqy-microhei)
# Packaging: the .deb and its checks, the window started from its menu entry, the
# Windows installer and zip.
package_packages=(dpkg-dev file lintian fakeroot groff-base desktop-file-utils shared-mime-info
                  xvfb xauth xdotool x11-apps x11-utils imagemagick nsis zip unzip)
# What the tests add (and clang-format, which scripts/format.sh runs; ripgrep, the peer of bench/search.sh; strace, which
# bench/separate_compare.sh counts system calls with; sqlite3, beside Python's module that
# makes the structure tests' database): GoogleTest, the sanitizer and fuzzing compiler, the failing disk
# (FUSE), the tools the tests call, the Windows cross build and Wine, the window tests'
# fonts.
test_packages=(git libgtest-dev libgmock-dev googletest clang clang-format libclang-rt-14-dev
               libfuse3-dev fuse3 gddrescue e2fsprogs dosfstools util-linux mount dbus-daemon python3 locales
               fonts-arphic-uming fonts-arphic-ukai g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev p7zip-full ffmpeg
               ripgrep strace sqlite3
               "${package_packages[@]}")

set_name=tests
list_only=0
for arg in "$@"; do
  case "$arg" in
    --window) set_name=window ;;
    --package) set_name=package ;;
    --list) list_only=1 ;;
    *) echo "usage: bash scripts/deps.sh [--window | --package] [--list]" >&2; exit 2 ;;
  esac
done
packages=("${window_packages[@]}")
case "$set_name" in
  package) packages+=("${package_packages[@]}") ;;
  tests) packages+=("${test_packages[@]}") ;;
esac
if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The tests of the C library's Chinese texts and the Wine prefixes run under zh_CN.UTF-8,
# which the locales package installs but does not generate. Named in /etc/locale.gen, so
# that a later locale-gen keeps it; --keep-existing keeps the locales made otherwise.
if [ "$set_name" = tests ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
    echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen --keep-existing >/dev/null
fi
