// Frame-rate matching, source ranges and sound chunk sizes of the conversion loop.
#include <gtest/gtest.h>

#include <vector>

#include "librok/engine/con_math.h"
#include "librok/frame/rok.h"

namespace {

using namespace rok;

// Runs FrameRepeatCount over consecutive source frames and collects how often each is written.
// `carry` must live across the whole loop, because it holds the fraction left by earlier frames;
// the first call is flagged by i == 0.
std::vector<int> Repeats(double outRate, double srcRate, bool keep, int frames) {
    std::vector<int> out;
    double carry = 0;
    const double ratio = FrameRateRatio(outRate, srcRate);
    for (int i = 0; i < frames; ++i) out.push_back(FrameRepeatCount(carry, ratio, i == 0, keep));
    return out;
}

// At 25 from 10 the ratio is 2.5, so the running totals are 2, 5, 7, 10, 12, 15: the half left by
// one frame is paid out by the next. At 25 from 50 the ratio is 0.5 and every second frame is
// dropped. With keep false the rates are ignored and each frame is written once.
TEST(KeepDuration, RepeatsFollowTheCarry) {
    struct Case {
        double out, src;
        bool keep;
        std::vector<int> expected;
    } cases[] = {
        {25, 10, true, {2, 3, 2, 3, 2, 3}},
        {25, 50, true, {1, 0, 1, 0, 1, 0}},
        {25, 10, false, {1, 1, 1, 1, 1, 1}},
        {25, 50, false, {1, 1, 1, 1, 1, 1}},
        {25, 5, true, {5}},                   // an image in memory at 5 frames per second
        {25, 100, true, {1, 0, 0, 0, 1, 0}},  // the first frame is always written
        {25, 0, true, {1, 1, 1}},             // unknown source rate keeps frames 1:1
        {25, 25, true, {1, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repeats(c.out, c.src, c.keep, static_cast<int>(c.expected.size())), c.expected)
            << c.out << "/" << c.src << " keep " << c.keep;
}

// The ratio is about 1.1988, so 2500 frames should give about 2997 writes. Losing the fraction at
// each frame would give only 2500, which is why the total may be off by one at most.
TEST(KeepDuration, AverageHoldsOverALongRun) {
    const std::vector<int> r = Repeats(30000.0 / 1001.0, 25.0, true, 2500);
    int total = 0;
    for (int n : r) total += n;
    EXPECT_NEAR(total, 2500 * (30000.0 / 1001.0) / 25.0, 1.0);
}

RangeRequest Req(int32_t start, int32_t len, double startTime = K_AUTO_DOUBLE,
                 double lenTime = K_AUTO_DOUBLE) {
    return RangeRequest{start, len, startTime, lenTime};
}

// Video starts count from 1. A start of -5 is raised to 1, a length of 100 is cut to the 10 frames
// there are, and a start of 11 is invalid. Times are turned into frames with the rounding shown in
// the table: 0.03 s is 0.75 frames, plus 0.4999 truncates to 1, while 0.01 s is 0.25 and truncates
// to 0, an empty and so invalid range.
TEST(VideoRange, StartLengthAndDirection) {
    struct Case {
        RangeRequest req;
        double rate;
        int64_t frames;
        int32_t dir;
        bool valid;
        int64_t start, length;
        int32_t step;
    } cases[] = {
        {Req(K_AUTO, K_AUTO), 25, 10, 1, true, 1, 10, 1},
        {Req(3, 4), 25, 10, -1, true, 6, 4, -1},  // third to sixth frame, backwards from the sixth
        {Req(3, 4), 25, 10, 1, true, 3, 4, 1},
        {Req(1, 100), 25, 10, 1, true, 1, 10, 1},
        {Req(11, K_AUTO), 25, 10, 1, false, 0, 0, 1},
        {Req(1, 0), 25, 10, 1, false, 0, 0, 1},
        {Req(-5, 2), 25, 10, 1, true, 1, 2, 1},
        {Req(K_AUTO, K_AUTO, 0.2, 0.2), 25, 10, 1, true, 6, 5, 1},  // Trunc(5 + 0.4999) + 1
        {Req(K_AUTO, K_AUTO, K_AUTO_DOUBLE, 0.03), 25, 10, 1, true, 1, 1, 1},
        {Req(K_AUTO, K_AUTO, K_AUTO_DOUBLE, 0.01), 25, 10, 1, false, 0, 0, 1},
        {Req(K_AUTO, K_AUTO), 25, 1, 1, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const VideoRange r = ResolveVideoRange(c.req, c.rate, c.frames, c.dir);
        EXPECT_EQ(r.valid, c.valid) << c.req.start << "," << c.req.length;
        // The start and length of an invalid row are only fillers, so they are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(r.start, c.start) << c.req.start << "," << c.req.length;
        EXPECT_EQ(r.length, c.length) << c.req.start << "," << c.req.length;
        EXPECT_EQ(r.step, c.step);
    }
}

// Audio starts count from 0, unlike video. At 44100 Hz, 1.0 s and 0.5 s become 44100 and 22050
// samples. A start of 80000 leaves 88200 - 80000 = 8200 samples, so the length of 50000 is cut,
// and a start of 88200 is one past the last sample.
TEST(AudioRange, StartAndLength) {
    struct Case {
        RangeRequest req;
        double rate;
        int64_t samples;
        bool valid;
        int64_t start, length;
    } cases[] = {
        {Req(K_AUTO, K_AUTO), 44100, 88200, true, 0, 88200},
        {Req(0, K_AUTO), 44100, 88200, true, 0, 88200},
        {Req(K_AUTO, K_AUTO, 1.0, 0.5), 44100, 88200, true, 44100, 22050},
        {Req(80000, 50000), 44100, 88200, true, 80000, 8200},
        {Req(88200, K_AUTO), 44100, 88200, false, 0, 0},
        {Req(-3, 10), 44100, 88200, true, 0, 10},
    };
    for (const Case& c : cases) {
        const AudioRange r = ResolveAudioRange(c.req, c.rate, c.samples);
        EXPECT_EQ(r.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.length, c.length);
    }
}

// The third row is the one that follows the video: 7 frames at 25 per second take 7 * 48000 / 25 =
// 13440 samples. The other flag combinations get one full second of sound.
TEST(AudioChunk, FollowsTheVideo) {
    EXPECT_EQ(AudioChunkSamples(false, false, false, 0, 44100, 25), 44100);
    EXPECT_EQ(AudioChunkSamples(true, false, true, 25, 44100, 25), 44100);
    EXPECT_EQ(AudioChunkSamples(true, true, false, 7, 48000, 25), 13440);
    EXPECT_EQ(AudioChunkSamples(true, false, false, 3, 48000, 25), 48000);
}

}  // namespace
