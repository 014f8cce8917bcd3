#!/usr/bin/env bash
# `kestrand2file list`, `pos` and `domain` of a position file, and `list` of a PXT file,
# side by side with the plain streaming C parser of the same input (stream_reference.c)
# and, when given, the program before (BASELINE_PROGRAM), all in one run on one input of
# HITS hits (10,000,000 unless given). Each output is checked to be the reference's bytes;
# times are the best of three runs writing to /dev/null, peak resident memory from
# /usr/bin/time.
#
#   bash bench/stream_compare.sh BUILD_DIR [BASELINE_PROGRAM|-] [HITS]
#
# Targets: each within 1.3 x the C parser's time, under 64 MiB peak.
set -euo pipefail

build=$(cd "${1:?usage: bash bench/stream_compare.sh BUILD_DIR [BASELINE_PROGRAM|-] [HITS]}" && pwd)
baseline=${2:--}
hits=${3:-10000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-stream.XXXXXX")
trap 'rm -rf "$work"' EXIT
program="$build/kestrand2file"

gcc -O2 -o "$work/reference" "$here/stream_reference.c"
python3 "$here/make_positions.py" "$hits" "$work/hits.pos"
"$work/reference" list "$work/hits.pos" >"$work/hits.pxt"

# run NAME COMMAND...: best wall time of three and the largest peak resident size.
run() {
    local name=$1 best="" most=0 seconds kib
    shift
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>/dev/null
        read -r seconds kib <"$work/time"
        best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
        most=$(( kib > most ? kib : most ))
    done
    eval "${name}_s=$best; ${name}_mib=$(awk -v k="$most" 'BEGIN { printf "%.1f", k / 1024 }')"
}

printf '%d hits, position file %d MB, PXT %d MB\n' "$hits" $(( $(stat -c %s "$work/hits.pos") / 1000000 )) \
    $(( $(stat -c %s "$work/hits.pxt") / 1000000 ))
status=0
for mode in list pos domain pxt-list; do
    input=$work/hits.pos command=$mode
    [ "$mode" = pxt-list ] && input=$work/hits.pxt command=list
    # Compared as they are written: a gigabyte of each need not be kept.
    cmp -s <("$program" "$command" "$input" 2>/dev/null) <("$work/reference" "$mode" "$input") ||
        { echo "stream_compare: $mode differs from the C parser" >&2; exit 1; }
    run ours "$program" "$command" "$input"
    run c "$work/reference" "$mode" "$input"
    ratio=$(awk -v a="$ours_s" -v b="$c_s" 'BEGIN { printf "%.2f", a / b }')
    line=$(printf '%-9s ours %6.2f s %6s MiB | C parser %6.2f s %6s MiB | %5s x' "$mode" "$ours_s" "$ours_mib" "$c_s" "$c_mib" "$ratio")
    if [ "$baseline" != - ]; then
        run base "$baseline" "$command" "$input"
        line+=$(printf ' | before %6.2f s %7s MiB' "$base_s" "$base_mib")
    fi
    verdict=ok
    awk -v r="$ratio" -v m="$ours_mib" 'BEGIN { exit !(r <= 1.3 && m < 64) }' || { verdict="OVER TARGET"; status=1; }
    echo "$line  $verdict"
done
exit $status
