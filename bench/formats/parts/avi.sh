#!/usr/bin/env bash
# AVI speed beside FFmpeg in the same run, best of RUNS, alternating: a 1000-frame 720x576 MJPEG and MPEG-4
# file read through RokReadImage (peer: `ffmpeg -i FILE -f rawvideo -pix_fmt bgr24 -`), and MPEG-4 written
# at 1000 kbit/s (peer: `ffmpeg -c:v mpeg4` at the same bit rate from the same pictures). Prints Markdown
# table rows. Use a release build.
# Usage: bench/formats/parts/avi.sh [BUILD_DIR] [RUNS]
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
bench=$build/bench/formats/avi_bench
need "$bench"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

frames=1000 kbps=1000
src=(-f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v "$frames")
ff "${src[@]}" -c:v mjpeg -q:v 4 "$work/mjpeg.avi"
ff "${src[@]}" -c:v mpeg4 -vtag XVID -b:v "${kbps}k" "$work/mpeg4.avi"
# 50 distinct pictures, written over and over by both writers.
ff "${src[@]:0:4}" -frames:v 50 -f rawvideo -pix_fmt bgr24 "$work/pictures.bgr"

for name in mjpeg mpeg4; do
  race "AVI $name decode, $frames × 720×576" "'$bench' decode '$work/$name.avi'" \
    "ffmpeg -f rawvideo -pix_fmt bgr24" \
    "ffmpeg -nostdin -loglevel error -y -i '$work/$name.avi' -f rawvideo -pix_fmt bgr24 -"
done
race "AVI MPEG-4 write at $kbps kbit/s, $frames × 720×576" \
  "'$bench' encode '$work/ours.avi' '$work/pictures.bgr' 720 576 $frames $kbps" \
  "ffmpeg -c:v mpeg4" \
  "ffmpeg -nostdin -loglevel error -y -stream_loop -1 -f rawvideo -pix_fmt bgr24 -s 720x576 -r 25 -i '$work/pictures.bgr' -frames:v $frames -c:v mpeg4 -vtag XVID -b:v $((kbps * 1024)) '$work/theirs.avi'"
