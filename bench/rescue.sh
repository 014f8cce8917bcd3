#!/usr/bin/env bash
# The export from a failing disk beside GNU ddrescue on the same regions, pattern by
# pattern. Needs root (or /dev/fuse), the failing_disk test tool of the build, ddrescue,
# ddrescuelog and perl.
#
#   bash bench/rescue.sh BUILD_DIR [WORK_DIR] [PATTERN...]
#
# Five marked regions of 64 MiB with 1 MiB between them, served with direct I/O so every
# read reaches the failing disk as asked, mounted afresh for each run (flaky sectors and
# outages start over). The patterns:
#   one-area    one 1 MiB bad area in the third region, 5 ms per failed read
#   scattered   2,000 bad sectors scattered over the regions, 5 ms per failed read
#   slow        the third region slow (2 ms per read), no bad sector
#   flaky       200 scattered sectors that fail twice and then read; --retries 1 beside -r1
#   outages     the one-area disk dropping out for 1 s every 2 s
#   quick       the one-area pattern with --quick beside ddrescue -n -N
# For each: failed reads, all reads, time and sectors left bad for both, then the checks:
# failed reads at most 1.1 x (bad sectors + bad areas) (one-area, scattered); at most 3
# per outage beyond those of one-area; never more failed reads than ddrescue; on scattered at most a fifth of its
# reads and 0.7 x its time; no sector left bad that ddrescue rescued; no byte different
# from ddrescue's image where both read. On scattered the failed reads and the fifth of the
# reads cannot both hold (bench_rescue_split counts why); the passes keep the failed reads.
# On outages ddrescue's reads during each outage fall on the bad area, which fails anyway,
# while the export reads again what failed meanwhile: two failed reads more per outage.
set -euo pipefail

