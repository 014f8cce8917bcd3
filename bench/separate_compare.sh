#!/usr/bin/env bash
# `kestrand2file export --separate` of 10,000 regions of 4 to 64 KiB beside its floor, a C
# loop of open(O_WRONLY|O_CREAT), copy_file_range and close for the same regions into fresh
# files (BUILD_DIR/bench/separate_floor), in one run: each round times both, one after the
# other, in alternating order, each into a new empty folder after a sync; the image is in
# the page cache. Prints every round, the median ratio and the ratio of the best times,
# and, with strace installed, the system calls per region of each.
#
#   bash bench/separate_compare.sh BUILD_DIR [ROUNDS] [REGIONS]
#
# Target: the program within 1.1 x the floor.
set -euo pipefail

build=$(cd "${1:?usage: bash bench/separate_compare.sh BUILD_DIR [ROUNDS] [REGIONS]}" && pwd)
rounds=${2:-7}
regions=${3:-10000}
program=$build/kestrand2file
floor=$build/bench/separate_floor
for needed in "$program" "$floor"; do
    [ -x "$needed" ] || { echo "separate_compare: no $needed; build it first" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-separate.XXXXXX")
trap 'rm -rf "$work"' EXIT

# regions + 1 hits whose chained sizes are the regions: row k runs from hit k to hit k + 1.
# Sizes are whole sectors from 4 to 64 KiB, the same on every run.
python3 - "$regions" "$work/hits.pos" "$work/regions.txt" "$work/one.txt" <<'EOF'
import random, struct, sys
count = int(sys.argv[1])
rng = random.Random(10)
sizes = [512 * rng.randint(8, 128) for _ in range(count)]
offsets = [0]
for size in sizes:
    offsets.append(offsets[-1] + size)
out = bytearray(b"WinHex Pos v2.1\0" + struct.pack("<II", 0, len(offsets)))
for offset in offsets:
    out += struct.pack("<HH", 37, 1) + offset.to_bytes(6, "little") + bytes(10) + bytes(12) + struct.pack("<H", 3) + b"abc"
open(sys.argv[2], "wb").write(out)
lines = [f"{offsets[k]} {sizes[k]}\n" for k in range(count)]
open(sys.argv[3], "w").write("".join(lines))
open(sys.argv[4], "w").write(lines[0])
EOF
bytes=$(awk '{ sum += $2 } END { print sum }' "$work/regions.txt")
head -c "$bytes" /dev/urandom >"$work/image.img"
cat "$work/image.img" >/dev/null

now_ns() { date +%s%N; }
# fresh NAME: an empty folder NAME, what an earlier round wrote there gone and on the disk.
fresh() {
    rm -rf "${work:?}/$1"
    mkdir "$work/$1"
    sync
}
# timed COMMAND...: sets seconds.
timed() {
    local start end
    start=$(now_ns)
    "$@" >/dev/null 2>"$work/stderr" || {
        echo "separate_compare: failed: $*" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    end=$(now_ns)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
}
run_program() { timed "$program" export --source "$work/image.img" --separate "$work/ours/part.bin" --rows "1-$regions" "$work/hits.pos"; }
run_floor() { timed "$floor" "$work/image.img" "$work/regions.txt" "$work/floor/part"; }

echo "separate export of $regions regions of 4-64 KiB ($((bytes / 1048576)) MiB), $rounds rounds; $(uname -sr), $(nproc) CPUs"
ratios=()
best_ours=""
best_floor=""
for round in $(seq 1 "$rounds"); do
    if (( round % 2 )); then
        fresh ours; run_program; ours=$seconds
        fresh floor; run_floor; floor_s=$seconds
    else
        fresh floor; run_floor; floor_s=$seconds
        fresh ours; run_program; ours=$seconds
    fi
    ratio=$(awk -v a="$ours" -v b="$floor_s" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN { print (a == "" || b < a) ? b : a }')
    best_floor=$(awk -v a="$best_floor" -v b="$floor_s" 'BEGIN { print (a == "" || b < a) ? b : a }')
    printf '  round %d: program %6.3f s   floor %6.3f s   ratio %s\n' "$round" "$ours" "$floor_s" "$ratio"
done
diff -r "$work/ours" "$work/floor" >/dev/null || { echo "separate_compare: the program's files differ from the floor's" >&2; exit 1; }
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
printf 'median ratio %.3f x; best times: program %s s, floor %s s, ratio %.3f x   (target: <= 1.1 x)\n' \
    "$median" "$best_ours" "$best_floor" "$(awk -v a="$best_ours" -v b="$best_floor" 'BEGIN { print a / b }')"

# System calls per region: those of all the regions less those of the first alone, over
# the regions after the first, so that starting, loading and ending do not count.
if command -v strace >/dev/null; then
    # calls COMMAND...: the system calls of a run, "name count" lines and a "total" line.
    calls() {
        strace -c -f -o "$work/strace" "$@" >/dev/null 2>&1 || { echo "separate_compare: failed under strace: $*" >&2; exit 1; }
        awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $NF, $4; sum += $4 } END { print "total", sum }' "$work/strace"
    }
    per_region() {  # per_region ALL ONE: "name count/region" for the calls that grow with the regions
        awk -v n=$((regions - 1)) 'NR == FNR { one[$1] = $2; next }
            { d = ($2 - one[$1]) / n; if (d >= 0.05) printf "%s %.2f, ", $1, d }' "$2" "$1" | sed 's/, $//'
    }
    fresh ours; calls "$program" export --source "$work/image.img" --separate "$work/ours/part.bin" --rows "1-$regions" "$work/hits.pos" >"$work/ours.all"
    fresh ours; calls "$program" export --source "$work/image.img" --separate "$work/ours/part.bin" --rows 1 "$work/hits.pos" >"$work/ours.one"
    fresh floor; calls "$floor" "$work/image.img" "$work/regions.txt" "$work/floor/part" >"$work/floor.all"
    fresh floor; calls "$floor" "$work/image.img" "$work/one.txt" "$work/floor/part" >"$work/floor.one"
    echo "system calls per region (strace -c -f):"
    echo "  program: $(per_region "$work/ours.all" "$work/ours.one")"
    echo "  floor:   $(per_region "$work/floor.all" "$work/floor.one")"
fi
