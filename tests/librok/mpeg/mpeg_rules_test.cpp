// MPEG rules: legal frame rates, the sound format, stream classes and codec fallbacks.
#include <gtest/gtest.h>

#include "librok/formats/fmt_mpeg_rules.h"

namespace {

using namespace rok;

// Runs tables of inputs through the MPEG rule functions and compares the results; no handle or
// file is involved. Rates come first, then the sound format, the stream class and the codec used
// in place of a disabled one. The rate and codec tables also show what the rules do with input
// they cannot take as it is.
TEST(MpegRate, SnapsUpToALegalRate) {
    // A rate goes up to the next legal one: 23.98 is just above 24000 / 1001, about 23.976, so it
    // becomes 24, not 23.976. Beyond the top, 70 comes down to 60. Zero and negative rates give
    // 25.
    struct Case {
        double in;
        int32_t code;
        double out;
    } cases[] = {{26, 4, 30000.0 / 1001.0},
                 {20, 3, 25},
                 {70, 8, 60},
                 {25, 3, 25},
                 {30000.0 / 1001.0, 4, 30000.0 / 1001.0},
                 {24, 2, 24},
                 {23.98, 2, 24},
                 {0, 3, 25},
                 {-1, 3, 25},
                 {50, 6, 50},
                 {59.95, 8, 60},
                 {24000.0 / 1001.0, 1, 24000.0 / 1001.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MpgRateCode(c.in), c.code) << c.in;
        EXPECT_DOUBLE_EQ(MpgLegalRate(c.in), c.out) << c.in;
    }
}

// The rate rises to the next of 32000, 44100 and 48000, so 32001 becomes 44100, and 96000 drops to
// 48000. The stereo flag can add a channel but does not remove one: 96 kHz stereo stays stereo
// with the flag off. Depth comes out as 16.
TEST(MpegAudio, FormatRule) {
    struct Case {
        MpgPcmFormat in;
        bool stereo;
        MpgPcmFormat out;
    } cases[] = {
        {{44100, 1, 16}, true, {44100, 2, 16}},  {{22050, 1, 8}, true, {32000, 2, 16}},
        {{22050, 1, 8}, false, {32000, 1, 16}},  {{48000, 2, 16}, true, {48000, 2, 16}},
        {{96000, 2, 24}, false, {48000, 2, 16}}, {{32000, 2, 16}, true, {32000, 2, 16}},
        {{32001, 2, 16}, true, {44100, 2, 16}},
    };
    for (const Case& c : cases) {
        const MpgPcmFormat o = MpgAudioFormat(c.in, c.stereo);
        EXPECT_EQ(o.sampleRate, c.out.sampleRate) << c.in.sampleRate;
        EXPECT_EQ(o.channels, c.out.channels) << c.in.sampleRate;
        EXPECT_EQ(o.bitsPerSample, c.out.bitsPerSample);
    }
}

// Neighbouring rows differ little, to show where a class ends: 352 x 288 is a VCD at 1150 kbps but
// plain MPEG-1 at 1214.
TEST(MpegClass, ByHeaderTraits) {
    struct Case {
        MpgStreamTraits s;
        int32_t cls;
    } cases[] = {
        {{false, true, true, 1150, 352, 288}, kMpgVcd},   {{false, true, true, 1150, 352, 240}, kMpgVcd},
        {{false, true, true, 1214, 352, 288}, kMpgMpeg1}, {{false, false, true, 1150, 352, 288}, kMpgMpeg1},
        {{true, true, true, 2376, 480, 576}, kMpgSvcd},   {{true, true, true, 6000, 720, 576}, kMpgDvd},
        {{true, true, false, 8000, 720, 480}, kMpgDvd},   {{true, true, false, 9000, 720, 576}, kMpgMpeg2},
        {{true, false, true, 6000, 720, 576}, kMpgMpeg2}, {{false, true, true, 1150, 320, 240}, kMpgMpeg1},
    };
    for (const Case& c : cases) EXPECT_EQ(MpgClassify(c.s), c.cls) << c.s.kbps << " " << c.s.width;
}

// With both switches off, SVCD falls back to VCD, while DVD and MPEG-2 fall back to MPEG-1. MPEG-4
// depends on its own switch, so it becomes MPEG-1 even when MPEG-2 is on.
TEST(MpegCodec, FallbacksWithoutTheNewerCoders) {
    struct Case {
        int32_t slot;
        bool m2, m4;
        int32_t used;
    } cases[] = {{kMpgDvd, false, false, kMpgMpeg1},   {kMpgSvcd, false, false, kMpgVcd},
                 {kMpgMpeg2, false, false, kMpgMpeg1}, {kMpgVcd, false, false, kMpgVcd},
                 {kMpgDvd, true, false, kMpgDvd},      {kMpgMpeg4, true, false, kMpgMpeg1},
                 {kMpgMpeg4, false, true, kMpgMpeg4},  {kMpgMpeg4, true, true, kMpgMpeg4}};
    for (const Case& c : cases) EXPECT_EQ(MpgEffectiveCodec(c.slot, c.m2, c.m4), c.used) << c.slot;
}

}  // namespace
