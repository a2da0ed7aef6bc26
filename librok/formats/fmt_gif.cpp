// GIF pictures and animations: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapFrames | kCapPictures, ".gif.giff", "GIF",
                           "Graphics Interchange Format", "GIF, Graphics Interchange Format"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".gif", "GIF", "Graphics Interchange Format",
                            "GIF, Graphics Interchange Format"};
constexpr FFDepthRow kDepth = {{8, 8, 8, 8, 8, 8}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Variable-Length-Code LZW (Lempel-Ziv & Welch)");
}

}  // namespace

extern const FormatDesc kGifFormat = {
    .id = kFmtGIF,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Animated,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
};

}  // namespace rok
