#!/usr/bin/env bash
# Builds the Debian package build-package/kestrand2file_VERSION_ARCH.deb: the program
# built for release and installed by `cmake --install --strip`, its dependencies computed
# by dpkg-shlibdeps from what it links, checked by lintian (an error fails the build).
# Install it with `sudo apt install ./build-package/kestrand2file_*.deb`.
#   bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --package

out=build-package
# Debian's hardening flags.
CFLAGS="$(dpkg-buildflags --get CFLAGS)" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
  cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DK2F_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out/build" -j"${K2F_JOBS:-$(nproc)}" --target kestrand2file k2f_icons k2f_manuals
version="$(sed -n 's/^#define K2F_VERSION "\(.*\)"$/\1/p' "$out/build/generated/k2f/Version.h")"
arch="$(dpkg --print-architecture)"
root="$out/root"
rm -rf "$root"
DESTDIR="$(pwd)/$root" cmake --install "$out/build" --strip >/dev/null

# Debian's layout: compressed manual pages, the copyright file in its own format beside
# the licences.
find "$root/usr/share/man" -type f -name '*.1' -exec gzip -9n {} +
doc="$root/usr/share/doc/kestrand2file"
install -m 644 packaging/debian/copyright "$doc/copyright"
rm -f "$doc/LICENSE"  # its text is in the copyright file
{
  echo "kestrand2file ($version) stable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- Kestrand2File authors <kestrand2file@users.noreply.github.com>  $(date -R -d @"${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n >"$doc/changelog.gz"
find "$root" -type d -exec chmod 755 {} +
find "$root/usr/share" -type f -exec chmod 644 {} +

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
meta="$out/meta"
rm -rf "$meta"
mkdir -p "$meta/debian"
printf 'Source: kestrand2file\n\nPackage: kestrand2file\nArchitecture: any\n' >"$meta/debian/control"
depends="$(cd "$meta" && dpkg-shlibdeps -O "../../$root/usr/bin/kestrand2file" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: kestrand2file
Version: $version
Architecture: $arch
Maintainer: Kestrand2File authors <kestrand2file@users.noreply.github.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends, qt6-qpa-plugins
Recommends: fonts-wqy-microhei, qt6-translations-l10n, gddrescue
Section: utils
Priority: optional
Description: cut the regions of WinHex search hits out of disks and images
 A tool for people who recover data by hand: search a disk or an image in the
 WinHex hex editor, save the hits as a position file (*.pos), and list the hits,
 mark and size the regions between them, keep the list as PXT text and copy the
 regions, as whole 512-byte sectors, out of an image or a failing disk. A
 failing disk is read as GNU ddrescue reads it, with a mapfile to resume.
 .
 The window speaks Simplified Chinese; the command line runs without a display.
EOF
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
deb="$out/kestrand2file_${version}_${arch}.deb"
rm -f "$out"/kestrand2file_*.deb
fakeroot dpkg-deb --build -Zxz "$root" "$deb" >/dev/null
# An error of lintian fails the package; its warnings are printed.
lintian --fail-on error "$deb" || { echo "package: lintian found errors in $deb" >&2; exit 1; }
echo "$deb"
