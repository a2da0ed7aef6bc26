// MPEG stream rules that need no coder.
#include "librok/formats/fmt_mpeg_rules.h"

namespace rok {

// Pure decisions about MPEG streams, made from the arguments and one table. MpgLegalRate reads the
// table through MpgRateCode, so code and rate cannot disagree. The two switches are not read here:
// MpgEffectiveCodec takes them as arguments.
bool gMpeg2Enabled = false;
bool gMpeg4Enabled = false;

const double kMpgFrameRates[9] = {0.0,  24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0,
                                  50.0, 60000.0 / 1001.0, 60.0};

int32_t MpgRateCode(double rate) {
    if (!(rate >= kMpgFrameRates[1])) rate = 25.0;  // also catches NaN
    int32_t code = 0;
    // Counts the table entries below the rate, which works only while the table ascends. 26 passes
    // 0, 23.976, 24 and 25, giving code 4 (29.97). Stopping at index 7 caps the code at 8, so 100
    // becomes 60.
    for (int i = 0; i <= 7; ++i)
        if (kMpgFrameRates[i] < rate) ++code;
    return code;
}

double MpgLegalRate(double rate) {
    return kMpgFrameRates[MpgRateCode(rate)];
}

MpgPcmFormat MpgAudioFormat(const MpgPcmFormat& in, bool forceStereo) {
    MpgPcmFormat out = in;
    if (in.sampleRate <= 32000)
        out.sampleRate = 32000;
    else if (in.sampleRate <= 44100)
        out.sampleRate = 44100;
    else
        out.sampleRate = 48000;
    out.bitsPerSample = 16;
    if (forceStereo) out.channels = 2;
    return out;
}

int32_t MpgClassify(const MpgStreamTraits& s) {
    const int32_t plain = s.mpeg2 ? kMpgMpeg2 : kMpgMpeg1;
    if (!s.constrained) return plain;
    if (s.vcdCompatible && !s.mpeg2 && s.kbps < 1214 && s.width == 352 &&
        (s.height == 288 || s.height == 240))
        return kMpgVcd;
    if (s.vcdCompatible && s.mpeg2 && s.kbps < 2440 && s.width == 480 && (s.height == 576 || s.height == 480))
        return kMpgSvcd;
    // Bit rates from 2440 to 2499 match neither SVCD nor DVD and stay plain MPEG-2.
    if (s.mpeg2 && s.kbps >= 2500 && s.kbps <= 8000 && s.width == 720 && (s.height == 576 || s.height == 480))
        return kMpgDvd;
    return plain;
}

int32_t MpgEffectiveCodec(int32_t slotCodec, bool mpeg2Enabled, bool mpeg4Enabled) {
    // Falls to MPEG-1 even when MPEG-2 is enabled.
    if (slotCodec == kMpgMpeg4) return mpeg4Enabled ? kMpgMpeg4 : kMpgMpeg1;
    if (mpeg2Enabled) return slotCodec;
    switch (slotCodec) {
        case kMpgMpeg2:
        case kMpgDvd:
            return kMpgMpeg1;
        case kMpgSvcd:
            return kMpgVcd;
        default:
            return slotCodec;
    }
}

}  // namespace rok
