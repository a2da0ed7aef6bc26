#!/bin/bash
# Runs the plain C host for PAL VCD, SVCD, DVD and NTSC DVD and checks each file with the disc tools.
# Usage: run_disc.sh HOST DISC_CHECK [TARGET...]
set -u
HOST=$1
DISC_CHECK=$2
shift 2
TARGETS=${*:-"vcd:pal svcd:pal dvd:pal dvd:ntsc"}
FRAMES=${ROK_DISC_FRAMES:-100}
WORK=$(mktemp -d /tmp/rok-disc-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() { echo "FAIL [$1]: $2"; FAILED=1; }

# Two songs of different rates and channel counts; the names hold characters masks would misread.
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2.5" -ac 1 -c:a libmp3lame -b:a 64k \
  "$WORK/song [1];a.mp3" || exit 1
ffmpeg -v error -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=3" -ac 2 -c:a libmp3lame -b:a 128k \
  "$WORK/song*2.mp3" || exit 1

probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | head -1; }

for t in $TARGETS; do
  kind=${t%%:*}
  system=${t##*:}
  out="$WORK/$kind-$system.mpg"
  label="$kind $system"
  if ! "$HOST" "$out" "$kind" "$system" "$FRAMES" "$WORK/song [1];a.mp3" "$WORK/song*2.mp3" > "$WORK/host.log" 2>&1; then
    cat "$WORK/host.log"
    fail "$label" "the host failed"
    continue
  fi
  [ -s "$out" ] || { fail "$label" "no output file"; continue; }

  flag=""
  [ "$system" = ntsc ] && flag="--ntsc"
  "$DISC_CHECK" "$out" "$kind" $flag || fail "$label" "disc-check"

  case $kind in
    vcd|svcd)
      vt=$([ "$kind" = vcd ] && echo vcd2 || echo svcd)
      (cd "$WORK" && vcdimager -t "$vt" -c "$kind.cue" -b "$kind.bin" "$out" > vcdimager.log 2>&1) ||
        fail "$label" "vcdimager exit"
      if grep -E 'WARN|ERROR' "$WORK/vcdimager.log"; then fail "$label" "vcdimager warnings"; fi
      ;;
    dvd)
      rm -rf "$WORK/dvd"
      export VIDEO_FORMAT=$([ "$system" = ntsc ] && echo NTSC || echo PAL)
      dvdauthor -o "$WORK/dvd" -t "$out" > "$WORK/dvda.log" 2>&1 || fail "$label" "dvdauthor -t exit"
      dvdauthor -o "$WORK/dvd" -T >> "$WORK/dvda.log" 2>&1 || fail "$label" "dvdauthor -T exit"
      if grep -E 'WARN|ERR' "$WORK/dvda.log"; then fail "$label" "dvdauthor warnings"; fi
      ;;
  esac

  # Re-multiplex the elementary streams with mplex.
  acodec=$(probe "$out" a:0 stream=codec_name)
  aext=mp2
  [ "$acodec" = ac3 ] && aext=ac3
  vext=m2v
  [ "$kind" = vcd ] && vext=m1v
  ffmpeg -v error -y -i "$out" -map 0:v:0 -c copy -f mpeg1video "$WORK/v.$vext" -map 0:a:0 -c copy \
    -f "$([ "$aext" = ac3 ] && echo ac3 || echo mp2)" "$WORK/a.$aext" || fail "$label" "demux"
  mf=$([ "$kind" = vcd ] && echo 1 || ([ "$kind" = svcd ] && echo 4 || echo 8))
  mplex -f "$mf" -o "$WORK/remux.mpg" "$WORK/v.$vext" "$WORK/a.$aext" > "$WORK/mplex.log" 2>&1 ||
    fail "$label" "mplex exit"
  if grep -iE 'under-?run' "$WORK/mplex.log" | grep -viE 'no under-?runs'; then fail "$label" "mplex under-runs"; fi

  # Exactly the frames delivered, and sound as long as the pictures (within one frame).
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$out")
  [ "$frames" = "$FRAMES" ] || fail "$label" "decoded $frames frames, delivered $FRAMES"
  vdur=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$out" |
    awk -F, 'BEGIN{m=0} {e=$1+$2; if (e>m) m=e} END{print m}')
  vstart=$(probe "$out" v:0 stream=start_time)
  adur=$(ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$out" |
    awk -F, 'BEGIN{m=0} {e=$1+$2; if (e>m) m=e} END{print m}')
  astart=$(probe "$out" a:0 stream=start_time)
  fps=$([ "$system" = ntsc ] && echo 29.97 || echo 25)
  awk -v v="$vdur" -v vs="$vstart" -v a="$adur" -v as="$astart" -v f="$fps" \
    'BEGIN { d = (a - as) - (v - vs); if (d < 0) d = -d; printf "video %.3f s, audio %.3f s\n", v - vs, a - as; exit (d <= 1.0 / f + 0.04) ? 0 : 1 }' ||
    fail "$label" "audio and video durations differ by more than a frame"
  echo "checked $label"
done
exit $FAILED
