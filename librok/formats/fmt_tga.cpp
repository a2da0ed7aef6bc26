// TGA pictures (Truevision Targa): the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".tga.targa", "TGA", "Truevision Targa",
                           "TGA, Truevision Targa"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".tga", "TGA", "Truevision Targa",
                            "TGA, Truevision Targa"};
constexpr FFDepthRow kDepth = {{8, 15, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 1;  // run-length encoded
    slot->hasDialog = true;
}

int32_t videoCodecCount() {
    return 2;
}

}  // namespace

extern const FormatDesc kTgaFormat = {
    .id = kFmtTGA,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
};

}  // namespace rok
