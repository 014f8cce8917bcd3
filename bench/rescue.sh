#!/usr/bin/env bash
# The export from a failing disk beside GNU ddrescue on the same regions. Needs root (or
# /dev/fuse), the failing_disk test tool of the build, ddrescue and ddrescuelog.
#
#   bash bench/rescue.sh BUILD_DIR [WORK_DIR]
#
# Five marked regions of 64 MiB, one bad area of 1 MiB (2,048 sectors, 5 ms per failed
# read) inside the third, served with direct I/O so every read reaches the failing disk as
# asked. Prints both times and their ratio, checks that every readable byte of the five
# regions was copied before the first read of a single sector, and that both end with the
# same unreadable sectors.
set -euo pipefail

build=${1:?usage: bash bench/rescue.sh BUILD_DIR [WORK_DIR]}
build=$(cd "$build" && pwd)
program=$build/kestrand2file
tool=$build/tests/tools/failing_disk
for needed in "$program" "$tool"; do
    [ -x "$needed" ] || { echo "bench: no $needed; build it first" >&2; exit 2; }
done
for needed in ddrescue ddrescuelog fusermount3 perl; do
    command -v "$needed" >/dev/null || { echo "bench: $needed is needed" >&2; exit 2; }
done
keep=${2:-}
if [ -n "$keep" ]; then
    work=$keep
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-rescue.XXXXXX")
fi
mkdir -p "$work/mnt"
cleanup() {
    fusermount3 -u "$work/mnt" 2>/dev/null || true
    [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

region=$((64 * 2048))  # sectors
gap=2048
starts=()
for k in 0 1 2 3 4; do starts+=($((k * (region + gap)))); done
sectors=$((5 * region + 4 * gap))
bad_first=$((starts[2] + region / 2))
bad_last=$((bad_first + 2047))
head -c $((sectors * 512)) /dev/urandom >"$work/image.img"
{
    printf 'WinHex Pos v2.1\r\n'
    for k in 0 1 2 3 4; do
        printf '%d\t0\t%d\t%d\t%d\tk\t\r\n' $((k + 1)) $((starts[k] * 512)) "${starts[k]}" "$region"
    done
} >"$work/rows.pxt"
"$tool" --bad "$bad_first-$bad_last" --delay-us 5000 --direct-io --read-log "$work/reads.log" \
    "$work/image.img" "$work/mnt"
disk=$work/mnt/disk

now_ns() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

start=$(now_ns)
"$program" export --source "$disk" --merged "$work/k2f.bin" --mapfile "$work/k2f.map" "$work/rows.pxt" \
    2>"$work/k2f.err" || [ $? -eq 1 ] || { cat "$work/k2f.err" >&2; exit 1; }
end=$(now_ns)
k2f_seconds=$(seconds "$start" "$end")
cp "$work/reads.log" "$work/k2f-reads.log"

"$program" domain --output "$work/domain.map" "$work/rows.pxt"
start=$(now_ns)
ddrescue -d -b 512 -q -m "$work/domain.map" "$disk" "$work/rescue.img" "$work/rescue.map"
end=$(now_ns)
dd_seconds=$(seconds "$start" "$end")

# The last read of the fifth region against the first read of one sector. The sector
# reader that takes over after the failed read opens the source anew and, on a file system
# that does not tell how large its direct reads must be (FUSE), tries one on the first
# sector: that probe is no read of the passes.
last_region=$((starts[4] * 512))
order=$(awk -v fifth="$last_region" '
    $1 == 0 && $2 == 512 && !probed { probed = 1; next }
    $1 >= fifth && $3 == "ok" { last = NR }
    $2 == 512 && first == 0 { first = NR }
    END { print (last > 0 && first > last) ? "before" : "after" }' "$work/k2f-reads.log")

ours=$(ddrescuelog -b 512 -l- "$work/k2f.map" | md5sum)
theirs=$(ddrescuelog -b 512 -l- "$work/rescue.map" | md5sum)
bad=$(ddrescuelog -b 512 -l- "$work/k2f.map" | wc -l)

echo "failing disk, 5 x 64 MiB regions, 1 MiB bad in the third, 5 ms per failed read:"
echo "  export: ${k2f_seconds} s;  ddrescue -d -b 512 -m: ${dd_seconds} s;" \
    "ratio $(awk -v a="$k2f_seconds" -v b="$dd_seconds" 'BEGIN { printf "%.2f", a / b }') x   (target: <= 1.0 x)"
echo "  readable bytes of all five regions copied before the first sector read: $order"
echo "  unreadable sectors: $bad; the same as ddrescue's: $([ "$ours" = "$theirs" ] && echo yes || echo NO)"
