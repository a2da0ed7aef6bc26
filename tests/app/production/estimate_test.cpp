// The remaining-time estimate the progress display shows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/production/estimate.h"

using namespace albrava;

namespace {

// A run as the progress display sees it: the seconds at which each frame is done.
struct SimulatedRun {
    std::vector<double> doneAt;
    int64_t total() const { return static_cast<int64_t>(doneAt.size()); }
    double seconds() const { return doneAt.back(); }
};

// PICTURES cycles of 51 transition frames costing TRANSITION seconds each and HELD frames costing
// HOLD each, after a start of STARTUP seconds.
SimulatedRun slideshow(int pictures, int held, double transition, double hold, double startup) {
    SimulatedRun run;
    double t = startup;
    for (int p = 0; p < pictures; ++p) {
        for (int f = 0; f < 51; ++f) run.doneAt.push_back(t += transition);
        for (int f = 0; f < held; ++f) run.doneAt.push_back(t += hold);
    }
    return run;
}

}  // namespace

// Whatever the mix of frames, the time left shown through a run is near what the run then really
// takes. A window over the last frames alone is fooled by a stretch of cheap held
// frames: it says a few seconds where minutes are left.
TEST(RemainingEstimate, FollowsTheRunsOwnRate) {
    const struct {
        const char* what;
        SimulatedRun run;
        std::vector<int> percents;  // where the shown time is compared with the truth
    } cases[] = {
        // A thousand pictures, each coded in a transition and then held almost for free.
        {"1000-picture DVD", slideshow(1000, 75, 0.0012, 0.00005, 1.5), {10, 50, 90}},
        {"MP4 720p", slideshow(300, 75, 0.012, 0.0005, 4), {10, 50, 90}},
        {"even frames", slideshow(200, 25, 0.01, 0.01, 0.5), {10, 50, 90}},
        // At 10 % only two cycles are done, too few for any rate to hold.
        {"few long-held pictures", slideshow(20, 1500, 0.02, 0.0004, 2), {50, 90}},
    };
    for (const auto& c : cases) {
        RemainingEstimate e;
        const int64_t total = c.run.total();
        for (int64_t f = 0; f < total; ++f) {
            const double shown = e.update(f + 1, total, c.run.doneAt[static_cast<size_t>(f)]);
            if (c.run.doneAt[static_cast<size_t>(f)] < RemainingEstimate::kSettleSeconds) {
                EXPECT_LT(shown, 0) << c.what << " frame " << f;
                continue;
            }
            for (int percent : c.percents) {
                if (f + 1 != total * percent / 100) continue;
                const double left = c.run.seconds() - c.run.doneAt[static_cast<size_t>(f)];
                ASSERT_GE(shown, 0) << c.what << " at " << percent << " %";
                EXPECT_NEAR(shown, left, 0.15 * left + 0.5) << c.what << " at " << percent << " %";
            }
        }
    }
}

// Until the run has gone on past its first seconds there is no estimate; at the end none is left.
TEST(RemainingEstimate, WaitsForTheFirstSecondsAndEndsAtNothing) {
    RemainingEstimate e;
    EXPECT_LT(e.update(10, 1000, 0.5), 0);
    EXPECT_LT(e.update(100, 1000, RemainingEstimate::kSettleSeconds), 0) << "one reading is no rate";
    EXPECT_LT(e.update(110, 1000, RemainingEstimate::kSettleSeconds + 0.5), 0)
        << "half a second is too short";
    EXPECT_NEAR(e.update(200, 1000, RemainingEstimate::kSettleSeconds + 2), 16, 1e-9);  // 100 frames in 2 s
    EXPECT_EQ(e.update(1000, 1000, 30), 0);
    EXPECT_LT(RemainingEstimate().update(5, 10, std::nan("")), 0);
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
