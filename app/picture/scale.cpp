// Reduced-scale decoding sizes, orientation and the decode memory limit shared by the picture readers.
#include "app/picture/scale.h"

#include <QImageReader>
#include <QTransform>
#include <algorithm>

namespace pic {
namespace {

// Room for a 200-megapixel photo decoded whole at 4 bytes a pixel, where a format cannot decode it smaller.
int decodeLimitMb = 1024;

void coverOf(int fullW, int fullH, const CoverFn& cover, int& minW, int& minH) {
    minW = fullW;
    minH = fullH;
    if (cover) cover(fullW, fullH, minW, minH);
    minW = std::clamp(minW, 1, std::max(1, fullW));
    minH = std::clamp(minH, 1, std::max(1, fullH));
}

}  // namespace

void CoveredSize(int fullW, int fullH, const CoverFn& cover, int& w, int& h) {
    int minW, minH;
    coverOf(fullW, fullH, cover, minW, minH);
    w = fullW;
    h = fullH;
    if (fullW < 1 || fullH < 1) return;
    // The larger of the two ratios keeps both sides covered.
    if (int64_t{minW} * fullH >= int64_t{minH} * fullW) {
        w = minW;
        h = static_cast<int>((int64_t{fullH} * minW + fullW - 1) / fullW);
    } else {
        h = minH;
        w = static_cast<int>((int64_t{fullW} * minH + fullH - 1) / fullH);
    }
    w = std::clamp(w, 1, fullW);
    h = std::clamp(h, 1, fullH);
}

int CoverDivisor(int fullW, int fullH, const CoverFn& cover) {
    int minW, minH;
    coverOf(fullW, fullH, cover, minW, minH);
    return std::max(1, std::min(fullW / minW, fullH / minH));
}

int DctScaleNum(int fullW, int fullH, const CoverFn& cover) {
    int minW, minH;
    coverOf(fullW, fullH, cover, minW, minH);
    for (int m = 1; m < 8; ++m)
        if (int64_t{fullW} * m >= int64_t{minW} * 8 && int64_t{fullH} * m >= int64_t{minH} * 8) return m;
    return 8;
}

QImage Oriented(QImage image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    if (orientation == 8) return image.transformed(QTransform().rotate(270));
    // Qt's order: mirror or flip first, then turn a quarter clockwise.
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    if (mirror || flip) image = std::move(image).mirrored(mirror, flip);
    if (orientation >= 5) image = image.transformed(QTransform().rotate(90));
    return image;
}

int DecodeLimitMb() {
    return decodeLimitMb;
}

void SetDecodeLimitMb(int megabytes) {
    decodeLimitMb = megabytes;
    QImageReader::setAllocationLimit(megabytes);
}

bool WithinDecodeLimit(int64_t width, int64_t height, int bytesPerPixel) {
    // Divided, not multiplied: sizes read from a file can be anything up to 2^32 each.
    const int64_t limitBytes = (static_cast<int64_t>(decodeLimitMb) + 1) << 20;
    return width > 0 && height > 0 && bytesPerPixel > 0 && width <= limitBytes / bytesPerPixel / height;
}

}  // namespace pic
