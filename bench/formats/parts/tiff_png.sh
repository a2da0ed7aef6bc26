#!/usr/bin/env bash
# TIFF and PNG: the library's write and read beside ImageMagick and `vips copy` (VIPS_CONCURRENCY=1).
# Usage: bench/formats/parts/tiff_png.sh BUILD_DIR RUNS
# shellcheck source=bench/formats/common.sh
source "$(dirname "$0")/../common.sh"
need "$driver"
src=$(source_ppm)
convert "$src" "$work/src.mpc"
vips copy "$src" "$work/src.v"
ours() { echo "'$driver' $*"; }
tif=$work/ours.tif png=$work/ours.png
# LZW TIFF, the writer's default, for all three.
race "tif write" "$(ours write "$src" "$tif" 5)" \
  convert "convert '$work/src.mpc' -compress LZW '$work/im.tif'" \
  vips "vips copy '$work/src.v' '$work/vips.tif[compression=lzw]'"
race "tif read" "$(ours read "$tif")" \
  convert "convert '$tif' null:" \
  vips "vips copy '$tif' '$work/back.v'"
# PNG at zlib level 6. The library, as libpng by default, and ImageMagick choose a row filter for each
# row; vips by default filters none, which compresses four times faster into a file 60 % larger, so it
# is timed both ways.
race "png write" "$(ours write "$src" "$png" 6)" \
  convert "convert '$work/src.mpc' -quality 60 '$work/im.png'" \
  vips "vips copy '$work/src.v' '$work/vips.png[compression=6]'" \
  "vips filter=all" "vips copy '$work/src.v' '$work/vips.png[compression=6,filter=all]'"
race "png read" "$(ours read "$png")" \
  convert "convert '$png' null:" \
  vips "vips copy '$png' '$work/back.v'"
