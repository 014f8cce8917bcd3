#!/usr/bin/env bash
# `kestrand2file list` side by side with the program before the compact list and with the
# simplest honest Python script (list_reference.py), on position files of 250,000 and
# 1,000,000 hits (and more when given); each output is checked to be the same bytes.
# Times are the best of three runs, peak memory from /usr/bin/time.
#
#   bash bench/list_compare.sh BUILD_DIR [BASELINE_PROGRAM] [HITS...]
#
# Targets: at 250,000 hits at least 3 x faster than the baseline; at 1,000,000 hits under
# 150 MB peak and at least 20 x faster than the Python script.
set -euo pipefail

build=$(cd "${1:?usage: bash bench/list_compare.sh BUILD_DIR [BASELINE_PROGRAM] [HITS...]}" && pwd)
baseline=${2:-/work/baseline/kestrand2file}
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(250000 1000000)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/k2f-list.XXXXXX")
trap 'rm -rf "$work"' EXIT

# run NAME COMMAND...: best wall time of three and the peak resident size of the last.
run() {
    local name=$1 best="" seconds
    shift
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/$name.out" 2>/dev/null
        seconds=$(cut -d' ' -f1 "$work/time")
        best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    eval "${name}_s=$best; ${name}_mib=$(awk '{ printf "%.0f", $2 / 1024 }' "$work/time")"
}

for hits in "${sizes[@]}"; do
    python3 "$here/make_positions.py" "$hits" "$work/hits.pos"
    run ours "$build/kestrand2file" list "$work/hits.pos"
    run base "$baseline" list "$work/hits.pos"
    run python python3 "$here/list_reference.py" "$work/hits.pos"
    cmp -s "$work/ours.out" "$work/base.out" || { echo "list_compare: outputs differ from the baseline" >&2; exit 1; }
    cmp -s "$work/ours.out" "$work/python.out" || { echo "list_compare: outputs differ from Python" >&2; exit 1; }
    printf '%9d hits: ours %6.2f s %5d MiB | before %6.2f s %5d MiB (%.1f x) | python %6.2f s %5d MiB (%.1f x)\n' \
        "$hits" "$ours_s" "$ours_mib" "$base_s" "$base_mib" "$(awk -v a="$base_s" -v b="$ours_s" 'BEGIN { print a / b }')" \
        "$python_s" "$python_mib" "$(awk -v a="$python_s" -v b="$ours_s" 'BEGIN { print a / b }')"
done
