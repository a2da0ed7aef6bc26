#!/usr/bin/env bash
# The ffmpeg reference runs the production benchmark compares with. Sourced by production.sh, or run
# alone: ffmpeg-anchor.sh WORKDIR. Inputs: the first 8 packaged nature photos, each held 3 s after a
# 2 s entry (126 frames at 25 fps, as albrava schedules them), and a 60 s MP3 of a packaged song.
set -euo pipefail

anchor_inputs() {
  local work=$1
  mkdir -p "$work"
  ANCHOR_PHOTOS=()
  for f in /usr/share/backgrounds/mate/nature/*.jpg; do ANCHOR_PHOTOS+=("$f"); done
  ANCHOR_PHOTOS=("${ANCHOR_PHOTOS[@]:0:8}")
  ANCHOR_SONG=$work/song60.mp3
  [ -s "$ANCHOR_SONG" ] || ffmpeg -v error -y -i /usr/share/games/etr/music/freezingpoint.ogg -t 60 \
      -c:a libmp3lame -b:a 192k "$ANCHOR_SONG"
  ANCHOR_FRAMES_PER_PHOTO=126
}

# Decode-once slideshow: every photo decoded and scaled once, then repeated by the loop filter.
anchor_slideshow() {
  local work=$1 out=$2
  local inputs=() graph="" labels="" i=0
  for p in "${ANCHOR_PHOTOS[@]}"; do
    inputs+=(-i "$p")
    graph+="[$i:v]scale=768:576:force_original_aspect_ratio=decrease,pad=768:576:-1:-1,scale=720:576,setsar=16/15,"
    graph+="loop=loop=$((ANCHOR_FRAMES_PER_PHOTO - 1)):size=1,setpts=N/25/TB[v$i];"
    labels+="[v$i]"
    i=$((i + 1))
  done
  graph+="${labels}concat=n=$i:v=1:a=0[v]"
  ffmpeg -v error -y "${inputs[@]}" -i "$ANCHOR_SONG" -filter_complex "$graph" -map '[v]' -map "$i:a" \
    -frames:v $((i * ANCHOR_FRAMES_PER_PHOTO)) -target pal-dvd -aspect 4:3 "$out"
}

# 950 frames of one static picture through the DVD target.
anchor_static() {
  local work=$1 out=$2
  ffmpeg -v error -y -loop 1 -i "${ANCHOR_PHOTOS[0]}" -i "$ANCHOR_SONG" -vf scale=720:576 -frames:v 950 \
    -target pal-dvd -aspect 4:3 "$out"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  work=${1:-$(mktemp -d)}
  anchor_inputs "$work"
  for run in slideshow static; do
    start=$(date +%s.%N)
    "anchor_$run" "$work" "$work/anchor-$run.mpg"
    echo "ffmpeg $run: $(echo "$(date +%s.%N) - $start" | bc) s -> $work/anchor-$run.mpg"
  done
fi
