#!/usr/bin/env bash
# Builds the Windows installer and the portable zip into build-windows/package/:
#   kestrand2file-VERSION-setup.exe       NSIS, per user by default (/AllUsers for everyone)
#   kestrand2file-VERSION-windows-x64.zip the two programs, 使用说明.txt and the licences
# The programs are those scripts/build-windows.sh builds and tests, stripped of their
# debugging information.
#   bash scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --package >/dev/null
K2F_JOBS="${K2F_JOBS:-$(nproc)}" bash scripts/build-windows.sh --target kestrand2file kestrand2file_console >/dev/null
version="$(sed -n 's/^#define K2F_VERSION "\(.*\)"$/\1/p' build-windows/generated/k2f/Version.h)"
version4="$(sed -n 's/^#define K2F_VERSION_FOUR "\(.*\)"$/\1/p' build-windows/generated/k2f/Version.h)"

out=build-windows/package
stage="$out/stage"
rm -rf "$out"
mkdir -p "$stage"
for program in kestrand2file.exe kestrand2file.com; do
  x86_64-w64-mingw32-strip -o "$stage/$program" "build-windows/$program"
done
cp platform/win32/kestrand2file.ico "$stage/"
# Texts for Notepad: CR LF, and UTF-8 with its mark so that older Windows reads it as UTF-8.
crlf() { sed 's/$/\r/' "$1"; }
crlf LICENSE >"$stage/LICENSE.txt"
crlf packaging/third-party-licenses.txt >"$stage/third-party-licenses.txt"
{ printf '\xef\xbb\xbf'; crlf "packaging/windows/使用说明.txt"; } >"$stage/使用说明.txt"
# The installer's licence page: the program's, then those of what it links.
{ cat "$stage/LICENSE.txt"; printf '\r\n\r\n'; cat "$stage/third-party-licenses.txt"; } >"$stage/license-page.txt"

setup="$out/kestrand2file-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DVERSION4="$version4" -DSTAGE="$(realpath "$stage")" \
  -DOUTFILE="$(realpath -m "$setup")" packaging/windows/installer.nsi

portable="Kestrand2File-$version"
mkdir -p "$out/$portable"
cp "$stage"/kestrand2file.exe "$stage"/kestrand2file.com "$stage"/使用说明.txt "$stage"/LICENSE.txt \
  "$stage"/third-party-licenses.txt "$out/$portable/"
(cd "$out" && zip -q -r -X "kestrand2file-$version-windows-x64.zip" "$portable")
ls -l "$setup" "$out/kestrand2file-$version-windows-x64.zip" "$stage"/kestrand2file.exe "$stage"/kestrand2file.com
