#!/usr/bin/env bash
# The Windows program against the Linux one, on the same fixtures: `list`, `domain` and `search` give
# the same bytes, `export --merged` and `--separate` the same files (cmp), with the mapfile,
# the resume, ddrescue's map of the image (--rescued-map), the hash log, the report and
# --retries, `size` the same list and report, and a refused output and an unreadable source the same exit status. File names are Chinese, so the arguments
# travel as UTF-16 on Windows.
#   bash tests/windows/end_to_end.sh LINUX_PROGRAM WINDOWS_PROGRAM [WINE]
# WINDOWS_PROGRAM is kestrand2file.com, or kestrand2file.exe with its output redirected.
set -uo pipefail
linux="$(realpath "$1")"
windows="$(realpath "$2")"
wine="${3:-wine64}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="$here/fuzz/corpus/position_decoder"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
failures=0
fail() { echo "end_to_end: $*" >&2; failures=$((failures + 1)); }

# Position files of every WinHex version, keywords in GBK and UTF-16 among them.
cp "$corpus/v10" "$work/命中一.pos"
cp "$corpus/v11" "$work/hits-v11.pos"
cp "$corpus/v20_utf16" "$work/hits-v20.pos"
cp "$corpus/v21_fixed" "$work/命中二.pos"
cp "$corpus/v21_chained" "$work/chained.pos"
# An image that ends inside the last region, so both programs report bytes past its end;
# every sector's bytes differ from the next one's.
awk 'BEGIN { for (s = 0; s < 5000; s++) printf "%0511d\n", s * 7919 }' > "$work/镜像.img"
# Rows of the image as a PXT file: two that overlap, one inside, one cut short by its end.
printf 'WinHex Pos v2.1\r\n1\t0\t51200\t100\t200\tk\t\r\n2\t0\t128000\t250\t100\tk\t\r\n3\t0\t512000\t1000\t50\tk\t\r\n4\t0\t2554880\t4990\t20\tk\t\r\n' \
  > "$work/区域.pxt"
# The map ddrescue would have left beside the image: sectors 150-159 bad, 1020-1021 never
# tried. Under Wine there is no failing disk; these stand in for its bad sectors.
printf '%s\n' '# Mapfile. Created by GNU ddrescue version 1.27' '# current_pos  current_status  current_pass' \
  '0x00000000     +               1' '#      pos        size  status' '0x00000000  0x00012C00  +' \
  '0x00012C00  0x00001400  -' '0x00014000  0x0006B800  +' '0x0007F800  0x00000400  /' '0x0007FC00  0x001F1400  +' \
  > "$work/已救出.map"

# Runs one program in its own folder: status, standard output and standard error kept.
run() {
  local side="$1" name="$2"
  shift 2
  (cd "$work/$side" &&
   if [ "$side" = linux ]; then "$linux" "$@"; else "$wine" "$windows" "$@"; fi \
     >"$work/$side/$name.out" 2>"$work/$side/$name.err"
   echo $? >"$work/$side/$name.status")
}

# A PXT list without its last column, 时间.
untime() { LC_ALL=C sed $'s/\t[^\t]*\r$/\r/'; }

# Runs both on the same arguments and compares status and standard output.
both() {
  local name="$1"
  shift
  run linux "$name" "$@"
  run windows "$name" "$@"
  local linuxStatus windowsStatus
  linuxStatus="$(cat "$work/linux/$name.status")"
  windowsStatus="$(cat "$work/windows/$name.status")"
  [ "$linuxStatus" = "$windowsStatus" ] || fail "$name: status $linuxStatus on Linux, $windowsStatus on Windows"
  if [ -n "${untimed:-}" ]; then
    # A search's rows carry the time it ran: every column but that one.
    cmp -s <(untime <"$work/linux/$name.out") <(untime <"$work/windows/$name.out") || fail "$name: standard output differs"
  else
    cmp -s "$work/linux/$name.out" "$work/windows/$name.out" || fail "$name: standard output differs"
  fi
  [ "${expectedStatus:-$linuxStatus}" = "$linuxStatus" ] || fail "$name: status $linuxStatus, expected $expectedStatus"
}

