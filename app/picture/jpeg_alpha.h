// The transparency of a picture, kept inside its album JPEG copy: the JPEG holds the colours over black,
// APP15 segments hold the alpha plane as a grey PNG. Other readers skip the segments and see the colours.
#pragma once

#include <vector>

#include <QByteArray>
#include <QImage>

#include "tessel/jpeg_error.h"

namespace pic {

constexpr int kAlphaMarker = JPEG_APP0 + 15;

// The marker segments that carry `alpha` (Format_Grayscale8, the picture's size); written between
// jpeg_start_compress and the first scanline. Made before libjpeg runs, so that its error exit skips no
// destructor.
std::vector<QByteArray> AlphaSegments(const QImage& alpha);

// Gathers the alpha PNG from the markers saved with jpeg_save_markers(kAlphaMarker) into `png`.
void CollectAlphaMarkers(const jpeg_decompress_struct& cinfo, QByteArray& png);

// The alpha plane (Format_Grayscale8) of a fullW × fullH JPEG, scaled to the width × height it was decoded
// at; null when `png` holds none that fits.
QImage AlphaFromPng(const QByteArray& png, int fullW, int fullH, int width, int height);

}  // namespace pic
