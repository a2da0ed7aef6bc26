#!/usr/bin/env bash
# BMP, TGA and PCX: the library's read and write beside ImageMagick's convert (read: `convert FILE null:`;
# write: from ImageMagick's own memory-mapped picture, whose reading costs next to nothing).
# Usage: bench/formats/parts/bmp_tga_pcx.sh BUILD_DIR RUNS
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
need "$driver"
src=$(source_ppm)
convert "$src" "$work/src.mpc"
# CASE EXT CODEC (the library's writer option), convert options for the same coding
while read -r name ext codec opts; do
  in=$work/im-$name.$ext
  # shellcheck disable=SC2086
  convert "$src" -type TrueColor $opts "$in"
  race "$name read" "'$driver' read '$in'" convert "convert '$in' null:"
  race "$name write" "'$driver' write '$src' '$work/rok-$name.$ext' $codec" \
    convert "convert '$work/src.mpc' -type TrueColor $opts '$work/out-$name.$ext'"
done <<'LIST'
bmp bmp 0
tga tga 0 -compress None
tga-rle tga 1 -compress RLE
pcx pcx 0
LIST
