// PCX pictures (Zsoft Paintbrush): the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".pcx", "PCX", "Zsoft Paintbrush",
                           "PCX, Zsoft Paintbrush"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".pcx", "PCX", "Zsoft Paintbrush",
                            "PCX, Zsoft Paintbrush"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Run length encoded (RLE)");
}

}  // namespace

extern const FormatDesc kPcxFormat = {
    .id = kFmtPCX,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
};

}  // namespace rok
