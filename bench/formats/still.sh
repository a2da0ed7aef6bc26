#!/usr/bin/env bash
# SGI, Sun raster, PNM, XPM and Bayer: seconds to read and write a 3000 × 2000 24-bit picture with the
# library (best of three) beside ImageMagick's convert of the same file in the same run.
# Usage: bench/formats/still.sh [BUILD_DIR]   (default build/release, else build/asan)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
[ -x "$build/bench/formats/still_bench" ] || build=build/asan
bench=$build/bench/formats/still_bench
[ -x "$bench" ] || { echo "build the still_bench target first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ASAN_OPTIONS=detect_leaks=0
# A photograph-like picture: smooth areas, edges and noise.
convert -size 3000x2000 plasma:fractal -seed 7 -blur 0x1 -depth 8 "$tmp/source.ppm"
best() {  # best of three wall-clock seconds of a command
  local b=999 t
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -n1)
    b=$(echo "if ($t < $b) $t else $b" | bc)
  done
  echo "$b"
}
printf '%-16s %9s %9s %9s %9s\n' format "our read" "IM read" "our write" "IM write"
row() {  # label extension option convert-options
  local label=$1 ext=$2 option=$3 opts=$4 ours=$tmp/ours.$ext theirs=$tmp/theirs.$ext
  local ow ir or iw
  ow=$("$bench" write "$tmp/source.ppm" "$ours" "$option")
  # shellcheck disable=SC2086
  iw=$(best convert "$tmp/source.ppm" $opts "$theirs")
  or=$("$bench" read "$ours")
  ir=$(best convert "$ours" ppm:/dev/null)
  printf '%-16s %9s %9s %9s %9s\n' "$label" "$or" "$ir" "$ow" "$iw"
}
row "SGI RLE" sgi 1 "-compress RLE"
row "SGI verbatim" sgi 0 "-compress None"
row "RAS RLE" ras 1 "-compress RLE"
row "RAS plain" ras 0 ""
row "PNM binary" ppm 1 ""
row "PNM ASCII" ppm 0 "-compress None"
# XPM holds one table entry per colour: a picture of 256 colours, as such files are.
convert "$tmp/source.ppm" -colors 256 "$tmp/source256.ppm"
mv "$tmp/source256.ppm" "$tmp/source.ppm"
row "XPM 256 colours" xpm 0 ""
# Bayer files are read only (ImageMagick reads them as raw grey bytes).
head -c $((1504 * 1128)) /dev/urandom >"$tmp/raw.bay"
head -c 1024 /dev/zero >>"$tmp/raw.bay"
printf 'ML\000BAY 2\001' | dd of="$tmp/raw.bay" bs=1 seek=$((1504 * 1128)) conv=notrunc status=none
printf '%-16s %9s %9s\n' "Bayer 1504x1128" "$("$bench" read "$tmp/raw.bay")" \
  "$(best convert -size 1504x1128 -depth 8 gray:"$tmp/raw.bay" ppm:/dev/null)"
