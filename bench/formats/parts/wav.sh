#!/usr/bin/env bash
# WAV: reading and writing 10 minutes of 16-bit stereo at 44.1 kHz with the library (wav_bench) beside
# SoX, best of RUNS, the two taking turns. Prints Markdown table rows.
# Usage: bench/formats/parts/wav.sh BUILD_DIR RUNS
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
bench=$build/bench/formats/wav_bench
need "$bench"
command -v sox >/dev/null || { echo "sox is missing" >&2; exit 1; }
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "anoisesrc=d=600:r=44100:a=0.3" -ac 2 \
  -f s16le "$work/source.raw"
sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/source.raw" "$work/source.wav"
race "WAV read, 10 min 16-bit stereo" "'$bench' read '$work/source.wav'" \
  sox "sox '$work/source.wav' -n"
race "WAV write, 10 min 16-bit stereo" "'$bench' write '$work/source.raw' 44100 2 16 '$work/ours.wav'" \
  sox "sox -t raw -r 44100 -e signed -b 16 -c 2 '$work/source.raw' '$work/sox.wav'"
