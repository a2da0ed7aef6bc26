// Small pictures made at run time for the import tests: four coloured quarters that show a turn or a
// mirror, stored turned for an EXIF orientation, as HEIC through libheif's encoder and as PNG with an
// eXIf chunk.
#pragma once

#include <libheif/heif.h>

#include <QBuffer>
#include <QImage>
#include <QTransform>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

inline const QRgb kRed = qRgb(220, 30, 30), kGreen = qRgb(30, 200, 30), kBlue = qRgb(30, 30, 220),
                  kWhite = qRgb(240, 240, 240);

// Four coloured quarters, so that a turned or mirrored picture shows.
inline QImage quarters(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite));
    return img;
}

// The picture stored so that EXIF orientation 3, 6 or 8 turns it back to `upright`.
inline QImage storedFor(const QImage& upright, int orientation) {
    const int undo = orientation == 3 ? 180 : orientation == 6 ? -90 : orientation == 8 ? 90 : 0;
    return upright.transformed(QTransform().rotate(undo));
}

inline bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Empty when `img` shows the quarters upright, else which quarter is wrong and how.
inline std::string quartersWrong(const QImage& img, int tolerance) {
    if (img.isNull()) return "no picture";
    const int w = img.width(), h = img.height();
    const QRgb expected[4] = {kRed, kGreen, kBlue, kWhite};
    const QPoint at[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    std::string wrong;
    for (int q = 0; q < 4; ++q) {
        const QRgb got = img.pixel(at[q]);
        if (!near(got, expected[q], tolerance)) {
            char text[64];
            std::snprintf(text, sizeof text, "quarter %d: %06x for %06x; ", q, got & 0xFFFFFF,
                          expected[q] & 0xFFFFFF);
            wrong += text;
        }
    }
    return wrong;
}

// Writes `stored` as a HEIC with the transformation `orientation`; false without an HEVC encoder.
inline bool writeHeic(const std::string& path, const QImage& storedImage,
                      heif_orientation orientation = heif_orientation_normal) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return false;
    const QImage stored = storedImage.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, stored.width(), stored.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(plane + static_cast<size_t>(y) * stride, stored.constScanLine(y), stored.width() * 3u);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = orientation;
    const bool ok = heif_context_encode_image(ctx, image, encoder, options, nullptr).code == heif_error_Ok &&
                    heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

inline uint32_t crc32(const std::vector<uint8_t>& bytes, size_t from) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

inline void putBig32(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
}

enum class ExifPlace { BeforeData, AfterData };

// `stored` as a PNG whose eXIf chunk gives `orientation`, placed before the picture data or after it.
inline std::vector<uint8_t> pngWithExif(const QImage& stored, int orientation, ExifPlace place) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "PNG");
    std::vector<uint8_t> chunk;
    // Big-endian TIFF structure with one entry: Orientation (0x0112), SHORT, 1, the value.
    const std::vector<uint8_t> exif = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                                       0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, uint8_t(orientation),
                                       0,    0,    0, 0,  0, 0};
    putBig32(chunk, static_cast<uint32_t>(exif.size()));
    chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    putBig32(chunk, crc32(chunk, 4));
    const QByteArray before = place == ExifPlace::BeforeData ? "IDAT" : "IEND";
    const qsizetype at = png.indexOf(before) - 4;  // the chunk's length field
    std::vector<uint8_t> out(png.begin(), png.begin() + at);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + at, png.end());
    return out;
}

}  // namespace fixtures
