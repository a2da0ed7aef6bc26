// MPEG stream rules that need no coder: legal frame rates, the sound format and stream classes.
#pragma once

#include <cstdint>

namespace rok {

// Process-wide switches: the MPEG-2 and MPEG-4 coders are offered only once the host enables them.
extern bool gMpeg2Enabled;
extern bool gMpeg4Enabled;

// MPEG codec codes of the video slot.
enum MpgCodec : int32_t {
    kMpgMpeg1 = 0,
    kMpgVcd = 1,
    kMpgMpeg2 = 2,
    kMpgSvcd = 3,
    kMpgDvd = 4,
    kMpgMpeg4 = 5,
    kMpgH264 = 6,     // H.264 and AAC in MP4; a repeated frame is stored once, shown for longer
    kMpgH264Cfr = 7,  // the same at a constant frame rate
};

// The MPEG formats' audio codec codes: layer II, AC3, and AAC for MP4.
enum MpgAudioCodec : int32_t { kMpgAudioMp2 = 2, kMpgAudioAc3 = 4, kMpgAudioAac = 5 };

// Legal frame rates by MPEG frame rate code (index 0 holds 0).
extern const double kMpgFrameRates[9];

// Code of the smallest legal rate not below the rate; rates below 23.976 count as 25.
int32_t MpgRateCode(double rate);
double MpgLegalRate(double rate);

struct MpgPcmFormat {
    int32_t sampleRate;
    int32_t channels;
    int32_t bitsPerSample;
};

// 32, 44.1 or 48 kHz by the input rate, 16 bits, stereo when forced.
MpgPcmFormat MpgAudioFormat(const MpgPcmFormat& in, bool forceStereo);

// What the stream header says about a video stream.
struct MpgStreamTraits {
    bool mpeg2;
    bool constrained;
    bool vcdCompatible;
    int32_t kbps;
    int32_t width;
    int32_t height;
};

// 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD.
int32_t MpgClassify(const MpgStreamTraits& s);

// The codec the writer really uses when the MPEG-2 or MPEG-4 coders are not enabled.
int32_t MpgEffectiveCodec(int32_t slotCodec, bool mpeg2Enabled, bool mpeg4Enabled);

}  // namespace rok
