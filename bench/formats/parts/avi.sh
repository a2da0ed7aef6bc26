#!/usr/bin/env bash
# AVI speed beside FFmpeg in the same run, best of RUNS, alternating: a 1000-frame 720x576 MJPEG and MPEG-4
# file read through RokReadImage (peer: `ffmpeg -i FILE -f rawvideo -pix_fmt bgr24 -`), and MPEG-4 written
# at 1000 kbit/s (peer: `ffmpeg -c:v mpeg4` at the same bit rate from the same pictures). Prints Markdown
# table rows. Use a release build.
# Usage: bench/formats/parts/avi.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
bench=$build/bench/formats/avi_bench
[[ -x $bench ]] || { echo "no $bench; build the release preset's avi_bench first" >&2; exit 1; }
work=$(mktemp -d /tmp/rok-avi-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

frames=1000 kbps=1000
src=(-f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v "$frames")
ff "${src[@]}" -c:v mjpeg -q:v 4 "$work/mjpeg.avi"
ff "${src[@]}" -c:v mpeg4 -vtag XVID -b:v "${kbps}k" "$work/mpeg4.avi"
# 50 distinct pictures, written over and over by both writers.
ff "${src[@]:0:4}" -frames:v 50 -f rawvideo -pix_fmt bgr24 "$work/pictures.bgr"

now() { date +%s.%N; }
elapsed() { local t0; t0=$(now); "$@" >/dev/null; echo "$(now) - $t0" | bc -l; }
min() { if [[ -z $1 ]] || (($(echo "$2 < $1" | bc -l))); then echo "$2"; else echo "$1"; fi; }
row() { awk -v c="$1" -v o="$2" -v p="$3" -v t="$4" 'BEGIN { printf "| %s | %.3f | %s | %.3f | %.2f |\n", c, o, p, t, o / t }'; }

for name in mjpeg mpeg4; do
  ours= theirs=
  for ((r = 0; r < runs; r++)); do
    ours=$(min "$ours" "$("$bench" decode "$work/$name.avi")")
    theirs=$(min "$theirs" "$(elapsed ff -i "$work/$name.avi" -f rawvideo -pix_fmt bgr24 -)")
  done
  row "AVI $name decode, $frames × 720×576" "$ours" "ffmpeg -f rawvideo -pix_fmt bgr24" "$theirs"
done

ours= theirs=
bits=$((kbps * 1024))
for ((r = 0; r < runs; r++)); do
  ours=$(min "$ours" "$("$bench" encode "$work/ours.avi" "$work/pictures.bgr" 720 576 "$frames" "$kbps")")
  theirs=$(min "$theirs" "$(elapsed ff -stream_loop -1 -f rawvideo -pix_fmt bgr24 -s 720x576 -r 25 \
    -i "$work/pictures.bgr" -frames:v "$frames" -c:v mpeg4 -vtag XVID -b:v "$bits" "$work/theirs.avi")")
done
row "AVI MPEG-4 write at $kbps kbit/s, $frames × 720×576" "$ours" "ffmpeg -c:v mpeg4" "$theirs"
