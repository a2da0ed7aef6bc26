#!/usr/bin/env bash
# WAV: reading and writing 10 minutes of 16-bit stereo at 44.1 kHz with the library beside SoX, best of
# RUNS, the two taking turns. Prints Markdown table rows.
# Usage: bench/formats/parts/wav.sh BUILD_DIR RUNS
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build/release}
runs=${2:-3}
bench=$build/bench/formats/wav_bench
[ -x "$bench" ] || { echo "build the wav_bench target in $build first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is missing" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ASAN_OPTIONS=detect_leaks=0
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "anoisesrc=d=600:r=44100:a=0.3" -ac 2 \
  -f s16le "$tmp/source.raw"
sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/source.raw" "$tmp/source.wav"
seconds() {  # wall-clock seconds of a command
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "scale=3; ($t1 - $t0) / 1000000000" | bc
}
min() { echo "if ($1 < $2) $1 else $2" | bc; }
row() {  # label, our command (prints its seconds), the peer's command
  local label=$1 ours=999 theirs=999 t
  local -n our=$2 peer=$3
  for _ in $(seq "$runs"); do
    t=$("${our[@]}")
    ours=$(min "$t" "$ours")
    t=$(seconds "${peer[@]}")
    theirs=$(min "$t" "$theirs")
  done
  printf '| %s | %.3f | sox | %.3f | %.2f |\n' "$label" "$ours" "$theirs" "$(echo "scale=4; $ours / $theirs" | bc)"
}
read_ours=("$bench" read "$tmp/source.wav")
read_sox=(sox "$tmp/source.wav" -n)
write_ours=("$bench" write "$tmp/source.raw" 44100 2 16 "$tmp/ours.wav")
write_sox=(sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/source.raw" "$tmp/sox.wav")
row "WAV read, 10 min 16-bit stereo" read_ours read_sox
row "WAV write, 10 min 16-bit stereo" write_ours write_sox