build=${1:?usage: bash bench/rescue.sh BUILD_DIR [WORK_DIR] [PATTERN...]}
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
shift $(($# < 2 ? $# : 2))
patterns=("$@")
[ ${#patterns[@]} -gt 0 ] || patterns=(one-area scattered slow flaky outages quick)
one_area_failed=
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
[ -f "$work/image.img" ] && [ "$(stat -c %s "$work/image.img")" -eq $((sectors * 512)) ] ||
    head -c $((sectors * 512)) /dev/urandom >"$work/image.img"
{
    printf 'WinHex Pos v2.1\r\n'
    for k in 0 1 2 3 4; do
        printf '%d\t0\t%d\t%d\t%d\tk\t\r\n' $((k + 1)) $((starts[k] * 512)) "${starts[k]}" "$region"
    done
} >"$work/rows.pxt"
"$program" domain --output "$work/domain.map" "$work/rows.pxt" 2>/dev/null
# Sectors spread over the regions, the same every run: COUNT SEED.
scatter() {
    awk -v count="$1" -v seed="$2" -v region="$region" -v gap="$gap" 'BEGIN {
        srand(seed)
        while (n < count) {
            s = int(rand() * 5 * region); s += int(s / region) * gap
            if (!(s in chosen)) { chosen[s] = 1; n++ }
        }
        for (s in chosen) print s
    }' | sort -n
}
scatter 2000 1 >"$work/scattered.list"
scatter 200 2 | paste -sd, >"$work/flaky.list"
area_first=$((starts[2] + region / 2))
area="$area_first-$((area_first + 2047))"

now_ns() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
mount_disk() {  # LOG ARGS...
    local log=$1
    shift
    rm -f "$log"
    "$tool" --direct-io --read-log "$log" "$@" "$work/image.img" "$work/mnt"
}
unmount_disk() { fusermount3 -u "$work/mnt"; }
reads() { wc -l <"$1"; }
failed() { grep -c ' EIO$' "$1" || true; }
bad_list() { ddrescuelog -b 512 -l- "$1" 2>/dev/null || true; }
areas() { awk 'NR == 1 || $1 != last + 1 { n++ } { last = $1 } END { print n + 0 }'; }
# Sectors of the regions that differ between our merged output and ddrescue's image,
# among those ddrescue's map marks rescued.
differing() {  # OURS THEIRS THEIR_MAP
    ddrescuelog -b 512 -l+ "$3" | perl -e '
        my ($ours, $theirs, $region, $gap) = @ARGV;
        open(my $a, "<:raw", $ours) or die; open(my $b, "<:raw", $theirs) or die;
        my $differ = 0;
        while (my $s = <STDIN>) {
            chomp $s;
            my $k = int($s / ($region + $gap)); my $inside = $s - $k * ($region + $gap);
            next if $inside >= $region;
            my ($x, $y);
            seek($a, ($k * $region + $inside) * 512, 0); read($a, $x, 512);
            seek($b, $s * 512, 0); read($b, $y, 512);
            $differ++ if $x ne $y;
        }
        print "$differ\n";' "$1" "$2" "$region" "$gap"
}

verdicts=0
check() {  # TEXT CONDITION
    if eval "$2"; then echo "    ok    $1"; else echo "    FAIL  $1"; verdicts=1; fi
}

run_pattern() {  # NAME OUR_OPTIONS DDRESCUE_OPTIONS FAILING_DISK_ARGS...
    local name=$1 ours_options=$2 dd_options=$3
    shift 3
    local out=$work/$name
    rm -f "$out".k2f.bin "$out".k2f.map "$out".dd.img "$out".dd.map

    mount_disk "$out.k2f.log" "$@"
    local start end
    start=$(now_ns)
    # shellcheck disable=SC2086
    "$program" export --source "$work/mnt/disk" --merged "$out.k2f.bin" --mapfile "$out.k2f.map" $ours_options \
        "$work/rows.pxt" 2>"$out.k2f.err" || [ $? -eq 1 ] || { cat "$out.k2f.err" >&2; exit 1; }
    end=$(now_ns)
    unmount_disk
    local k2f_s
    k2f_s=$(seconds "$start" "$end")

    mount_disk "$out.dd.log" "$@"
    start=$(now_ns)
    # shellcheck disable=SC2086
    ddrescue -d -b 512 -q $dd_options -m "$work/domain.map" "$work/mnt/disk" "$out.dd.img" "$out.dd.map"
    end=$(now_ns)
    unmount_disk
    local dd_s
    dd_s=$(seconds "$start" "$end")

    local k2f_reads k2f_failed dd_reads dd_failed k2f_bad dd_bad k2f_areas left_bad differ
    k2f_reads=$(reads "$out.k2f.log"); k2f_failed=$(failed "$out.k2f.log")
    dd_reads=$(reads "$out.dd.log"); dd_failed=$(failed "$out.dd.log")
    bad_list "$out.k2f.map" >"$out.k2f.bad"
    bad_list "$out.dd.map" >"$out.dd.bad"
    k2f_bad=$(wc -l <"$out.k2f.bad"); dd_bad=$(wc -l <"$out.dd.bad")
    k2f_areas=$(areas <"$out.k2f.bad")
    left_bad=$(comm -23 <(sort "$out.k2f.bad") <(sort "$out.dd.bad") | wc -l)
    differ=$(differing "$out.k2f.bin" "$out.dd.img" "$out.dd.map")

    echo "$name:"
    printf '    %-10s %8s %13s %9s %12s\n' "" "failed" "reads" "time" "bad sectors"
    printf '    %-10s %8d %13d %8ss %12d\n' "export" "$k2f_failed" "$k2f_reads" "$k2f_s" "$k2f_bad"
    printf '    %-10s %8d %13d %8ss %12d\n' "ddrescue" "$dd_failed" "$dd_reads" "$dd_s" "$dd_bad"
    [ "$name" != one-area ] || one_area_failed=$k2f_failed
    case $name in
        one-area | scattered)
            check "failed reads <= 1.1 x (bad sectors + bad areas) = $(((k2f_bad + k2f_areas) * 11 / 10))" \
                "[ $((k2f_failed * 10)) -le $(((k2f_bad + k2f_areas) * 11)) ]" ;;
        outages)
            # Outages begin 1 s after the first read, one every 2 s.
            local outages
            outages=$(awk -v t="$k2f_s" 'BEGIN { print (t > 1) ? int((t - 1) / 2) + 1 : 0 }')
            if [ -n "${one_area_failed:-}" ]; then
                check "failed reads beyond one-area's <= 3 per outage ($outages outages)" \
                    "[ $((k2f_failed - one_area_failed)) -le $((3 * outages)) ]"
            fi ;;
    esac
    check "failed reads <= ddrescue's ($dd_failed)" "[ $k2f_failed -le $dd_failed ]"
    if [ "$name" = scattered ]; then
        check "reads <= 1/5 of ddrescue's ($((dd_reads / 5)))" "[ $((k2f_reads * 5)) -le $dd_reads ]"
        check "time <= 0.7 x ddrescue's" "awk -v a=$k2f_s -v b=$dd_s 'BEGIN { exit !(a <= 0.7 * b) }'"
    fi
    # The export's own count, from its closing message, beside the disk's log: a copy inside
    # the system is one read of the export's, which the disk may see as many (and a failed
    # one as more than one failure), so the two agree only where the export reads itself.
    local own
    own=$(sed -n 's/^\(kestrand2file: \)\{0,1\}读取源 \([0-9]*\) 次，其中 \([0-9]*\) 次失败.*/\2 \3/p' "$out.k2f.err")
    [ -z "$own" ] || echo "    the export's own count: ${own% *} reads, ${own#* } failed"
    check "no sector left bad that ddrescue rescued ($left_bad)" "[ $left_bad -eq 0 ]"
    check "no byte different from ddrescue's image where it read ($differ sectors)" "[ $differ -eq 0 ]"
}

for pattern in "${patterns[@]}"; do
    case $pattern in
        one-area) run_pattern one-area "" "" --bad "$area" --delay-us 5000 ;;
        scattered) run_pattern scattered "" "" --bad-file "$work/scattered.list" --delay-us 5000 ;;
        slow) run_pattern slow "" "" --slow "${starts[2]}-$((starts[2] + region - 1))" --slow-us 2000 ;;
        flaky) run_pattern flaky "--retries 1" "-r1" --flaky "$(cat "$work/flaky.list")" --flaky-times 2 --delay-us 5000 ;;
        outages) run_pattern outages "" "" --bad "$area" --outage-ms 1000 --outage-period-ms 2000 --delay-us 5000 ;;
        quick) run_pattern quick "--quick" "-n -N" --bad "$area" --delay-us 5000 ;;
        *) echo "bench: no pattern $pattern" >&2; exit 2 ;;
    esac
done
exit $verdicts
