// What a reader needs to decode a picture at a reduced scale, and to turn it upright.
#pragma once

#include <cstdint>

#include <QImage>

#include "app/picture/cover.h"

namespace pic {

// The size a picture of fullW × fullH is decoded at so that it still covers what `cover` asks, keeping its
// shape; the full size without a cover or when the cover asks for more.
void CoveredSize(int fullW, int fullH, const CoverFn& cover, int& w, int& h);

// The largest whole factor by which a picture may shrink while still covering what `cover` asks.
int CoverDivisor(int fullW, int fullH, const CoverFn& cover);

// The smallest M (of M/8, libjpeg's DCT scaling) whose result still covers what `cover` asks.
int DctScaleNum(int fullW, int fullH, const CoverFn& cover);

// Turns an image upright for an EXIF (and TIFF) orientation 1..8, as Qt's readers do.
QImage Oriented(QImage image, int orientation);

// Orientations 5 to 8 swap width and height.
inline bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Megabytes a reader may allocate for one decoded picture (Qt's allocation limit follows it).
int DecodeLimitMb();
void SetDecodeLimitMb(int megabytes);

// Whether a width × height picture of `bytesPerPixel` fits the decode limit.
bool WithinDecodeLimit(int64_t width, int64_t height, int bytesPerPixel);

}  // namespace pic
