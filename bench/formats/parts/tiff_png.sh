#!/usr/bin/env bash
# TIFF and PNG: the library's write and read beside ImageMagick and `vips copy` (VIPS_CONCURRENCY=1).
# Usage: bench/formats/parts/tiff_png.sh BUILD_DIR RUNS
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
need "$driver"
src=$(source_ppm)
convert "$src" "$work/src.mpc"
vips copy "$src" "$work/src.v"
# EXT CODEC (what the library's writer is given), vips save options, convert options: the same settings
# for all three (LZW TIFF; PNG at zlib level 6 without row filters).
while read -r ext codec vopts copts; do
  ours=$work/ours.$ext
  # shellcheck disable=SC2086
  race "$ext write" "'$driver' write '$src' '$ours' $codec" \
    convert "convert '$work/src.mpc' $copts '$work/im.$ext'" \
    vips "vips copy '$work/src.v' '$work/vips.$ext$vopts'"
  race "$ext read" "'$driver' read '$ours'" \
    convert "convert '$ours' null:" \
    vips "vips copy '$ours' '$work/back.v'"
done <<'LIST'
tif 5 [compression=lzw] -compress LZW
png 6 [compression=6,filter=none] -quality 60
LIST
