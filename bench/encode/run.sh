#!/bin/bash
# Times 950 DVD frames of one static 720x576 picture plus one MP3 through RokConvert against the same job
# done by the ffmpeg command line, and prints both times and their ratio.
# Usage: run.sh BENCH_ENCODE [FRAMES]
set -eu
BIN=$1
FRAMES=${2:-950}
WORK=$(mktemp -d /tmp/rok-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PHOTO=$(ls /usr/share/backgrounds/mate/nature/*.jpg 2>/dev/null | head -1 || true)
if [ -n "$PHOTO" ]; then
  ffmpeg -v error -i "$PHOTO" -vf scale=720:576 -frames:v 1 "$WORK/pic.jpg"
else
  ffmpeg -v error -f lavfi -i testsrc2=s=720x576 -frames:v 1 "$WORK/pic.jpg"
fi
SECONDS_OF_SOUND=$(awk -v f="$FRAMES" 'BEGIN { printf "%.2f", f / 25 + 2 }')
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$SECONDS_OF_SOUND" -ac 2 \
  -c:a libmp3lame -b:a 192k "$WORK/song.mp3"

now() { date +%s.%N; }
t0=$(now)
ffmpeg -v error -y -loop 1 -i "$WORK/pic.jpg" -i "$WORK/song.mp3" -frames:v "$FRAMES" -target pal-dvd -aspect 4:3 \
  "$WORK/ffmpeg.mpg"
t1=$(now)
"$BIN" "$WORK/rok.mpg" "$WORK/pic.jpg" "$WORK/song.mp3" "$FRAMES" 2> "$WORK/rok.log" || { cat "$WORK/rok.log"; exit 1; }
t2=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v f="$FRAMES" 'BEGIN {
  ff = b - a; rok = c - b;
  printf "frames %d\nffmpeg   %.2f s\nlibrok   %.2f s\nratio    %.3f (goal: at most 1.1)\n", f, ff, rok, rok / ff }'
ls -l "$WORK/ffmpeg.mpg" "$WORK/rok.mpg" | awk '{ print $5, $9 }'
