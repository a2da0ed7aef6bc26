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
