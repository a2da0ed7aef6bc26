// Ogg files (Vorbis sound, Theora pictures): the table rows, the writer's depths, the output slot and the
// codec list. The reader and writer are not built yet: they come into this file with their operations.
#include <algorithm>

#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapSoundOnly | kCapSound, ".ogg", "OGG", "Ogg Vorbis", "OGG, Ogg Vorbis"};
constexpr FFEntry kWrite = {kCapSoundOnly | kCapSound, ".ogg", "OGG", "Ogg Vorbis", "OGG, Ogg Vorbis"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo* slot) {
    slot->quality = 2.5;
}

void audioSlot(QffAudio* slot) {
    slot->quality = 2.0;
    slot->hasDialog = true;
}

// The coder takes 16-bit sound between 8 and 48 kHz.
WaveFmt sound(const WaveFmt& in) {
    return SndWaveFmtMakePCM(std::clamp<int32_t>(int32_t(in.samplesPerSec), 8000, 48000), in.channels, 16);
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Ogg Theora video compression");
    CodecQuality(i, 4, -1, 10);
}

int32_t audioCodecCount() {
    return 1;
}

void audioCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Ogg Vorbis audio compression");
    CodecQuality(i, 4, -1, 10);
}

}  // namespace

extern const FormatDesc kOggFormat = {
    .id = kFmtOGG,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .audioSlot = audioSlot,
    .soundRule = sound,
    .videoCodec = videoCodec,
    .audioCodecCount = audioCodecCount,
    .audioCodec = audioCodec,
};

}  // namespace rok
