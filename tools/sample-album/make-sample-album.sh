#!/usr/bin/env bash
# Builds the sample album from packaged real photos and music: make-sample-album.sh ALBRAVA NAME [PHOTOS]
# ALBRAVA_HOME must point at the data folder to fill. PHOTOS limits the number of photos (default all 13).
set -euo pipefail
albrava=$1
name=$2
limit=${3:-13}
media=${ALBRAVA_HOME:?set ALBRAVA_HOME}/../media
mkdir -p "$media"

photos=()
for f in /usr/share/backgrounds/mate/nature/*.jpg; do photos+=("$f"); done
photos+=(/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg)
photos=("${photos[@]:0:$limit}")

# Two real songs as MP3, one at 48 kHz, cut to keep the demo short.
song1=$media/freezing-point.mp3
song2=$media/calm-race-48k.mp3
[ -s "$song1" ] || ffmpeg -v error -y -i /usr/share/games/etr/music/freezingpoint.ogg -t 40 -c:a libmp3lame -b:a 192k "$song1"
[ -s "$song2" ] || ffmpeg -v error -y -i /usr/share/games/etr/music/calmrace-ks.ogg -t 40 -ar 48000 -c:a libmp3lame -b:a 160k "$song2"

"$albrava" album create "$name"
"$albrava" album import-pictures "$name" "${photos[@]}"
"$albrava" album import-music "$name" "$song1" "$song2"

titles=("湖光山色" "Blinds at noon" "沙丘" "Fresh flower" "花园 2009" "Green meadow" "瓢虫" "Rain drops"
        "暴风雨" "Two wings" "木纹" "黄花" "Kleiber 远眺")
effects=(0 1 13 27 45 64 80 99 102 104 5 0 33)
for i in "${!photos[@]}"; do
  "$albrava" album set-picture "$name" $((i + 1)) --title "${titles[$i]}" --stay 3 --effect "${effects[$i]}"
done
"$albrava" album show "$name"
