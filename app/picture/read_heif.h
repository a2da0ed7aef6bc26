// HEIC and HEIF pictures through libheif.
#pragma once

#include <string>

#include <QImage>

#include "app/picture/scale.h"

namespace pic {

// Whether the first bytes of a file are an ISO media file of a HEIF picture brand.
bool LooksLikeHeif(const unsigned char* head, size_t n);

// Decodes the primary picture with its rotation and mirroring applied, reduced to what `cover` asks.
bool ReadHeif(const std::string& path, QImage& out, std::string& error, const CoverFn& cover = {});

}  // namespace pic
