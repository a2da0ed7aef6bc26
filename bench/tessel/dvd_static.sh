#!/usr/bin/env bash
# Compares the tessel DVD path (static picture + one MP3) with the ffmpeg anchor command.
# Usage: bench/tessel/dvd_static.sh [RELEASE_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
source "$root/bench/ffmpeg-anchor.sh"
work=$(mktemp -d /tmp/tessel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
anchor_inputs "$work"
# The picture the library would be handed: the same photo at the DVD size, as 24-bit BGR.
ffmpeg -v error -y -i "${ANCHOR_PHOTOS[0]}" -vf scale=720:576 -f rawvideo -pix_fmt bgr24 "$work/pic.bgr"
ffmpeg -v error -y -i "${ANCHOR_PHOTOS[0]}" -vf scale=720:576 "$work/pic720.png"

t0=$(date +%s.%N)
anchor_static "$work" "$work/anchor.mpg"
t1=$(date +%s.%N)
"$build/bench/tessel/tessel_dvd_bench" "$work/pic.bgr" "$ANCHOR_SONG" "$work/tessel.mpg" 950
t2=$(date +%s.%N)
# The same command on a picture already at the DVD size: mostly the encoder's own cost.
ffmpeg -v error -y -loop 1 -i "$work/pic720.png" -i "$ANCHOR_SONG" -frames:v 950 -target pal-dvd -aspect 4:3 \
  "$work/anchor720.mpg"
t3=$(date +%s.%N)
anchor=$(echo "$t1 - $t0" | bc)
ours=$(echo "$t2 - $t1" | bc)
small=$(echo "$t3 - $t2" | bc)
echo "ffmpeg anchor: $anchor s; tessel: $ours s; ratio $(echo "scale=3; $ours / $anchor" | bc)"
echo "ffmpeg on a 720x576 picture: $small s; ratio $(echo "scale=3; $ours / $small" | bc)"
if [ -x "$build/tools/disc-check/disc-check" ]; then
  "$build/tools/disc-check/disc-check" "$work/tessel.mpg" dvd && echo "tessel.mpg complies with the DVD rules"
fi
