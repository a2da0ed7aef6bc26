#!/usr/bin/env bash
# Picture import benchmark (release build): `albrava album import-pictures` of the mate-backgrounds photos
# and the 6028x3391 lomiri photo, against `djpeg | cjpeg -quality 90` on the same files in the same run.
# Usage: bench/import.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
albrava=$build/app/albrava
[[ -x $albrava ]] || { echo "no $albrava; build the release preset first" >&2; exit 1; }

mapfile -t photos < <(dpkg -L mate-backgrounds | grep -i '\.jpg$'; dpkg -L lomiri-wallpapers-20.04 | grep 'Kleiber.*\.jpg$')
work=$(mktemp -d /tmp/albrava-import-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ALBRAVA_HOME=$work/data

now() { date +%s.%N; }
best() { sort -g | head -1; }

albrava_once() {
  "$albrava" album delete bench --yes >/dev/null 2>&1 || true
  "$albrava" album create bench >/dev/null
  local t0; t0=$(now)
  "$albrava" album import-pictures bench "${photos[@]}" >/dev/null
  echo "$(now) - $t0" | bc -l
}

anchor_once() {
  rm -rf "$work/anchor"; mkdir -p "$work/anchor"
  local t0 i=0; t0=$(now)
  for f in "${photos[@]}"; do
    djpeg "$f" | cjpeg -quality 90 >"$work/anchor/P$i.jpg"
    i=$((i + 1))
  done
  echo "$(now) - $t0" | bc -l
}

# Interleaved, so that both see the same machine load; the best of each is compared.
a=() ; d=()
for ((r = 0; r < runs; r++)); do
  a+=("$(albrava_once)")
  d+=("$(anchor_once)")
done
ta=$(printf '%s\n' "${a[@]}" | best)
td=$(printf '%s\n' "${d[@]}" | best)
pixels=$(for f in "${photos[@]}"; do identify -format '%w*%h\n' "$f" 2>/dev/null || true; done | paste -sd+ | bc)
printf 'photos           %d (%s Mpixel)\n' "${#photos[@]}" "$(echo "scale=1; ${pixels:-0} / 1000000" | bc)"
printf 'albrava import   %.3f s (best of %d)\n' "$ta" "$runs"
printf 'djpeg|cjpeg -q90 %.3f s (best of %d)\n' "$td" "$runs"
printf 'ratio            %.2f (goal <= 1.3)\n' "$(echo "$ta / $td" | bc -l)"
