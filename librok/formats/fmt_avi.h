// AVI movies: the parts other code calls in, the names of codecs and the codec lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "librok/formats/registry.h"

namespace rok {

constexpr int32_t AviFourCC(char a, char b, char c, char d) {
    return int32_t(uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
                   uint32_t(uint8_t(d)) << 24);
}
// The first four characters of a text as a FourCC, blanks for missing ones.
int32_t AviFourCCOf(const char* text);

// ---- video compressors ----
struct VfwCodec {
    int32_t fourcc = 0;
    std::string shortName;    // up to 16 characters
    std::string description;  // up to 128
    bool about = false, configure = false, quality = false, keyFrames = false, dataRate = false;
    bool probeAccepted = false;
    int32_t defaultKeyFrames = 0;
    int32_t defaultQuality = 0;  // 0 to 100
    std::vector<uint8_t> state;
    bool sizeAccepted = false, exact = false;
    int32_t width = 0, height = 0, depth = 0, outBits = 0;
};

void VfwCodecsRecInit();
// Entries accepted for that size and depth first; the whole sorted list (entry 0 first).
const std::vector<VfwCodec>& VfwCodecsRecFilter(int32_t width, int32_t height, int32_t depth);
int32_t VfwCodecFind(int32_t fourcc);
bool VfwCodecCheck(int32_t fourcc, int32_t w, int32_t h, int32_t* outBits, int32_t* depthToUse,
                   int32_t* outHeight, int32_t* outWidth, int32_t depth);
std::string VfwGetVideoName(int32_t fourcc);
// The compressor's own dialogs, with its settings; false when it offers none.
bool VfwCodecConfigure(int32_t fourcc, std::vector<uint8_t>& state);
bool VfwCodecAbout(int32_t fourcc);

// ---- audio codecs ----
struct AcmFormat {
    WaveFmt wave = {};
    std::vector<uint8_t> extra;
    bool accepted = false;
    int32_t score = 0;
    int32_t codec = 0;  // index of its codec entry
};
struct AcmCodec {
    int32_t driver = 0;
    std::string name;  // up to 179 characters
    bool about = false, configure = false, usable = false, disabled = false;
    int32_t tag = 0;
    std::vector<int32_t> formats;  // indexes into the format list
    int32_t acceptedCount = 0, exactCount = 0;
};

void AcmCodecsRecInit();
// Filters for a PCM input; returns the codec count (entries with no accepted format included).
int32_t AcmCodecsRecFilter(const WaveFmt& pcm);
const std::vector<AcmCodec>& AcmCodecs();
const std::vector<AcmFormat>& AcmFormats();
int32_t AcmCodecFind(int32_t driver, int32_t tag);
bool AcmCodecCheck(const WaveFmt& source, const WaveFmt& dest);
std::string AcmGetAudioName(const int32_t* driver, int32_t tag);
// The driver's own dialogs; false when it offers none.
bool AcmCodecConfigure(int32_t driver);
bool AcmCodecAbout(int32_t driver);

// The entries of the codec list exports: those accepted for the size and depth, or for the PCM input.
std::vector<RokCodecInfo> AviVideoCodecList(int32_t width, int32_t height, int32_t bpp);
std::vector<RokCodecInfo> AviAudioCodecList(int32_t rate, int32_t channels, int32_t bits);

}  // namespace rok
