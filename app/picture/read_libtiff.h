// TIFF files the program's own reader does not take, read through libtiff: the first page only.
#pragma once

#include <string>

#include <QImage>

#include "app/picture/scale.h"

namespace pic {

// Decodes the first page of a TIFF (any compression, depth and colour model libtiff turns into RGBA),
// upright, shrunk by a whole factor while it still covers what `cover` asks. libtiff's messages never reach
// the terminal: its last error is the reason given in `error`.
bool ReadTiffFirstPage(const std::string& path, QImage& out, std::string& error, const CoverFn& cover = {});

}  // namespace pic
