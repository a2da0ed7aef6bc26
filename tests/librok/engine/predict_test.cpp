// Remaining-time estimates, granules and clock strings.
#include <gtest/gtest.h>

#include "librok/engine/predict.h"

namespace {

using namespace rok;

TEST(SecToStr, ClockStrings) {
    // 3725.5 is 3600 + 120 + 5.5, so 01:02:05. Without flag 8 the fraction is cut, not rounded
    // (59.9 gives 59). With flags 0 the value decides the units: 61 needs minutes, and 0 gives an
    // empty string.
    struct Case {
        int32_t flags;
        double seconds;
        const char* text;
    } cases[] = {
        {7, 3725.5, "01:02:05"}, {7, 0.0, "00:00:00"}, {7, 59.9, "00:00:59"},   {0, 59.9, "59"},
        {0, 61.0, "01:01"},      {0, 0.0, ""},         {8, 0.25, "0.250"},      {15, 3725.5, "01:02:05.500"},
        {4, 0.5, "00"},          {2, 5.0, "00:05"},    {0, 7200.0, "02:00:00"}, {7, 360000.0, "100:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecToStr(c.flags, c.seconds), c.text) << c.flags << " " << c.seconds;
}

TEST(Predict, TimeGranulate) {
    // Steps grow with the value: 62 and 64 go to the nearest 5, 1000 to the nearest 60 (1020),
    // 4000 to the nearest 300 (3900). The result does not drop below 1.
    struct Case {
        double in, out;
    } cases[] = {{0.2, 1},     {0, 1},   {62, 60}, {64, 65},    {1000, 1020},
                 {3700, 3600}, {2.5, 3}, {60, 60}, {4000, 3900}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Predict_TimeGranulate(c.in), c.out) << c.in;
}

TEST(Predict, SettlesAtSteadySpeed) {
    Predictor p;
    Predict_Init(p);
    // 10 frames per second; 200 frames left after every step.
    for (int step = 1; step <= 120; ++step) {
        // Ten units a second with 200 left gives 200 / 10 = 20.
        const int64_t done = step * 10;
        const double remaining = Predict_GetRemainingEx(p, done, done + 200, step * 1.0);
        EXPECT_NEAR(remaining, 20.0, 1e-9) << step;
    }
}

TEST(Predict, NoTotalOnlyRemembers) {
    Predictor p;
    EXPECT_EQ(Predict_GetRemainingEx(p, 50, 0, 5.0), 0.0);
    EXPECT_EQ(p.lastUnits, 50);
    EXPECT_EQ(p.windowUnits, 0);
    EXPECT_DOUBLE_EQ(Predict_TimeGranulate(0.0 + Predict_GetRemainingEx(p, 60, 0, 6.0)), 1.0);
}

TEST(Predict, WindowCountsCallsNotSeconds) {
    Predictor p;
    // First 50 calls at 1 frame/s, then 50 at 4 frames/s: the slow ones leave the window.
    int64_t done = 0;
    double t = 0;
    for (int i = 0; i < 50; ++i) {
        done += 1;
        Predict_GetRemainingEx(p, done, 1000000, t += 1.0);
    }
    double r = 0;
    for (int i = 0; i < 50; ++i) {
        done += 4;
        r = Predict_GetRemainingEx(p, done, done + 400, t += 1.0);
    }
    // 400 left at 4 per second is 100. Were the slow calls still counted, 250 units in 100 seconds
    // would give 160.
    EXPECT_NEAR(r, 100.0, 1e-9);
}

}  // namespace
