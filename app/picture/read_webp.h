// WebP pictures through libwebp.
#pragma once

#include <string>

#include <QImage>

#include "app/picture/scale.h"

namespace pic {

bool LooksLikeWebp(const unsigned char* head, size_t n);

// Decodes a still WebP picture, scaled down by libwebp to what `cover` asks, with the orientation of its EXIF
// chunk applied.
bool ReadWebp(const std::string& path, QImage& out, std::string& error, const CoverFn& cover = {});

}  // namespace pic
