// FLI and FLC animations: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapFrames | kCapPictures, ".flc.fli", "FLIC", "Autodesk",
                           "FLIC/FLIC-Pro, Autodesk"};
constexpr FFEntry kWrite = {kCapFrames | kCapPictures, ".flc", "FLIC", "Autodesk", "FLIC/FLIC-Pro, Autodesk"};
constexpr FFDepthRow kDepth = {{8, 8, 8, 8, 8, 8}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "RLE + pixel difference from previous frame");
}

}  // namespace

extern const FormatDesc kFlicFormat = {
    .id = kFmtFLIC,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
};

}  // namespace rok
