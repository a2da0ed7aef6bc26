// The remaining-time estimate the progress display shows.
#include <gtest/gtest.h>

#include <vector>

#include "app/production/estimate.h"

using namespace albrava;

TEST(RemainingEstimate, WaitsForTheFirstFramesThenNeverJumpsByMoreThanTwice) {
    struct Case {
        const char* what;
        std::vector<double> raw;  // one report per frame, from frame 0
    } cases[] = {
        // A 30-second job whose first frames are slow: the library first says 48 minutes.
        {"slow start", {2880, 2880, 1500, 900, 400, 200, 120, 60, 40, 35, 2880, 30, 29, 28, 1, 27, 26, 25}},
        {"sudden slowdown", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 500, 500, 500, 500, 500, 500}},
        {"sudden speedup", {600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        RemainingEstimate e;
        double previous = -1;
        for (size_t frame = 0; frame < c.raw.size(); ++frame) {
            const double shown = e.update(static_cast<int64_t>(frame), c.raw[frame]);
            if (static_cast<int64_t>(frame) < RemainingEstimate::kFirstFrame) {
                EXPECT_LT(shown, 0) << c.what << " frame " << frame;
                continue;
            }
            ASSERT_GT(shown, 0) << c.what << " frame " << frame;
            if (previous > 0) {
                EXPECT_LE(shown, previous * 2) << c.what << " frame " << frame;
                EXPECT_GE(shown, previous / 2) << c.what << " frame " << frame;
            }
            previous = shown;
        }
    }
}

TEST(RemainingEstimate, FollowsASteadyEstimate) {
    RemainingEstimate e;
    double shown = -1;
    for (int frame = 0; frame < 100; ++frame) shown = e.update(frame, frame < 20 ? 400 : 20);
    EXPECT_NEAR(shown, 20, 0.5);
    // Missing or nonsense values leave the estimate as it was.
    EXPECT_EQ(e.update(100, -1), shown);
}

TEST(DiscSizeEstimate, FollowsTheDiscsRates) {
    // A VCD fills 75 packs of 2324 bytes a second: the 1 h 42 min stream of 1.07 GB.
    for (bool ntsc : {false, true}) {
        const SizeEstimate vcd = EstimateDiscSize(DiscFormat::VCD, ntsc, 6120);
        EXPECT_EQ(vcd.bytes, int64_t(6120) * 75 * 2324);
        EXPECT_FALSE(vcd.upperBound);
    }
    // SVCD and DVD: at most their average video rate with the sound and the packs' headers.
    const struct {
        DiscFormat format;
        int64_t rates;  // bit/s of video and sound
    } upper[] = {{DiscFormat::SVCD, 2040000 + 224000}, {DiscFormat::DVD, 6000000 + 192000}};
    for (const auto& c : upper) {
        const SizeEstimate e = EstimateDiscSize(c.format, false, 3600);
        EXPECT_TRUE(e.upperBound);
        EXPECT_GT(e.bytes, 3600 * c.rates / 8);
        EXPECT_LT(e.bytes, 3600 * c.rates / 8 * 103 / 100);
    }
    EXPECT_EQ(EstimateDiscSize(DiscFormat::MP4, false, 3600).bytes, 0);
    EXPECT_EQ(EstimateDiscSize(DiscFormat::DVD, false, 0).bytes, 0);

    // Three pictures held an hour each: 3:00:06 with their transitions, past an 80-minute CD for sure,
    // and perhaps past a DVD.
    Timeline t;
    t.totalFrames = 3 * (51 + 3600 * 25);
    EXPECT_DOUBLE_EQ(TimelineSeconds(t), 10806.12);
    const DiscSpace vcd = DiscSpaceAhead(DiscFormat::VCD, false, t);
    EXPECT_FALSE(vcd.fits);
    EXPECT_TRUE(vcd.certain);
    const DiscSpace dvd = DiscSpaceAhead(DiscFormat::DVD, false, t);
    EXPECT_FALSE(dvd.fits);
    EXPECT_FALSE(dvd.certain);
}
