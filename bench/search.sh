#!/usr/bin/env bash
# The search beside cat, ripgrep and grep on one image, warm (in the page cache) and cold
# (loop-attached, its cache dropped before each run). Builds nothing.
#
#   bash bench/search.sh BUILD_DIR [WORK_DIR] [GIB]
#
# The image (GIB GiB, default 4) repeats a 256 MiB unit of random bytes, text and zeros
# with the terms planted in it. WORK_DIR needs GIB GiB free; the cold runs need root
# (losetup) and are left out without it.
set -euo pipefail

build=${1:?usage: bash bench/search.sh BUILD_DIR [WORK_DIR] [GIB]}
build=$(cd "$build" && pwd)
program=$build/kestrand2file
gib=${3:-4}
[ -x "$program" ] || { echo "bench: no program at $program; build it first" >&2; exit 2; }
for tool in rg grep dd perl; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed (ripgrep: apt-get install ripgrep)" >&2; exit 2; }
done
keep=${2:-}
if [ -n "$keep" ]; then
    work=$keep
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-search.XXXXXX")
fi
loop=
cleanup() {
    [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
    [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

image=$work/search.img
# Terms: 8 of the kind a user looks for, and 64 (those and 56 more).
printf '%s\n' Kestrand 'PDF-1.' JFIF password 'BEGIN RSA' 'From:' 'Subject:' invoice >"$work/terms8.txt"
{
    cat "$work/terms8.txt"
    for k in $(seq 1 56); do printf 'record%02dx\n' "$k"; done
} >"$work/terms64.txt"

if [ ! -s "$image" ] || [ "$(stat -c %s "$image")" -ne $((gib << 30)) ]; then
    unit=$work/unit.bin
    # Text: 4 MiB of the system's licences and copyright files, over and over.
    set +o pipefail
    cat /usr/share/common-licenses/* /usr/share/doc/*/copyright 2>/dev/null | head -c $((4 << 20)) >"$work/text.bin"
    {
        head -c $((96 << 20)) /dev/urandom
        for _ in $(seq 1 24); do cat "$work/text.bin"; done | head -c $((96 << 20))
        head -c $((64 << 20)) /dev/zero
    } >"$unit"
    set -o pipefail
    # Plant each term a few times at random places.
    perl -e '
        my ($file, @terms) = @ARGV;
        open(my $f, "+<", $file) or die;
        binmode $f;
        srand(19);
        for my $t (@terms) { for (1 .. 4) { seek($f, int(rand(256 << 20) - 64), 0); print $f $t; } }
    ' "$unit" $(cat "$work/terms8.txt" | tr ' ' '_')
    : >"$image"
    for _ in $(seq 1 $((gib * 4))); do cat "$unit" >>"$image"; done
    rm -f "$unit"
fi
size=$(stat -c %s "$image")

seconds() { # COMMAND...: prints the wall time of one run
    local start end
    start=$(date +%s.%N)
    # Into a file, not /dev/null: GNU grep stops at its first match when its output goes nowhere.
    "$@" >"$work/out.txt" 2>/dev/null || true
    end=$(date +%s.%N)
    perl -e 'printf "%.3f", $ARGV[1] - $ARGV[0]' "$start" "$end"
}
to_null() { cat "$1" >/dev/null; }
rate() { perl -e 'printf "%7.0f MiB/s", $ARGV[0] / 1048576 / $ARGV[1]' "$size" "$1"; }
best() { # COMMAND...: the best of three warm runs
    local best=999999 t
    for _ in 1 2 3; do
        t=$(seconds "$@")
        best=$(perl -e 'print $ARGV[0] < $ARGV[1] ? $ARGV[0] : $ARGV[1]' "$t" "$best")
    done
    echo "$best"
}
line() { printf '  %-48s %7.3f s  %s\n' "$1" "$2" "$(rate "$2")"; }

echo "search bench: $(perl -e 'printf "%.1f", $ARGV[0] / 1073741824' "$size") GiB image, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
echo "hits: rg $(rg -obUaiF -f "$work/terms8.txt" "$image" | wc -l)," \
     "kestrand2file $("$program" search --source "$image" --terms "$work/terms8.txt" 2>/dev/null | tail -n +2 | wc -l)"
cat "$image" >/dev/null

echo "warm (page cache), best of three rounds, each round every command in turn:"
# In turn, not each three times in a row: a busy machine's changing load falls on all alike.
names=("cat > /dev/null" "rg -obUaiF -f terms8.txt" "grep -obUaF -f terms8.txt" "search, 8 terms folded"
       "search, 8 terms + UTF-16LE (16 patterns)" "search, 64 terms folded" "search, 8 terms at offset mod 512 = 0")
run_warm() { # INDEX
    case $1 in
        0) seconds to_null "$image" ;;
        1) seconds rg -obUaiF -f "$work/terms8.txt" "$image" ;;
        2) seconds grep -obUaF -f "$work/terms8.txt" "$image" ;;
        3) seconds "$program" search --source "$image" --terms "$work/terms8.txt" ;;
        4) seconds "$program" search --source "$image" --terms "$work/terms8.txt" --utf16 ;;
        5) seconds "$program" search --source "$image" --terms "$work/terms64.txt" ;;
        6) seconds "$program" search --source "$image" --terms "$work/terms8.txt" --align 512 ;;
    esac
}
declare -a warm
for _ in 1 2 3; do
    for i in "${!names[@]}"; do
        t=$(run_warm "$i")
        warm[$i]=$(perl -e 'print $ARGV[0] < $ARGV[1] ? $ARGV[0] : $ARGV[1]' "$t" "${warm[$i]:-999999}")
    done
done
for i in "${!names[@]}"; do line "${names[$i]}" "${warm[$i]}"; done
echo "  load average after the warm runs: $(cut -d' ' -f1-3 /proc/loadavg)"
cat_warm=${warm[0]} rg_warm=${warm[1]} k8=${warm[3]} k16=${warm[4]} k64=${warm[5]} kalign=${warm[6]}
ratio() { perl -e 'printf "%.2f", $ARGV[0] / $ARGV[1]' "$1" "$2"; }
echo "  targets: 8 terms vs rg $(ratio "$rg_warm" "$k8") (>= 1); 16 patterns vs cat $(ratio "$cat_warm" "$k16") (>= 0.5);" \
     "64 vs 8 terms $(ratio "$k8" "$k64") (>= 0.5); aligned vs cat $(ratio "$cat_warm" "$kalign") (>= 0.9)"

if [ "$(id -u)" -ne 0 ]; then
    echo "cold: left out (losetup needs root)"
    exit 0
fi
loop=$(losetup -r -f --show "$image")
drop() { blockdev --flushbufs "$loop"; dd if="$image" iflag=nocache count=0 status=none; dd if="$loop" iflag=nocache count=0 status=none; }
cold() { drop; seconds "$@"; }
echo "cold ($loop, read-only, caches dropped before each run):"
cat_cold=$(cold to_null "$loop")
line "cat > /dev/null" "$cat_cold"
line "rg -obUaiF -f terms8.txt" "$(cold rg -obUaiF -f "$work/terms8.txt" "$loop")"
k_cold=$(cold "$program" search --source "$loop" --terms "$work/terms8.txt")
line "search, 8 terms folded" "$k_cold"
echo "  target: search vs cat cold $(ratio "$cat_cold" "$k_cold") (>= 0.95)"
