// The shared helpers' worked numbers.
#include "app/store/helpers.h"

#include <gtest/gtest.h>

using namespace pub;

// Holds the small display helpers to fixed results: durations and effect numbers as text, pictures
// fitted into a box, and the step that scrolls a list entry into view. No store is opened, and
// each test can run alone.
TEST(Helpers, SecondsToText) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00 时 00 分 00 秒"},    {59, "00 时 00 分 59 秒"},  {3600, "01 时 00 分 00 秒"},
        {3725, "01 时 02 分 05 秒"}, {600, "00 时 10 分 00 秒"}, {360000, "100 时 00 分 00 秒"},
    };
    for (auto [s, text] : cases) EXPECT_EQ(SecondsToText(s), text) << s;
}

TEST(Helpers, EffectNames) {
    EXPECT_EQ(EffectName(0), "随机效果");
    EXPECT_EQ(EffectName(1), "淡入淡出");
    EXPECT_EQ(EffectName(64), "椭贺向内渐铺显示");
    EXPECT_EQ(EffectName(105), "星形顺时针旋转");
    EXPECT_EQ(EffectName(106), "000 随机效果");
    EXPECT_EQ(EffectName(-1), "000 随机效果");
    EXPECT_EQ(EffectListText(1), "001 淡入淡出");
    EXPECT_EQ(EffectListText(100), "100 栏栅不等垂直扫描");
}

TEST(Helpers, FitImage) {
    FitRect r;
    // The width limits the size: 173 * 300 / 400 = 129.75, which this helper cuts to 129 where
    // ShowFitted rounds it to 130.
    ASSERT_TRUE(FitImage(400, 300, 173, 138, r));
    EXPECT_EQ(r.width, 173);
    EXPECT_EQ(r.height, 129);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 4);  // round(4.5) to even
    ASSERT_TRUE(FitImage(300, 400, 200, 100, r));
    EXPECT_EQ(r.height, 100);
    EXPECT_EQ(r.width, 75);
    EXPECT_EQ(r.left, 62);  // round(62.5) to even
    EXPECT_FALSE(FitImage(0, 10, 100, 100, r));
}

TEST(Helpers, ShowFitted) {
    FitRect r;
    ASSERT_TRUE(ShowFitted(400, 300, 173, 138, r));
    EXPECT_EQ(r.width, 173);
    EXPECT_EQ(r.height, 130);  // round(129.75)
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 4);
    ASSERT_TRUE(ShowFitted(3, 2, 100, 100, r));
    EXPECT_EQ(r.height, 67);  // round(66.67)
    EXPECT_EQ(r.top, 16);
    EXPECT_FALSE(ShowFitted(0, 0, 100, 100, r));
}

TEST(Helpers, ScrollIntoView) {
    EXPECT_EQ(ScrollIntoView(5, 0, 10), 0);
    EXPECT_EQ(ScrollIntoView(10, 0, 10), 0);  // just below the fully visible rows: no scroll
    // The result is a step to add, not a new top row: from top 0, a step of 2 shows rows 2 to 11,
    // with row 11 last.
    EXPECT_EQ(ScrollIntoView(11, 0, 10), 2);
    EXPECT_EQ(ScrollIntoView(2, 5, 10), -3);
}
