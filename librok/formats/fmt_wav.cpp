// WAV sound files: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapSoundOnly | kCapSound, ".wav", "WAV", "Windows Wave Sound",
                           "WAV, Windows Wave Sound"};
constexpr FFEntry kWrite = {kCapSoundOnly | kCapSound, ".wav", "WAV", "Windows Wave Sound",
                            "WAV, Windows Wave Sound"};
constexpr FFDepthRow kDepth = {{0, 0, 0, 0, 0, 0}};

void audioSlot(QffAudio* slot) {
    slot->codec = 1;  // PCM
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "PCM, uncompressed");
}

int32_t audioCodecCount() {
    return 1;
}

void audioCodec(int32_t, int32_t, RokCodecInfo*) {}

}  // namespace

extern const FormatDesc kWavFormat = {
    .id = kFmtWAV,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .audioSlot = audioSlot,
    .videoCodec = videoCodec,
    .audioCodecCount = audioCodecCount,
    .audioCodec = audioCodec,
};

}  // namespace rok
