#!/usr/bin/env bash
# HD production benchmark (release build), run by production.sh or alone:
#   bench/production_hd.sh [BUILD_DIR] [RUNS]
# albrava make --format mp4 --size 1080 of the 8 benchmark photos with a title on every picture, variable
# and constant frame rate, per second of video, against the same slideshow made by the ffmpeg CLI alone:
# each photo decoded and scaled once, xfade transitions, a drawtext title, libx264 with the preset and
# quality albrava uses, AAC. The three run alternately RUNS times (default 3) and the fastest of each
# counts. Then peak memory of a 1080p production of 8 and of 40 pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
albrava=$build/app/albrava
source "$root/bench/ffmpeg-anchor.sh"
work=$(mktemp -d /tmp/albrava-bench-hd.XXXXXX)
trap 'rm -rf "$work"' EXIT
anchor_inputs "$work"
export ALBRAVA_HOME=$work/data

# The schedule albrava keeps at 25 frames a second: a 51-frame transition, then 3 s of picture.
transition_s=2.04
hold_s=3
video_s=$(awk -v t=$transition_s -v h=$hold_s 'BEGIN { print 8 * (t + h) }')
font=/usr/share/fonts/truetype/arphic/uming.ttc

seconds_of() { awk '/^wall /{print $2}' "$1"; }
peak_of() { awk '/^peak /{print $2}' "$1"; }
timed() {  # timed LOG CMD…: wall seconds and peak KB into LOG
  local log=$1; shift
  /usr/bin/time -f $'wall %e\npeak %M' -o "$log" "$@" >/dev/null 2>"$log.err" || { cat "$log.err" >&2; return 1; }
}
fastest() {  # fastest LOG RUN_LOG: keeps in LOG the run with the lower wall time
  if [ ! -s "$1" ] || awk -v a="$(seconds_of "$2")" -v b="$(seconds_of "$1")" 'BEGIN { exit !(a < b) }'; then
    cp "$2" "$1"
  fi
}

make_titled_album() {  # make_titled_album NAME COUNT: 3 s a picture, fixed effects, a title on each
  local name=$1 count=$2 list=() i
  for ((i = 0; i < count; i++)); do list+=("${ANCHOR_PHOTOS[$((i % ${#ANCHOR_PHOTOS[@]}))]}"); done
  "$albrava" album create "$name" >/dev/null
  "$albrava" album import-pictures "$name" "${list[@]}" >/dev/null 2>&1
  "$albrava" album import-music "$name" "$ANCHOR_SONG" >/dev/null 2>&1
  "$albrava" album set-stay-all "$name" $hold_s >/dev/null
  for ((i = 1; i <= count; i++)); do
    "$albrava" album set-picture "$name" $i --effect $(((i * 7) % 105 + 1)) --title "照片 $i Photo" >/dev/null
  done
}

# The same slideshow by ffmpeg: black, then each photo faded in over 2.04 s and held 3 s, titled.
anchor_hd() {
  local out=$1 inputs=(-f lavfi -i "color=black:s=1920x1080:r=25:d=$transition_s") graph="" i=1 last
  last=$(awk -v t=$transition_s -v h=$hold_s 'BEGIN { print int((t + h) * 25 + 0.5) }')
  for p in "${ANCHOR_PHOTOS[@]}"; do
    inputs+=(-i "$p")
    # Each clip covers its entry, its hold and the next entry; the last has no next.
    local frames=$((i < 8 ? last + 51 : last))
    graph+="[$i:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:-1:-1,setsar=1,"
    graph+="format=yuv420p,loop=loop=$((frames - 1)):size=1,setpts=N/25/TB,fps=25,"
    graph+="drawtext=fontfile=$font:text='照片 $i Photo':fontsize=68:x=10:y=994:fontcolor=0xE1E1E1:"
    graph+="shadowcolor=0x606060:shadowx=2:shadowy=2[c$i];"
    i=$((i + 1))
  done
  graph+="[0:v]format=yuv420p,setsar=1[x0];"
  for ((i = 1; i <= 8; i++)); do
    graph+="[x$((i - 1))][c$i]xfade=transition=fade:duration=$transition_s:"
    graph+="offset=$(awk -v i=$i -v t=$transition_s -v h=$hold_s 'BEGIN { print (i - 1) * (t + h) }')[x$i];"
  done
  ffmpeg -v error -y "${inputs[@]}" -i "$ANCHOR_SONG" -filter_complex "${graph%;}" -map '[x8]' -map 9:a \
    -t "$video_s" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ar 48000 \
    -movflags +faststart "$out"
}
export -f anchor_hd
export ANCHOR_SONG transition_s hold_s video_s font

make_titled_album hd8 8
make_titled_album hd40 40
photos_q=$(printf '%q ' "${ANCHOR_PHOTOS[@]}")
for ((run = 0; run < runs; run++)); do
  timed "$work/run" bash -c "ANCHOR_PHOTOS=($photos_q); anchor_hd $work/anchor.mp4"
  fastest "$work/t-anchor" "$work/run"
  timed "$work/run" "$albrava" make hd8 --format mp4 --size 1080 -o "$work/vfr.mp4" --force
  fastest "$work/t-vfr" "$work/run"
  timed "$work/run" "$albrava" make hd8 --format mp4 --size 1080 --cfr -o "$work/cfr.mp4" --force
  fastest "$work/t-cfr" "$work/run"
done
timed "$work/t-m40" "$albrava" make hd40 --format mp4 --size 1080 -o "$work/m40.mp4" --force
length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

awk -v s="$(seconds_of "$work/t-anchor")" -v v="$(seconds_of "$work/t-vfr")" -v c="$(seconds_of "$work/t-cfr")" \
    -v ls="$(length "$work/anchor.mp4")" -v lv="$(length "$work/vfr.mp4")" -v lc="$(length "$work/cfr.mp4")" \
    -v m8="$(peak_of "$work/t-vfr")" -v m40="$(peak_of "$work/t-m40")" 'BEGIN {
  printf "\nP7: 1080p MP4 of 8 titled photos (%d runs, fastest of each)\n", '"$runs"'
  printf "%-40s %8s %8s %12s\n", "run", "seconds", "video s", "ms/video s"
  printf "%-40s %8.2f %8.2f %12.1f\n", "ffmpeg decode-once xfade/drawtext/x264", s, ls, s / ls * 1000
  printf "%-40s %8.2f %8.2f %12.1f\n", "albrava make --format mp4 (VFR)", v, lv, v / lv * 1000
  printf "%-40s %8.2f %8.2f %12.1f\n", "albrava make --format mp4 --cfr", c, lc, c / lc * 1000
  printf "\nalbrava VFR / ffmpeg: %.2f (goal <= 0.50)\n", (v / lv) / (s / ls)
  printf "albrava CFR / ffmpeg: %.2f (goal <= 0.90)\n", (c / lc) / (s / ls)
  printf "peak memory 1080p: 8 pictures %.0f MB, 40 pictures %.0f MB (goal <= 300 MB, no growth)\n", m8 / 1024, m40 / 1024
}'
