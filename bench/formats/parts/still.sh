#!/usr/bin/env bash
# SGI, Sun raster, PNM, XPM and Bayer: the library's read and write beside ImageMagick's convert of the
# same file (read: both read ImageMagick's file, `convert FILE null:`; write: from ImageMagick's own
# memory-mapped picture).
# Usage: bench/formats/parts/still.sh BUILD_DIR RUNS
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
need "$driver"
src=$(source_ppm)
[[ $src == "$work/src.ppm" ]] || ln -s "$src" "$work/src.ppm"
convert "$src" "$work/src.mpc"
# XPM holds one table entry per colour: its picture has 256 colours, as such files do.
convert "$src" -colors 256 -type TrueColor "$work/src256.ppm"
convert "$work/src256.ppm" "$work/src256.mpc"
# CASE EXT CODEC (the library's writer option) SOURCE, convert options for the same coding
while read -r name ext codec from opts; do
  ours=$work/ours-$name.$ext
  race "$name write" "'$driver' write '$work/$from.ppm' '$ours' $codec" \
    convert "convert '$work/$from.mpc' $opts '$work/im-$name.$ext'"
  race "$name read" "'$driver' read '$work/im-$name.$ext'" convert "convert '$work/im-$name.$ext' null:"
done <<LIST
sgi-rle sgi 1 src -compress RLE
sgi sgi 0 src -compress None
ras-rle ras 1 src -compress RLE
ras ras 0 src
ppm ppm 1 src
ppm-ascii ppm 0 src -compress None
xpm xpm 0 src256
LIST
# Bayer files are read only; ImageMagick reads the same bytes as raw grey.
w=1504 h=1128
head -c $((w * h)) /dev/urandom >"$work/raw.bay"
head -c 1024 /dev/zero >>"$work/raw.bay"
printf 'ML\000BAY 2\001' | dd of="$work/raw.bay" bs=1 seek=$((w * h)) conv=notrunc status=none
race "bayer ${w}x$h read" "'$driver' read '$work/raw.bay'" \
  convert "convert -size ${w}x$h -depth 8 'gray:$work/raw.bay' null:"
