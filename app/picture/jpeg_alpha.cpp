// Alpha planes in APP15 segments of the album's JPEG copies.
#include "app/picture/jpeg_alpha.h"

#include <QBuffer>
#include <algorithm>
#include <cstring>

namespace pic {
namespace {

// Splits a PNG of the alpha plane over tagged JPEG segments and joins it again on reading. The
// segments carry no numbers, so their order in the file is the order of the PNG's bytes.
constexpr char kTag[] = "AlbravaAlpha";  // with its terminating zero, the heading of every segment
constexpr qsizetype kTagBytes = sizeof kTag;
// The field holds at most 65535 and includes its own 2 bytes.
constexpr qsizetype kSegmentBytes = 65533;  // a marker segment's length field counts itself

}  // namespace

std::vector<QByteArray> AlphaSegments(const QImage& alpha) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    std::vector<QByteArray> segments;
    if (!alpha.save(&buffer, "PNG")) return segments;
    // 65533 less the 13 tag bytes leaves 65520, so a PNG of 100000 bytes makes segments with 65520
    // and 34480 bytes of it.
    const qsizetype room = kSegmentBytes - kTagBytes;
    for (qsizetype at = 0; at < png.size(); at += room) {
        QByteArray segment(kTag, kTagBytes);
        segment.append(png.mid(at, room));
        segments.push_back(std::move(segment));
    }
    return segments;
}

void CollectAlphaMarkers(const jpeg_decompress_struct& cinfo, QByteArray& png) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // The length test comes first, so that memcmp stays inside the segment.
        if (m->marker != kAlphaMarker || m->data_length < kTagBytes ||
            std::memcmp(m->data, kTag, kTagBytes) != 0)
            continue;
        png.append(reinterpret_cast<const char*>(m->data) + kTagBytes,
                   static_cast<qsizetype>(m->data_length) - kTagBytes);
    }
}

QImage AlphaFromPng(const QByteArray& png, int fullW, int fullH, int width, int height) {
    if (png.isEmpty()) return {};
    QImage alpha;
    // The plane must match the full size, not the decoded one.
    if (!alpha.loadFromData(png, "PNG") || alpha.width() != fullW || alpha.height() != fullH) return {};
    alpha = alpha.convertToFormat(QImage::Format_Grayscale8);
    if (width == fullW && height == fullH) return alpha;
    return alpha.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace pic
