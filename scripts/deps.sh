#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need (as root, or
# through sudo). Packages already present are left alone.
set -euo pipefail
packages=(cmake g++ make pkg-config git qt6-base-dev qt6-translations-l10n libgl-dev libgtest-dev libgmock-dev libblkid-dev
          clang libclang-rt-14-dev fonts-wqy-microhei fonts-arphic-uming fonts-arphic-ukai xvfb xauth e2fsprogs dosfstools util-linux
          g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest wine wine64 locales
          libfuse3-dev fuse3 gddrescue libssl-dev libsystemd-dev dbus-daemon
          xdotool x11-apps imagemagick libc-l10n zlib1g-dev libz-mingw-w64-dev
          zip p7zip-full ffmpeg
          ripgrep)  # ripgrep: a peer of bench/search.sh only
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
