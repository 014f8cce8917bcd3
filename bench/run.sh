#!/usr/bin/env bash
# Prints the speed and memory figures of the core on this machine. Builds nothing: give
# it the build directory that holds kestrand2file (and the bench/ programs).
#
#   bash bench/run.sh BUILD_DIR [WORK_DIR]
#
# WORK_DIR (default: a fresh folder under $TMPDIR or /tmp, removed afterwards) needs about
# 2.2 GiB free; the image and the outputs share its file system, as a user's would.
#
# The list control's figures for millions of rows come from BUILD_DIR/bench/bench_listview;
# `list` beside the program before the compact list and beside a Python script from
# bash bench/list_compare.sh BUILD_DIR [BASELINE_PROGRAM]; the separate export beside a C
# loop of open, copy_file_range and close from bash bench/separate_compare.sh BUILD_DIR,
# which section 3 runs too; a whole block device beside cat and dd bs=128K, quiet and beside
# make -j2, from bash bench/device_copy.sh BUILD_DIR, which section 6 runs as root; sizing by
# structure beside pread from bench_structure_sizing (section 7); the window's answer while a read
# hangs from bench_host_hanging_read (section 8).
set -euo pipefail

build=${1:?usage: bash bench/run.sh BUILD_DIR [WORK_DIR]}
build=$(cd "$build" && pwd)
program=$build/kestrand2file
[ -x "$program" ] || { echo "bench: no program at $program; build it first" >&2; exit 2; }
for tool in perl dd /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 2; }
done
if [ -n "${2:-}" ]; then
    work=$2
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# make_positions FILE COUNT STEP: a WinHex position file (fixed layout, 37-byte records,
# keyword "abc") with COUNT hits STEP bytes apart from offset 0.
make_positions() {
    perl -e '
        my ($count, $step) = @ARGV;
        binmode STDOUT;
        print "WinHex Pos v2.1\0", pack("VV", 0, $count);
        for my $k (0 .. $count - 1) {
            my $offset = $k * $step;
            print pack("vv", 37, 0), substr(pack("Q<", $offset), 0, 6), "\0" x 10,
                  pack("Q<", 0), "\0" x 4, pack("v", 3), "abc";
        }' "$2" "$3" >"$1"
}

now_ns() { date +%s%N; }

# timed COMMAND...: runs it with stdout to /dev/null; sets seconds and peak_kib.
timed() {
    local start end
    start=$(now_ns)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" || {
        echo "bench: failed: $*" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    end=$(now_ns)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    peak_kib=$(tail -n 1 "$work/rss")
}

mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1048576 / s }'; }
better() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

echo "Kestrand2File core benchmarks ($(uname -sr), $(nproc) CPUs, work folder $work)"
echo

# --- 1. list of 250,000 hits ----------------------------------------------------------
make_positions "$work/hits250k.pos" 250000 4096
best=""
for _ in 1 2 3; do
    timed "$program" list "$work/hits250k.pos"
    best=$(better "$best" "$seconds")
    list_peak=$peak_kib
done
echo "list, 250,000 hits:          ${best} s, peak memory $(mib "$list_peak") MiB   (targets: < 0.5 s, < 250 MB)"
if [ -x "$build/bench/bench_core_load" ]; then
    echo "bench_core_load:"
    "$build/bench/bench_core_load" 250000 "$work" 2>&1 | sed 's/^/    /' || true
fi
echo

# --- code page conversion of a 20 MB GBK line, beside iconv itself --------------------------
if [ -x "$build/bench/bench_code_page" ]; then
    echo "bench_code_page:"
    "$build/bench/bench_code_page" 2>&1 | sed 's/^/    /' || true
    echo
fi

# --- 2. one 1 GiB region, merged, from a page-cached image, against dd bs=16M -------------
size=$((1 << 30))
head -c "$size" /dev/urandom >"$work/image.img"
make_positions "$work/gib.pos" 2 "$size"  # row 1 runs from byte 0 to the second hit at 1 GiB
cat "$work/image.img" >/dev/null          # into the page cache
best_dd=""
best_k2f=""
for _ in 1 2 3; do
    rm -f "$work/dd.out" "$work/k2f.out"
    sync
    timed dd if="$work/image.img" of="$work/dd.out" bs=16M status=none
    best_dd=$(better "$best_dd" "$seconds")
    rm -f "$work/dd.out"
    sync
    timed "$program" export --source "$work/image.img" --merged "$work/k2f.out" --rows 1 "$work/gib.pos"
    best_k2f=$(better "$best_k2f" "$seconds")
    merged_peak=$peak_kib
