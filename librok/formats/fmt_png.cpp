// PNG pictures: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".png", "PNG", "Portable Network Graphics",
                           "PNG, Portable Network Graphics"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".png", "PNG", "Portable Network Graphics",
                            "PNG, Portable Network Graphics"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 7;  // compression level
    slot->hasDialog = true;
}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Deflate compression (modified LZ77)");
    i->levelMin = 0;
    i->levelMax = 9;
}

}  // namespace

extern const FormatDesc kPngFormat = {
    .id = kFmtPNG,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
};

}  // namespace rok
