# Helpers for the seeds scripts (sourced): small sample files made with ImageMagick and FFmpeg.
set -euo pipefail
out=$1
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
im() { convert "$@"; }
# A tiny picture source for ImageMagick.
pattern() { echo "gradient:red-blue"; }
