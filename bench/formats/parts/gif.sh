#!/usr/bin/env bash
# GIF decoding: every frame of a 200-frame 640 x 480 animation read by librok (gif_bench) beside
# `ffmpeg -i FILE -f null -` and ImageMagick's `convert FILE null:`, best of RUNS wall-clock seconds,
# ours and the peers alternating. Two animations: FFmpeg's (partial frames with transparency) and the
# same frames rewritten by librok (whole frames). Prints Markdown table rows.
# Usage: bench/formats/parts/gif.sh BUILD_DIR RUNS
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
bench=$build/bench/formats/gif_bench
need "$bench"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 200 "$work/ffmpeg.gif"
"$bench" copy "$work/ffmpeg.gif" "$work/librok.gif" >/dev/null
for name in ffmpeg librok; do
  file=$work/$name.gif
  race "GIF decode, 200 frames 640x480 ($name-made)" "wall '$bench' decode '$file'" \
    ffmpeg "ffmpeg -nostdin -v error -i '$file' -f null -" \
    ImageMagick "convert '$file' null:"
done
