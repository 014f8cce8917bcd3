#!/usr/bin/env bash
# `kestrand2file export --merged` of one region covering a whole block device (a loop
# device over an image in the work folder) beside `cat` and `dd bs=128K` copying the same
# device into a file, in one run: each round times the three one after the other, in an
# order that turns with the round, each after the device's buffers were dropped (blockdev
# --flushbufs) and into a new file. Prints the median of the rounds and each one's ratio
# to cat, first on a quiet machine, then with a fixed load beside it: `make -j2` of the
# project, built over and over in a folder of its own. No --hash-log: the bytes need not
# pass through the program.
#
#   bash bench/device_copy.sh BUILD_DIR [ROUNDS] [MIB]
#
# Needs root (losetup) and blockdev; ROUNDS defaults to 5, MIB (the device's size) to 512.
# Target: the export at least as fast as cat in both.
set -euo pipefail

build=$(cd "${1:?usage: bash bench/device_copy.sh BUILD_DIR [ROUNDS] [MIB]}" && pwd)
rounds=${2:-5}
mib=${3:-512}
program=$build/kestrand2file
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$program" ] || { echo "device_copy: no program at $program; build it first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "device_copy: a loop device needs root" >&2; exit 2; }
for tool in losetup blockdev dd cat cmake make; do
    command -v "$tool" >/dev/null || { echo "device_copy: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-device.XXXXXX")
device=""
load_pid=""
cleanup() {
    if [ -n "$load_pid" ]; then kill -- "-$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true; fi
    if [ -n "$device" ]; then losetup -d "$device" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Bytes that no file system would make sparse or compress.
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/disk.img"
device=$(losetup -f --show -r "$work/disk.img")
sectors=$((mib * 2048))
printf 'WinHex Pos v2.1\r\n1\t0\t0\t0\t%s\tk\t\r\n' "$sectors" >"$work/rows.pxt"

now_ns() { date +%s%N; }

# copy_with TOOL OUT: one copy of the whole device into OUT.
copy_with() {
    case "$1" in
        export) "$program" export --source "$device" --merged "$2" "$work/rows.pxt" 2>/dev/null ;;
        cat) cat "$device" >"$2" ;;
        dd) dd if="$device" of="$2" bs=128K status=none ;;
    esac
}

tools=(export cat dd)

# measure LABEL: ROUNDS rounds of the three; prints the medians.
measure() {
    local label=$1 round tool k start end
    declare -A times=()
    for ((round = 0; round < rounds; round++)); do
        for ((k = 0; k < ${#tools[@]}; k++)); do
            tool=${tools[$(((k + round) % ${#tools[@]}))]}
            rm -f "$work/out.bin"
            sync
            blockdev --flushbufs "$device"
            start=$(now_ns)
            copy_with "$tool" "$work/out.bin"
            end=$(now_ns)
            times[$tool]+="$(((end - start) / 1000)) "
            if [ "$round" -eq 0 ]; then
                cmp -s "$work/out.bin" "$work/disk.img" || { echo "device_copy: $tool copied other bytes" >&2; exit 1; }
            fi
        done
    done
    rm -f "$work/out.bin"
    declare -A median=()
    for tool in "${tools[@]}"; do
        median[$tool]=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    done
    echo "$label (median of $rounds alternated rounds, $mib MiB):"
    for tool in "${tools[@]}"; do
        awk -v name="$tool" -v us="${median[$tool]}" -v cat="${median[cat]}" -v mib="$mib" \
            'BEGIN { printf "  %-8s %7.3f s  %7.0f MiB/s  %.2f x cat\n", name, us / 1e6, mib / (us / 1e6), cat / us }'
    done
}

echo "device copy, $(uname -sr), $(nproc) CPUs, device $device"
measure "quiet"

# The fixed load: the project built with make -j2 again and again, in its own folder and
# process group, ended with the measurement.
cmake -S "$source_dir" -B "$work/load" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
setsid bash -c 'while :; do make -C "$1" -j2 clean >/dev/null 2>&1; make -C "$1" -j2 >/dev/null 2>&1; done' _ "$work/load" &
load_pid=$!
sleep 5  # the compilers are running
measure "with make -j2 beside it"
