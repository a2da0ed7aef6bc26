#!/usr/bin/env bash
# GIF decoding: every frame of a 200-frame 640 x 480 animation read by librok (gif_bench) beside
# `ffmpeg -i FILE -f null -` and ImageMagick's `convert FILE null:`, best of RUNS wall-clock seconds,
# ours and the peers alternating. Two animations: FFmpeg's (partial frames with transparency) and the
# same frames rewritten by librok (whole frames). Prints Markdown table rows.
# Usage: bench/formats/parts/gif.sh BUILD_DIR RUNS
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
bench=$build/bench/formats/gif_bench
[[ -x $bench ]] || { echo "no $bench; build the gif_bench target first" >&2; exit 1; }
work=$(mktemp -d /tmp/rok-gif-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 200 "$work/ffmpeg.gif"
"$bench" copy "$work/ffmpeg.gif" "$work/librok.gif" >/dev/null

now() { date +%s.%N; }
seconds() {  # wall-clock seconds of one run of a command
  local t0
  t0=$(now)
  "$@" >/dev/null 2>&1
  echo "$(now) - $t0" | bc -l
}
min() { if (($(echo "$1 < $2" | bc -l))); then echo "$1"; else echo "$2"; fi; }

for name in ffmpeg librok; do
  file=$work/$name.gif
  ours=999 ff=999 im=999
  for ((r = 0; r < runs; r++)); do
    ours=$(min "$ours" "$(seconds "$bench" decode "$file")")
    ff=$(min "$ff" "$(seconds ffmpeg -nostdin -v error -i "$file" -f null -)")
    im=$(min "$im" "$(seconds convert "$file" null:)")
  done
  awk -v c="GIF decode, 200 frames 640x480 ($name-made)" -v o="$ours" -v f="$ff" -v i="$im" 'BEGIN {
    printf "| %s | %.3f | ffmpeg | %.3f | %.2f |\n", c, o, f, o / f
    printf "| %s | %.3f | ImageMagick | %.3f | %.2f |\n", c, o, i, o / i }'
done
