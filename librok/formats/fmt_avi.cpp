// AVI movies: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include <cstring>

#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr int32_t fourCC(char a, char b, char c, char d) {
    return int32_t(uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
                   uint32_t(uint8_t(d)) << 24);
}
constexpr int32_t kCinepak = fourCC('c', 'v', 'i', 'd');

constexpr FFEntry kRead = {kCapFrames | kCapPictures | kCapSound, ".avi.ivf.divx", "AVI",
                           "Windows Audio Video Interleaved", "AVI, Windows Audio Video Interleaved"};
constexpr FFEntry kWrite = {kCapFrames | kCapPictures | kCapSound, ".avi.divx", "AVI",
                            "Windows Audio Video Interleaved", "AVI, Windows Audio Video Interleaved"};
constexpr FFDepthRow kDepth = {{8, 15, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = kCinepak;
    slot->quality = 100.0;
    slot->hasDialog = true;
}

void audioSlot(QffAudio* slot) {
    slot->codec = 1;  // PCM
    slot->hasDialog = true;
}

// The output format chosen for a PCM input stays while the input does not change.
bool audioPrepare(QffAudio* slot, const WaveFmt& input) {
    if (slot->outFormat && std::memcmp(&slot->inputPcm, &input, sizeof input) == 0) return true;
    slot->outFormat = input;
    slot->inputPcm = input;
    return true;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "");  // no installed compressor stands behind this entry
}

void audioCodec(int32_t, int32_t count, RokCodecInfo* i) {
    i->valid = count > 0 ? -1 : 0;
}

}  // namespace

extern const FormatDesc kAviFormat = {
    .id = kFmtAVI,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .audioSlot = audioSlot,
    .audioPrepare = audioPrepare,
    .videoCodec = videoCodec,
    .audioCodec = audioCodec,
    .probesUnknown = true,
};

}  // namespace rok
