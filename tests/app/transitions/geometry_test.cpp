// The effect table, the shared geometry and the preconditions every step checks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/transitions/effects.h"
#include "test_pictures.h"

using namespace transitions_test;

namespace {

// Checks the arithmetic and the table that the effects share, then calls each effect with
// arguments it must turn down. EffectGeometry turns a rectangle, a detail and a progress into the
// sizes used for drawing, and FindEffect maps the effect numbers, which start at 1, onto the
// Effects array. The refusal tests compare checksums of the destination before and after a call,
// so a single changed pixel would show.
TEST(EffectGeometry, WorkedNumbers) {
    struct Case {
        int w, h, progress;
        TEffectGeometry want;
    };
    // The longer side is scaled by the progress and rounded, and the shorter one follows from that
    // result. At 720 x 576 and progress 6, X is 43.2, so 43, and Y is 43 x 576 / 720 = 34.4, so
    // 34; 6 percent of 576 would be 34.56 and round to 35.
    const Case cases[] = {
        {720, 576, 50, {720, 576, 360, 288, 40}},
        {720, 576, 2, {720, 576, 14, 11, 40}},
        {720, 576, 6, {720, 576, 43, 34, 40}},
        {720, 576, 100, {720, 576, 720, 576, 40}},
        {185, 153, 50, {185, 153, 93, 77, 10}},
        {320, 288, 25, {320, 288, 80, 72, 18}},
        {288, 320, 25, {288, 320, 72, 80, 18}},  // portrait: the height is measured first
        {9, 9, 100, {9, 9, 9, 9, 1}},
    };
    for (const Case& c : cases) {
        const TEffectGeometry g = EffectGeometry(TRect{0, 0, c.w, c.h}, 5, c.progress);
        EXPECT_EQ(g.W, c.want.W);
        EXPECT_EQ(g.H, c.want.H);
        EXPECT_EQ(g.X, c.want.X) << c.w << "x" << c.h << " at " << c.progress;
        EXPECT_EQ(g.Y, c.want.Y) << c.w << "x" << c.h << " at " << c.progress;
        EXPECT_EQ(g.Grain, c.want.Grain) << c.w << "x" << c.h;
    }
}

TEST(EffectTable, NamesAndNumbers) {
    std::set<std::string> names;
    for (int n = 1; n <= EffectCount; ++n) {
        const TEffect* e = FindEffect(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e, &Effects[n - 1]);
        ASSERT_NE(e->Proc, nullptr);
        ASSERT_NE(e->Name, nullptr);
        names.insert(e->Name);
    }
    // One fewer than the 105 effects, because the set keeps a repeated name once.
    EXPECT_EQ(names.size(), 104u) << "only effects 20 and 27 share a name";
    EXPECT_STREQ(Effects[19].Name, "Expand in from top");
    EXPECT_STREQ(Effects[26].Name, "Expand in from top");
    struct Named {
        int n;
        const char* name;
    };
    for (const Named& c :
         {Named{1, "Fade"}, Named{2, "Slide in from right"}, Named{40, "Quarters Slide in to middle"},
          Named{55, "Unven shred from bottom"}, Named{64, "Circular reveal to centre"},
          Named{89, "Starburst clockwise from center"}, Named{95, "Push right"},
          Named{99, "Blind vertically"}, Named{105, "Rotational star"}})
        EXPECT_STREQ(FindEffect(c.n)->Name, c.name) << c.n;
    EXPECT_EQ(FindEffect(0), nullptr);
    EXPECT_EQ(FindEffect(106), nullptr);
    EXPECT_EQ(FindEffect(-1), nullptr);
}

// Steps outside the calling contract draw nothing and never fault.
TEST(EffectPreconditions, BrokenCallsDrawNothing) {
    struct Case {
        const char* what;
        int w, h;
        TRect r;
        int detail, progress;
    };
    const Case cases[] = {
        {"progress 0", 40, 30, {0, 0, 40, 30}, 5, 0},
        {"negative progress", 40, 30, {0, 0, 40, 30}, 5, -7},
        {"longer side 8", 8, 8, {0, 0, 8, 8}, 5, 50},
        {"empty rectangle", 40, 30, {0, 0, 0, 30}, 5, 50},
        {"detail 0", 40, 30, {0, 0, 40, 30}, 0, 50},
        {"negative detail", 40, 30, {0, 0, 40, 30}, -5, 50},
        {"rectangle larger than the bitmaps", 40, 30, {0, 0, 41, 30}, 5, 50},
        {"overflowing rectangle", 40, 30, {-2147483647, 0, 2147483647, 30}, 5, 50},
    };
    for (const Case& c : cases)
        for (int n = 1; n <= EffectCount; ++n) {
            Picture dst(c.w, c.h, 3), src(c.w, c.h, 3);
            src.coordinates(1);
            const uint32_t before = dst.crc();
            // Takes the rectangle from the case and not from dst.rect(), since several cases are
            // about a rectangle that does not fit the bitmaps or whose width overflows an int.
            Effects[n - 1].Proc(dst.view(), src.view(), c.r, c.detail, c.progress);
            ASSERT_EQ(dst.crc(), before) << c.what << ", effect " << n;
            ASSERT_TRUE(dst.paddingIntact()) << c.what << ", effect " << n;
        }
    Picture dst(20, 20), src(20, 20);
    // A zeroed bitmap has no size and no pixels. Nothing is compared in this loop: getting through
    // it without a fault is the test, once for the destination and once for the source.
    Bitmap24 none{};
    for (int n = 1; n <= EffectCount; ++n) {
        Effects[n - 1].Proc(none, src.view(), src.rect(), 5, 50);
        Effects[n - 1].Proc(dst.view(), none, src.rect(), 5, 50);
    }
}

// A grain larger than the side gives the blinds a spacing of 0, which must not hang.
TEST(EffectPreconditions, BlindsSurviveAZeroSpacing) {
    for (int n : {99, 100}) {
        Picture dst(40, 30), src(40, 30);
        src.coordinates(1);
        Effects[n - 1].Proc(dst.view(), src.view(), dst.rect(), 200, 100);
        EXPECT_TRUE(dst.samePixels(src)) << n;
    }
}

}  // namespace
