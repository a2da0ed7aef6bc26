#!/usr/bin/env bash
# Production benchmark (release build): albrava make --format dvd against the ffmpeg anchors, per frame,
# and peak memory for an 8- and a 40-picture album; then the same 8 pictures with a title on each against
# a static picture decoded once, and a 40-picture album with titles made for PAL and for NTSC, in CPU
# seconds per second of video; then the HD case (production_hd.sh). Usage: bench/production.sh [BUILD_DIR] [RUNS]
# The slideshow anchor and the 8-picture album run alternately RUNS times (default 3) and the fastest
# of each counts, which steadies the ratio on a machine whose speed drifts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
albrava=$build/app/albrava
source "$root/bench/ffmpeg-anchor.sh"
work=$(mktemp -d /tmp/albrava-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
anchor_inputs "$work"

seconds_of() { awk '/^wall /{print $2}' "$1"; }
peak_of() { awk '/^peak /{print $2}' "$1"; }
timed() {  # timed LOG CMD…: wall seconds and peak KB into LOG
  local log=$1; shift
  /usr/bin/time -f $'wall %e\npeak %M' -o "$log" "$@" >/dev/null 2>"$log.err" || { cat "$log.err" >&2; return 1; }
}

export -f anchor_slideshow anchor_static
export ANCHOR_SONG ANCHOR_FRAMES_PER_PHOTO
photos_q=$(printf '%q ' "${ANCHOR_PHOTOS[@]}")
timed "$work/t-static" bash -c "ANCHOR_PHOTOS=($photos_q); anchor_static $work $work/static.mpg"

make_album() {  # make_album NAME COUNT
  local name=$1 count=$2 list=() i
  for ((i = 0; i < count; i++)); do list+=("${ANCHOR_PHOTOS[$((i % ${#ANCHOR_PHOTOS[@]}))]}"); done
  "$albrava" album create "$name" >/dev/null
  "$albrava" album import-pictures "$name" "${list[@]}" >/dev/null 2>&1
  "$albrava" album import-music "$name" "$ANCHOR_SONG" >/dev/null 2>&1
  "$albrava" album set-stay-all "$name" 3 >/dev/null
  for ((i = 1; i <= count; i++)); do "$albrava" album set-picture "$name" $i --effect $(((i * 7) % 105 + 1)) >/dev/null; done
}
export ALBRAVA_HOME=$work/data
make_album bench8 8
make_album bench40 40
fastest() {  # fastest LOG RUN_LOG: keeps in LOG the run with the lower wall time
  if [ ! -s "$1" ] || awk -v a="$(seconds_of "$2")" -v b="$(seconds_of "$1")" 'BEGIN { exit !(a < b) }'; then
    cp "$2" "$1"
  fi
}
for ((run = 0; run < runs; run++)); do
  timed "$work/run" bash -c "ANCHOR_PHOTOS=($photos_q); anchor_slideshow $work $work/slide.mpg"
  fastest "$work/t-slide" "$work/run"
  timed "$work/run" "$albrava" make bench8 --format dvd -o "$work/a8.mpg" --force
  fastest "$work/t-a8" "$work/run"
done
timed "$work/t-a40" "$albrava" make bench40 --format dvd -o "$work/a40.mpg" --force

frames8=$((8 * 126)); frames40=$((40 * 126))
awk -v s="$(seconds_of "$work/t-slide")" -v st="$(seconds_of "$work/t-static")" \
    -v a="$(seconds_of "$work/t-a8")" -v a40="$(seconds_of "$work/t-a40")" \
    -v m8="$(peak_of "$work/t-a8")" -v m40="$(peak_of "$work/t-a40")" \
    -v f8=$frames8 -v f40=$frames40 'BEGIN {
  slide = s / f8 * 1000; stat = st / 950 * 1000; alb = a / f8 * 1000; alb40 = a40 / f40 * 1000
  printf "%-34s %8s %10s\n", "run", "seconds", "ms/frame"
  printf "%-34s %8.2f %10.2f\n", "ffmpeg decode-once slideshow", s, slide
  printf "%-34s %8.2f %10.2f\n", "ffmpeg 950 static frames", st, stat
  printf "%-34s %8.2f %10.2f\n", "albrava make --format dvd (8)", a, alb
  printf "%-34s %8.2f %10.2f\n", "albrava make --format dvd (40)", a40, alb40
  printf "\nalbrava / slideshow: %.2f (goal <= 0.80)\n", alb / slide
  printf "albrava / static:    %.2f (goal <= 1.25)\n", alb / stat
  printf "peak memory: 8 pictures %.0f MB, 40 pictures %.0f MB (goal <= 200 MB, no growth)\n", m8 / 1024, m40 / 1024
}'