for side in linux windows; do
  cp "$work"/*.pos "$work/镜像.img" "$work/区域.pxt" "$work/已救出.map" "$work/$side/"
done

expectedStatus=0 both list-stacked list 命中一.pos hits-v11.pos hits-v20.pos 命中二.pos
expectedStatus=0 both list-one list chained.pos
expectedStatus=0 both list-output list --output 列表.pxt 命中二.pos chained.pos
cmp -s "$work/linux/列表.pxt" "$work/windows/列表.pxt" || fail "list --output: the files differ"
# The saved list read back as a PXT file.
expectedStatus=0 both list-pxt list 列表.pxt
expectedStatus=0 both pos pos --rows 1,3-4 命中二.pos chained.pos

# Regions inside the image, one at its end that is cut short, one of negative size.
expectedStatus=1 both export-merged export --source 镜像.img --merged 合并.bin hits-v11.pos 命中二.pos
cmp -s "$work/linux/合并.bin" "$work/windows/合并.bin" || fail "export --merged: the outputs differ"
expectedStatus=0 both export-separate export --source 镜像.img --separate 分别.bin --rows 1-2 hits-v11.pos chained.pos
for part in 分别_0.bin 分别_1.bin; do
  [ -s "$work/linux/$part" ] || fail "export --separate: $part is missing or empty"
  cmp -s "$work/linux/$part" "$work/windows/$part" || fail "export --separate: $part differs"
done
# An existing output is refused without --append or --overwrite, and written as either says.
expectedStatus=2 both export-existing export --source 镜像.img --merged 合并.bin --rows 1 hits-v11.pos
expectedStatus=0 both export-append export --source 镜像.img --merged 合并.bin --rows 1 --append hits-v11.pos
cmp -s "$work/linux/合并.bin" "$work/windows/合并.bin" || fail "export --append onto an existing output: the outputs differ"
expectedStatus=0 both export-overwrite export --source 镜像.img --merged 合并.bin --rows 2 --overwrite hits-v11.pos
cmp -s "$work/linux/合并.bin" "$work/windows/合并.bin" || fail "export --overwrite onto an existing output: the outputs differ"

# The failing-disk options. Same files on both; the rows of sectors ddrescue did not
# rescue and the one past the end keep their marks (status 1).
expectedStatus=0 both domain domain 区域.pxt
expectedStatus=0 both domain-rows domain --rows 2-3 --output 域.map 区域.pxt
cmp -s "$work/linux/域.map" "$work/windows/域.map" || fail "domain --output: the files differ"
rescue=(export --source 镜像.img --merged 救出.bin --mapfile 救出.map --rescued-map 已救出.map --hash-log 救出.sha256
        --report 救出.csv --retries 1 区域.pxt)
# The maps name each output's file by the numbers its system gives it: those lines differ.
sameFile() {
  case "$1" in
    *.map) cmp -s <(grep -v '^# k2f file ' "$work/linux/$1") <(grep -v '^# k2f file ' "$work/windows/$1") ;;
    *) cmp -s "$work/linux/$1" "$work/windows/$1" ;;
  esac
}
compareRescue() {
  local what="$1" file
  for file in 救出.bin 救出.map 救出.sha256 救出.csv; do
    [ -s "$work/linux/$file" ] || fail "$what: $file is missing or empty"
    sameFile "$file" || fail "$what: $file differs"
  done
}
expectedStatus=1 both rescue "${rescue[@]}"
compareRescue "export with a mapfile"
(cd "$work/windows" && sha256sum --quiet -c 救出.sha256) || fail "export --hash-log: sha256sum -c fails on the Windows outputs"
cp "$work/linux/救出.bin" "$work/first.bin"
# Run again with the same mapfile: resumed, the same bytes in the same places.
expectedStatus=1 both rescue-resumed "${rescue[@]}"
compareRescue "resumed export"
cmp -s "$work/first.bin" "$work/linux/救出.bin" || fail "resumed export: the output changed"
grep -q '映射文件：救出.map' "$work/windows/rescue-resumed.err" || fail "resumed export: the closing message names no mapfile"
# An output shorter than its map says is not resumed, and nothing is written.
for side in linux windows; do truncate -s 1000 "$work/$side/救出.bin"; done
expectedStatus=2 both rescue-short "${rescue[@]}"
for side in linux windows; do
  [ "$(stat -c %s "$work/$side/救出.bin")" = 1000 ] || fail "$side: the refused resume wrote to its output"
done
expectedStatus=1 both rescue-separate export --source 镜像.img --separate 分救.bin --mapfile 分救.map --hash-log 分救.sha256 \
  --report 分救.csv 区域.pxt
for file in 分救_0.bin 分救_1.bin 分救_2.bin 分救_3.bin 分救.map 分救.sha256 分救.csv; do
  [ -s "$work/linux/$file" ] || fail "export --separate with a mapfile: $file is missing or empty"
  sameFile "$file" || fail "export --separate with a mapfile: $file differs"
done

# Sizes by the files' structure: real files at sector boundaries and odd offsets, one cut
# short by the image's end, the same list, report and exit status (the Linux build makes
# the files for its tests; without them this is left out).
files="$(dirname "$linux")/tests/structure_files"
if [ -s "$files/manifest" ] && command -v python3 >/dev/null; then
  python3 - "$files" "$work/结构.img" "$work/结构.pxt" <<'PY'
import sys
folder, image, pxt = sys.argv[1:]
names = [line.split()[0] for line in open(folder + "/manifest") if not line.startswith("missing") and "hello.exe" not in line]
data, rows = bytearray(), []
for i, name in enumerate(names):
    data += b"\x5a" * ((512 - len(data) % 512) % 512 if i % 2 == 0 else 77 + i)
    rows.append(len(data))
    data += open(folder + "/" + name, "rb").read() + bytes(300)
last = open(folder + "/" + names[0], "rb").read()
rows.append(len(data))
data += last[:len(last) // 2]
open(image, "wb").write(data)
with open(pxt, "wb") as f:
    f.write(b"WinHex Pos v2.1\r\n")
    for n, offset in enumerate(rows, 1):
        f.write(b"%d\t%X\t%d\t%d\t1\tk\t\r\n" % (n, offset, offset, offset // 512))
PY
  for side in linux windows; do cp "$work/结构.img" "$work/结构.pxt" "$work/$side/"; done
  expectedStatus=0 both size size --source 结构.img --report 结构.csv --output 定大小.pxt 结构.pxt
  for file in 结构.csv 定大小.pxt; do
    [ -s "$work/linux/$file" ] || fail "size: $file is missing or empty"
    cmp -s "$work/linux/$file" "$work/windows/$file" || fail "size: $file differs"
  done
  grep -q '截断' "$work/linux/结构.csv" || fail "size: the file cut short is not 截断"
  # The sized list cut exactly: the same files on both, each the file itself.
  expectedStatus=0 both exact export --exact --source 结构.img --separate 精确.bin 定大小.pxt
  for part in "$work/linux"/精确_*.bin; do
    name="$(basename "$part")"
    cmp -s "$part" "$work/windows/$name" || fail "export --exact: $name differs"
  done
  first="$(head -1 "$files/manifest" | cut -d' ' -f1)"
  cmp -s "$work/linux/精确_0.bin" "$files/$first" || fail "export --exact: the first part is not $first"
fi
# The search: text, hex with wildcards, a GBK term and UTF-16LE, stacked on a loaded file,
# aligned and within a range; its position file read back; refused terms and sources.
printf '7919\n15838\nhex:30 ?? 30 0A\n中文\n' >"$work/linux/词.txt"
cp "$work/linux/词.txt" "$work/windows/词.txt"
untimed=1 expectedStatus=0 both search search --source 镜像.img --terms 词.txt --utf16 命中二.pos
[ "$(wc -l <"$work/linux/search.out")" -gt 50 ] || fail "search: too few rows"
untimed=1 expectedStatus=0 both search-aligned search --source 镜像.img --term 7 --align 512:3 --from 10 --to 4000
expectedStatus=0 both search-pos search --source 镜像.img --term 7919 --hex '0A 30' --pos 搜索.pos
untimed=1 expectedStatus=0 both search-pos-list list 搜索.pos
expectedStatus=2 both search-refused search --source 镜像.img --term 7919 --hex 'F'
expectedStatus=2 both search-no-source search --source 没有.img --term 7919

# Refused before anything is read: the source or an input as the output; a source that
# cannot be read; a folder as the source.
expectedStatus=2 both refused-source export --source 镜像.img --merged 镜像.img hits-v11.pos
expectedStatus=2 both refused-input export --source 镜像.img --merged hits-v11.pos hits-v11.pos
expectedStatus=2 both missing-source export --source 没有.img --merged out.bin hits-v11.pos
mkdir -p "$work/linux/目录" "$work/windows/目录"
expectedStatus=2 both folder-source export --source 目录 --merged out.bin hits-v11.pos
grep -q '是文件夹' "$work/windows/folder-source.err" || fail "folder-source: Windows does not say the source is a folder"
for side in linux windows; do
  cmp -s "$work/镜像.img" "$work/$side/镜像.img" || fail "$side: the refused export changed the source"
  cmp -s "$work/hits-v11.pos" "$work/$side/hits-v11.pos" || fail "$side: the refused export changed an input"
  [ ! -e "$work/$side/out.bin" ] || fail "$side: an export of an unreadable source made its output"
done
# A disk that is not there, by its name and by its device path.
expectedStatus=2 both missing-disk export --source PhysicalDrive31 --merged out.bin hits-v11.pos
expectedStatus=2 both missing-disk-path export --source '\\.\PhysicalDrive31' --merged out.bin hits-v11.pos
expectedStatus=2 both unreadable-input list 没有.pos
# Outputs in a folder that is not there: the list is not written, the export not started;
# an output that cannot be opened is a usage error, merged or separate.
expectedStatus=2 both output-nowhere list --output 没有/列表.pxt hits-v11.pos
expectedStatus=2 both export-nowhere export --source 镜像.img --merged 没有/合并.bin hits-v11.pos
expectedStatus=2 both export-nowhere-separate export --source 镜像.img --separate 没有/分别.bin hits-v11.pos
expectedStatus=2 both usage export --merged out.bin hits-v11.pos

# Without arguments the console twin says that the window is kestrand2file.exe.
if [ "$(basename "$windows")" = kestrand2file.com ]; then
  run windows no-arguments
  [ "$(cat "$work/windows/no-arguments.status")" = 2 ] || fail "no arguments: status $(cat "$work/windows/no-arguments.status")"
  grep -q -- '--help' "$work/windows/no-arguments.err" && grep -q 'kestrand2file.exe' "$work/windows/no-arguments.err" || fail "no arguments: no word of the window program and the command line on standard error"
fi

if [ "$failures" -gt 0 ]; then
  echo "end_to_end: $failures differences between the Linux and the Windows program" >&2
  exit 1
fi
echo "end_to_end: the Windows program ($(basename "$windows")) matches the Linux one"