done
cmp -s "$work/image.img" "$work/k2f.out" || { echo "bench: the exported region differs from the image" >&2; exit 1; }
rm -f "$work/k2f.out"
dd_rate=$(rate "$size" "$best_dd")
k2f_rate=$(rate "$size" "$best_k2f")
echo "merged export, 1 GiB region: ${best_k2f} s = ${k2f_rate} MiB/s;  dd bs=16M: ${best_dd} s = ${dd_rate} MiB/s"
echo "                             ratio $(awk -v a="$k2f_rate" -v b="$dd_rate" 'BEGIN { printf "%.2f", a / b }') x dd   (target: >= 0.9 x)"

# The read and write path (an output that is not a regular file): the same bytes to /dev/null.
best_dd=""
best_k2f=""
for _ in 1 2 3; do
    timed dd if="$work/image.img" of=/dev/null bs=16M status=none
    best_dd=$(better "$best_dd" "$seconds")
    timed "$program" export --source "$work/image.img" --merged /dev/null --rows 1 "$work/gib.pos"
    best_k2f=$(better "$best_k2f" "$seconds")
    buffered_peak=$peak_kib
done
echo "  read/write path to /dev/null: $(rate "$size" "$best_k2f") MiB/s;  dd bs=16M: $(rate "$size" "$best_dd") MiB/s"
echo

# --- 3. 10,000 regions of 8 sectors, --separate ------------------------------------------
make_positions "$work/small.pos" 10001 4096
head -c $((10001 * 4096)) /dev/urandom >"$work/small.img"
mkdir -p "$work/separate"
timed "$program" export --source "$work/small.img" --separate "$work/separate/part.bin" --rows 1-10000 "$work/small.pos"
separate_seconds=$seconds
separate_peak=$peak_kib
written=$(find "$work/separate" -type f | wc -l)
cmp -s <(head -c 4096 "$work/small.img") "$work/separate/part_0.bin" || { echo "bench: part_0.bin differs" >&2; exit 1; }
rm -rf "$work/separate"
echo "separate export, 10,000 x 8 sectors: ${separate_seconds} s, ${written} files   (target: < 3 s)"
if [ -x "$build/bench/separate_floor" ] && command -v python3 >/dev/null; then
    TMPDIR=$work bash "$(dirname "$0")/separate_compare.sh" "$build" 5 | sed 's/^/    /' ||
        echo "bench: the comparison with the C loop failed" >&2
fi
echo

# --- 4. memory during exports, beside the list alone --------------------------------------
timed "$program" list "$work/gib.pos"
small_list_peak=$peak_kib
timed "$program" list "$work/small.pos"
separate_list_peak=$peak_kib
echo "peak memory (target: within one 16 MiB chunk beyond the list):"
echo "  1 GiB merged, in-kernel copy:   $(mib "$merged_peak") MiB   (list alone: $(mib "$small_list_peak") MiB)"
echo "  1 GiB merged, read/write path:  $(mib "$buffered_peak") MiB   (list alone: $(mib "$small_list_peak") MiB)"
echo "  10,000 regions separate:        $(mib "$separate_peak") MiB   (list alone: $(mib "$separate_list_peak") MiB)"

rm -f "$work/image.img" "$work/small.img"

# --- 5. a failing disk, beside ddrescue (root or /dev/fuse, ddrescue, the test tool) -------
if [ -x "$build/tests/tools/failing_disk" ] && [ -w /dev/fuse ] && command -v ddrescue >/dev/null; then
    echo
    bash "$(dirname "$0")/rescue.sh" "$build" 2>&1 | grep -v '^已导入' || echo "bench: the failing-disk benchmark failed" >&2
fi

# --- 6. a whole block device into a file, beside cat and dd bs=128K, quiet and loaded (root) --
if [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null && command -v blockdev >/dev/null; then
    echo
    TMPDIR=$work bash "$(dirname "$0")/device_copy.sh" "$build" 5 512 || echo "bench: the device copy benchmark failed" >&2
fi

# --- 7. sizing by the files' structure, beside pread of the same ranges --------------------
if [ -x "$build/bench/bench_structure_sizing" ]; then
    echo
    "$build/bench/bench_structure_sizing" 100000 "$work" || true
fi

# --- 8. the window's answer while a read hangs (the failing disk; needs FUSE) ---------------
if [ -x "$build/bench/bench_host_hanging_read" ]; then
    echo
    for command in load export; do
        "$build/bench/bench_host_hanging_read" 3000 "$command" 2>/dev/null ||
            echo "bench: the window missed the 100 ms target while a read of the $command hung" >&2
    done
fi