# ---- P2 with titles: every picture has a title, against the encoder alone on one picture decoded once.
# ---- NTSC: the same titled 40-picture album for PAL and NTSC, CPU seconds per second of video.
cpu_of() { awk '/^cpu /{print $2 + $3}' "$1"; }
timed_cpu() {  # timed_cpu LOG CMD…: wall seconds, CPU seconds (user, system) and peak KB into LOG
  local log=$1; shift
  /usr/bin/time -f $'wall %e\ncpu %U %S\npeak %M' -o "$log" "$@" >/dev/null 2>"$log.err" ||
    { cat "$log.err" >&2; return 1; }
}
fastest_cpu() {  # fastest_cpu LOG RUN_LOG: keeps in LOG the run with the lower CPU time
  if [ ! -s "$1" ] || awk -v a="$(cpu_of "$2")" -v b="$(cpu_of "$1")" 'BEGIN { exit !(a < b) }'; then
    cp "$2" "$1"
  fi
}
anchor_static_once() {  # 950 frames of the first photo, decoded and scaled once, through the DVD target
  ffmpeg -v error -y -i "${ANCHOR_PHOTOS[0]}" -i "$ANCHOR_SONG" \
    -filter_complex "[0:v]scale=720:576,loop=loop=949:size=1,setpts=N/25/TB[v]" -map '[v]' -map 1:a \
    -frames:v 950 -target pal-dvd -aspect 4:3 "$1"
}
export -f anchor_static_once
title_album() {  # title_album NAME COUNT: the benchmark album with a title on every picture
  make_album "$1" "$2"
  local i
  for ((i = 1; i <= $2; i++)); do
    "$albrava" album set-picture "$1" $i --title "第 $i 张 Picture $i" >/dev/null
  done
}
title_album bench8t 8
title_album bench40t 40
rm -f "$work/t-once" "$work/t-a8t" "$work/t-pal" "$work/t-ntsc"
for ((run = 0; run < runs; run++)); do
  timed_cpu "$work/run" bash -c "ANCHOR_PHOTOS=($photos_q); anchor_static_once $work/once.mpg"
  fastest "$work/t-once" "$work/run"
  timed_cpu "$work/run" "$albrava" make bench8t --format dvd -o "$work/a8t.mpg" --force
  fastest "$work/t-a8t" "$work/run"
  timed_cpu "$work/run" "$albrava" make bench40t --format dvd -o "$work/pal.mpg" --force
  fastest_cpu "$work/t-pal" "$work/run"
  timed_cpu "$work/run" "$albrava" make bench40t --format dvd --ntsc -o "$work/ntsc.mpg" --force
  fastest_cpu "$work/t-ntsc" "$work/run"
done
duration_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
awk -v once="$(seconds_of "$work/t-once")" -v oncecpu="$(cpu_of "$work/t-once")" \
    -v a="$(seconds_of "$work/t-a8t")" -v acpu="$(cpu_of "$work/t-a8t")" -v f8=$frames8 \
    -v pal="$(cpu_of "$work/t-pal")" -v ntsc="$(cpu_of "$work/t-ntsc")" \
    -v dpal="$(duration_of "$work/pal.mpg")" -v dntsc="$(duration_of "$work/ntsc.mpg")" 'BEGIN {
  stat = once / 950 * 1000; alb = a / f8 * 1000
  printf "\n%-34s %8s %10s %8s %10s\n", "run (titles on every picture)", "seconds", "ms/frame", "CPU s", "CPU ms/fr"
  printf "%-34s %8.2f %10.2f %8.2f %10.2f\n", "ffmpeg 950 frames decoded once", once, stat, oncecpu, oncecpu / 950 * 1000
  printf "%-34s %8.2f %10.2f %8.2f %10.2f\n", "albrava make --format dvd (8)", a, alb, acpu, acpu / f8 * 1000
  printf "albrava with titles / static once: %.2f (goal <= 0.80); in CPU time %.2f\n", alb / stat, (acpu / f8) / (oncecpu / 950)
  printf "\n%-34s %8s %8s %12s\n", "run (40 pictures with titles)", "CPU s", "video s", "CPU s / s"
  printf "%-34s %8.2f %8.2f %12.4f\n", "albrava make --format dvd", pal, dpal, pal / dpal
  printf "%-34s %8.2f %8.2f %12.4f\n", "albrava make --format dvd --ntsc", ntsc, dntsc, ntsc / dntsc
  printf "NTSC / PAL per second of video: %.2f (goal <= 1.30)\n", (ntsc / dntsc) / (pal / dpal)
}'
printf 'peak memory with titles: 8 pictures %.0f MB, 40 pictures %.0f MB (PAL), %.0f MB (NTSC)\n' \
  "$(($(peak_of "$work/t-a8t") / 1024))" "$(($(peak_of "$work/t-pal") / 1024))" "$(($(peak_of "$work/t-ntsc") / 1024))"

# P7: the 1080p MP4 against ffmpeg's own slideshow, and the peak memory at 1080p of 8 and 40 pictures.
"$root/bench/production_hd.sh" "$build" "$runs"
