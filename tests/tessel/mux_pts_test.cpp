// Every multiplexed video packet with a time stamp carries the time of the first picture that begins in it.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.h"
#include "app/check/pts_check.h"

using namespace fixtures;

namespace {

struct Target {
    const char* name;
    int codec;
    int width, height;
    bool ntsc;
    const char* elementary;  // ffmpeg's name of the raw video format
};

const Target kTargets[] = {
    {"VcdPal", TESSEL_CODEC_VCD, 352, 288, false, "mpeg1video"},
    {"VcdNtsc", TESSEL_CODEC_VCD, 352, 240, true, "mpeg1video"},
    {"SvcdPal", TESSEL_CODEC_SVCD, 480, 576, false, "mpeg2video"},
    {"SvcdNtsc", TESSEL_CODEC_SVCD, 480, 480, true, "mpeg2video"},
    {"DvdPal", TESSEL_CODEC_DVD, 720, 576, false, "mpeg2video"},
    {"DvdNtsc", TESSEL_CODEC_DVD, 720, 480, true, "mpeg2video"},
};

void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}

// A slideshow's worth: each picture stays a second, so most pictures are small and many share a pack.
constexpr int kFrames = 300, kHold = 25;

disccheck::VideoPtsCheck::Result check(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    disccheck::VideoPtsCheck c;
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
        c.feed(reinterpret_cast<const uint8_t*>(chunk.data()), size_t(in.gcount()));
    return c.finish();
}

class MuxTimeStamps : public testing::TestWithParam<Target> {};

TEST_P(MuxTimeStamps, EveryStampedPacketCarriesItsFirstPicturesTime) {
    const Target& t = GetParam();
    // The fast encoder's program stream, as a production makes it; the high-quality encoder's, with
    // B pictures, handed over as a bare elementary stream that has decoding times only.
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality ? "B pictures, elementary stream" : "program stream");
        TempDir dir;
        Encoded e = encodeMovie(dir, t.codec, t.width, t.height, t.ntsc, kFrames, highQuality,
                                t.codec == TESSEL_CODEC_DVD ? 48000 : 44100, kHold);
        ASSERT_FALSE(e.output.empty()) << takeMessages();
        std::string output = e.output;
        if (highQuality) {
            const std::string es = dir.path("video.es");
            output = dir.path("from-es.mpg");
            std::string log;
            ASSERT_EQ(
                run("ffmpeg -v error -y -i '" + e.video + "' -c copy -f " + t.elementary + " '" + es + "'",
                    &log),
                0)
                << log;
            ASSERT_EQ(mpg_mplex(output.c_str(), es.c_str(), e.audio.c_str(), 0, t.codec,
                                t.codec == TESSEL_CODEC_VCD),
                      1)
                << takeMessages();
        }
        const auto r = check(output);
        EXPECT_GT(r.stamped, kFrames / 30);
        EXPECT_EQ(r.mismatches, 0) << "of " << r.stamped << ", the first at " << r.firstMismatchPts
                                   << ", its picture at " << r.firstExpectedPts;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, MuxTimeStamps, testing::ValuesIn(kTargets),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
