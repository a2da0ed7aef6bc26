// PNM pictures (portable any-, pix- and greymaps): the table rows, the writer's depths, the output slot and
// the codec list. The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".pnm.ppm.pgm", "PNM", "Portable Image",
                           "PNM, Portable Image"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".ppm.pnm", "PPM", "Portable PixelMap",
                            "PPM, Portable PixelMap"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 1;  // binary
    slot->hasDialog = true;
}

int32_t videoCodecCount() {
    return 2;
}

void videoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    if (n == 0) CodecSetName(i, "Binary encoded");
    if (n == 1) CodecSetName(i, "ASCII encoded");
}

}  // namespace

extern const FormatDesc kPnmFormat = {
    .id = kFmtPNM,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
};

}  // namespace rok
