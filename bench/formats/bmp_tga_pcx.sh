#!/usr/bin/env bash
# BMP, TGA and PCX speed: a 3000x2000 24-bit photograph read and written by librok (still_bench, best of
# RUNS) beside ImageMagick's convert of the same picture in the same run (read: `convert FILE null:`;
# write: `convert PICTURE.mpc OUT` from ImageMagick's own memory-mapped form, whose reading costs next to
# nothing). Use a release build.
# Usage: bench/formats/bmp_tga_pcx.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
bench=$build/bench/formats/bmp_tga_pcx/still_bench
[[ -x $bench ]] || { echo "no $bench; build the release preset's still_bench first" >&2; exit 1; }
work=$(mktemp -d /tmp/rok-still-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

photo=$(dpkg -L mate-backgrounds 2>/dev/null | grep -i '\.jpg$' | head -1 || true)
if [[ -n $photo ]]; then
  convert "$photo" -resize '3000x2000!' -type TrueColor "$work/src.ppm"
else
  ffmpeg -v error -f lavfi -i testsrc2=s=3000x2000 -frames:v 1 "$work/src.ppm"
fi
convert "$work/src.ppm" "$work/src.mpc"

now() { date +%s.%N; }
# Best wall time of RUNS runs of a command.
best_of() {
  local t0 times=()
  for ((r = 0; r < runs; r++)); do
    t0=$(now)
    "$@" >/dev/null
    times+=("$(echo "$(now) - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | head -1
}

printf '%-10s %9s %9s %9s %9s %7s %7s\n' format rok-read im-read rok-write im-write r-ratio w-ratio
# name, ImageMagick options making the input, librok codec
for spec in "bmp||0" "tga|-compress None|0" "tga-rle|-compress RLE|1" "pcx||0"; do
  IFS='|' read -r name opts codec <<<"$spec"
  ext=${name%%-*}
  in=$work/in-$name.$ext
  # shellcheck disable=SC2086
  convert "$work/src.ppm" -type TrueColor $opts "$in"
  read -r _ rr _ rw < <("$bench" "$in" "$work/rok-$name.$ext" "$codec" "$runs")
  ir=$(best_of convert "$in" null:)
  # shellcheck disable=SC2086
  iw=$(best_of convert "$work/src.mpc" -type TrueColor $opts "$work/im-$name.$ext")
  awk -v n="$name" -v rr="$rr" -v ir="$ir" -v rw="$rw" -v iw="$iw" 'BEGIN {
    printf "%-10s %8.3fs %8.3fs %8.3fs %8.3fs %7.2f %7.2f\n", n, rr, ir, rw, iw, rr / ir, rw / iw }'
done
echo "goal: every ratio at most 1 (librok no slower than ImageMagick)"
