#!/usr/bin/env bash
# Makes the sample album into PAL DVD, SVCD and VCD files and an NTSC DVD, and runs every checker on
# each: disc-check, dvdauthor or vcdimager (no warnings), mplex re-multiplexing (no under-runs), and
# ffprobe's frame count and stream lengths. Usage: verify-discs.sh [BUILD_DIR] [PHOTOS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
albrava=$build/app/albrava
check=$build/tools/disc-check/disc-check
work=$(mktemp -d /tmp/albrava-verify.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ALBRAVA_HOME=$work/data
album="示例相册"
"$root/tools/sample-album/make-sample-album.sh" "$albrava" "$album" "${2:-13}" >/dev/null

failures=0
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }
warnings() { grep -E 'WARN|ERR' || true; }

verify() {  # verify FORMAT NORM
  local fmt=$1 norm=$2 file=$work/$1-$2.mpg out
  local flags=(--format "$fmt"); [ "$norm" = ntsc ] && flags+=(--ntsc)
  echo "== $fmt $norm"
  "$albrava" make "$album" "${flags[@]}" -o "$file" --force >"$work/make.log" 2>&1 || { fail "make"; cat "$work/make.log"; return; }
  sed -n 's/^  duration: /  scheduled: /p' "$work/make.log"
  local ntsc=(); [ "$norm" = ntsc ] && ntsc=(--ntsc)
  "$check" "$file" "$fmt" "${ntsc[@]}" >"$work/check.log" 2>&1 && echo "  disc-check: ok" || { fail "disc-check"; cat "$work/check.log"; }

  if [ "$fmt" = dvd ]; then
    out=$( (cd "$work" && rm -rf dvd && dvdauthor -o dvd -t "$file" && VIDEO_FORMAT=${norm^^} dvdauthor -o dvd -T) 2>&1) || fail "dvdauthor"
  else
    local t=vcd2; [ "$fmt" = svcd ] && t=svcd
    out=$( (cd "$work" && rm -f disc.bin disc.cue && vcdimager -t "$t" -c disc.cue -b disc.bin "$file") 2>&1) || fail "vcdimager"
  fi
  [ -z "$(warnings <<<"$out")" ] && echo "  authoring: no warnings" || { fail "authoring warnings"; warnings <<<"$out"; }

  local ves=mpeg2video vext=m2v aes=mp2 mf=4
  case $fmt in vcd) ves=mpeg1video vext=m1v mf=1 ;; dvd) mf=8 ;; esac
  [ "$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 "$file")" = ac3 ] && aes=ac3
  ffmpeg -v quiet -y -i "$file" -map 0:v -c copy -f "$ves" "$work/v.$vext" -map 0:a -c copy -f "$aes" "$work/a.$aes"
  out=$(mplex -f "$mf" -o "$work/re.mpg" "$work/v.$vext" "$work/a.$aes" 2>&1) || fail "mplex"
  grep -q "no under-runs detected" <<<"$out" && echo "  mplex -f $mf: no under-runs" || fail "mplex under-runs"

  local frames vdur adur
  frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$file" | head -1)
  vdur=$(ffprobe -v error -select_streams v -show_entries stream=duration -of default=nw=1:nk=1 "$file" | head -1)
  # Summed from the packets: the program-stream reader sometimes repeats an AC-3 time stamp, which
  # makes its own stream duration come out a frame or two short.
  adur=$(ffprobe -v error -select_streams a -show_entries packet=duration_time -of csv=p=0 "$file" |
         awk '{ s += $1 } END { printf "%.6f", s }')
  echo "  frames $frames, video ${vdur}s, audio ${adur}s"
}

verify dvd pal
verify svcd pal
verify vcd pal
verify dvd ntsc
echo
[ "$failures" -eq 0 ] && echo "all checks passed" || { echo "$failures check(s) failed"; exit 1; }
