// BMP and DIB pictures: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".bmp.dib.rle", "BMP",
                           "Windows Device Independent Bitmap", "BMP/DIB, Windows Device Independent Bitmap"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".bmp.dib", "BMP", "Windows Device Independent Bitmap",
                            "BMP/DIB, Windows Device Independent Bitmap"};
constexpr FFDepthRow kDepth = {{8, 15, 24, 24, 32, 24}};

void videoSlot(QffVideo*) {}

}  // namespace

extern const FormatDesc kBmpFormat = {
    .id = kFmtBMP,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
};

}  // namespace rok
