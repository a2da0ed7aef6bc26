// HAV movies: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapFrames | kCapPictures | kCapSound, ".hav", "HAV", "High Quality Audio Video",
                           "HAV, High Quality Audio Video"};
constexpr FFEntry kWrite = {kCapFrames | kCapPictures | kCapSound, ".hav", "HAV", "High Quality Audio Video",
                            "HAV, High Quality Audio Video"};
constexpr FFDepthRow kDepth = {{8, 16, 16, 24, 24, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 2;
    slot->keyFrameEvery = 25;
    slot->hasDialog = true;
}

void audioSlot(QffAudio*) {}

int32_t videoCodecCount() {
    return 2;
}

void videoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    if (n == 0 || n == 1) {
        i->codecId = n + 2;
        CodecSetName(i, n == 0 ? "HAV-FAST compression" : "HAV-BEST compression");
    }
    i->keyFrameAdjustable = -1;
    i->keyFrameDefault = 25;
    i->keyFrameMin = 0;
    i->keyFrameMax = 2147483647;
}

int32_t audioCodecCount() {
    return 1;
}

void audioCodec(int32_t, int32_t, RokCodecInfo*) {}

}  // namespace

extern const FormatDesc kHavFormat = {
    .id = kFmtHAV,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .audioSlot = audioSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .audioCodecCount = audioCodecCount,
    .audioCodec = audioCodec,
};

}  // namespace rok
