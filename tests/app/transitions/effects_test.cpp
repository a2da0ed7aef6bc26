// The worked numbers of the effects: fade sequences, push, slides, rolls, stripes, sweeps, rotations, blinds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "app/transitions/region_builders.h"
#include "platform/random.h"
#include "test_pictures.h"

using namespace transitions_test;

namespace {

// The set of pixels a single step on a blank destination takes from the source.
Region revealed(int effect, int w, int h, int progress) {
    // Both pictures start out black and only the source becomes white, so a blue value of 255
    // marks a pixel that this step copied. What earlier steps would have revealed is not included.
    Picture dst(w, h), src(w, h);
    src.fill(255, 255, 255);
    FindEffect(effect)->Proc(dst.view(), src.view(), dst.rect(), 5, progress);
    Region r;
    r.reset(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (dst.px(x, y)[0] == 255) r.addRect(x, y, x + 1, y + 1);
    return r;
}

TEST(Fade, ChannelSequencesUnderTheProductionSteps) {
    struct Case {
        uint8_t from, to;
        std::vector<int> firstFive;
    };
    for (const Case& c : {Case{200, 0, {196, 188, 176, 161, 144}}, Case{0, 200, {4, 11, 22, 36, 52}}}) {
        Picture dst(10, 2), src(10, 2);
        dst.fill(c.from, c.from, c.from);
        src.fill(c.to, c.to, c.to);
        std::vector<int> seen;
        for (int p = 2; p <= 100; p += 2) {
            // Each step closes p percent of the gap still left and drops the fraction, working on
            // what the step before left in dst. From 200 to 0: 200 x 0.98 = 196, 196 x 0.96 =
            // 188.16, so 188, then 188 x 0.94 = 176.72, so 176.
            FindEffect(1)->Proc(dst.view(), src.view(), dst.rect(), 5, p);
            seen.push_back(dst.px(9, 1)[2]);
            // Blue of the first pixel against red of the last one shows that the whole grey
            // picture moves together.
            ASSERT_EQ(dst.px(9, 1)[0], dst.px(0, 0)[2]);
        }
        EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5), c.firstFive);
        EXPECT_EQ(seen.back(), c.to) << "exact at 100";
        // Dropping the fraction treats the directions differently. Downwards the value reaches 0
        // early; upwards it stalls, since 199 plus 98 percent of the last unit is 199.98 and stays
        // 199. Only progress 100 closes the gap.
        for (size_t k = 20; k < 49; ++k) {
            if (c.to == 0) {
                EXPECT_EQ(seen[k - 1], 0) << "step " << k;
            } else {
                EXPECT_TRUE(seen[k] == 198 || seen[k] == 199) << "step " << k + 1 << ": " << seen[k];
            }
        }
        if (c.to == 0) {
            // Index 9 is the tenth step, progress 20: 73 x 0.8 = 58.4, kept as 58.
            EXPECT_EQ(seen[9], 58);
        }
    }
    // The preview stops at 96, a unit or two short.
    Picture dst(10, 2), src(10, 2);
    src.fill(200, 200, 200);
    for (int p = 4; p <= 96; p += 4) FindEffect(1)->Proc(dst.view(), src.view(), dst.rect(), 5, p);
    EXPECT_GE(dst.px(0, 0)[0], 197);
    EXPECT_LT(dst.px(0, 0)[0], 200);
}

TEST(Push, RightMovesTheOutgoingPictureByEveryStep) {
    Picture dst(720, 576), src(720, 576), outgoing(720, 576);
    outgoing.coordinates(0);
    dst.coordinates(0);
    src.coordinates(1);
    runSteps(95, dst, src, 2, 6);  // X = 14, 29, 43
    // The three steps moved the outgoing picture by 14 + 29 + 43 = 86 columns in total. Every
    // seventh column is enough of a sample.
    for (int x = 86; x < 720; x += 7) ASSERT_TRUE(dst.samePixel(x, 300, outgoing, x - 86, 300)) << x;
    // Left of it: this step's band, then the bands of steps 2 and 1 carried along.
    for (int x = 0; x < 43; ++x) ASSERT_TRUE(dst.samePixel(x, 10, src, 677 + x, 10)) << x;
    for (int x = 43; x < 72; ++x) ASSERT_TRUE(dst.samePixel(x, 10, src, 691 + x - 43, 10)) << x;
    for (int x = 72; x < 86; ++x) ASSERT_TRUE(dst.samePixel(x, 10, src, 706 + x - 72, 10)) << x;
}

TEST(RectangleCopies, WorkedNumbersAt720x576Progress50) {
    Picture src(720, 576);
    src.coordinates(1);
    const int y = 123;
    {
        Picture dst(720, 576);
        FindEffect(2)->Proc(dst.view(), src.view(), dst.rect(), 5, 50);
        for (int x = 0; x < 720; ++x) ASSERT_EQ(dst.samePixel(x, y, src, x - 360, y), x >= 360) << x;
    }
    {
        // r = 72: S(432, 0, 504, 576) mirrored onto 433 down to 360, first source column at 433.
        Picture dst(720, 576);
        FindEffect(11)->Proc(dst.view(), src.view(), dst.rect(), 5, 50);
        for (int x = 0; x < 360; ++x) ASSERT_TRUE(dst.samePixel(x, y, src, x, y)) << x;
        EXPECT_TRUE(dst.samePixel(433, y, src, 432, y));
        EXPECT_TRUE(dst.samePixel(360, y, src, 503, y));
        for (int x = 360; x < 434; ++x) {
            // Puts the source column back together from the pattern: blue holds its low byte, the
            // low four bits of green the rest. Column 503 is stored as 247 and 1, and 247 + 256 =
            // 503.
            const int from = dst.px(x, y)[0] + 256 * (dst.px(x, y)[1] & 15);
            ASSERT_GE(from, 432);
            ASSERT_LT(from, 504);
            if (x > 360) {
                ASSERT_GE(dst.px(x - 1, y)[0] + 256 * (dst.px(x - 1, y)[1] & 15), from) << "mirrored";
            }
        }
        EXPECT_EQ(dst.px(434, y)[0], 0);
        // Source pixels carry the tag in the top bit of green, so a green of 0 proves that column
        // 434 was not drawn.
        EXPECT_EQ(dst.px(434, y)[1], 0);
    }
    {
        // W div Grain = 18: S(360, 0, 378, 576) stretched over (360, 0, 720, 576).
        Picture dst(720, 576);
        FindEffect(13)->Proc(dst.view(), src.view(), dst.rect(), 5, 50);
        // Eighteen source columns spread over 360 make each one 20 wide: column 380 shows source
        // column 361.
        for (int x = 0; x < 720; ++x)
            ASSERT_TRUE(dst.samePixel(x, y, src, x < 360 ? x : 360 + (x - 360) / 20, y)) << x;
    }
}

TEST(RectangleCopies, BandsOfTenAndTwentyThreeOverlapByTwo) {
    // At 100 the bands of effect 10 are X div 2 + 1 wide and meet with two columns of overlap.
    Region r = revealed(10, 720, 576, 100);
    // A region counts a pixel once however many bands cover it, so the overlap does not push the
    // area past the full picture.
    EXPECT_EQ(r.area(), 720 * 576);
    Region partial = revealed(10, 720, 576, 50);
    // X is 360 at progress 50, so a band is 360 div 2 + 1 = 181 wide: columns 0 to 180 on the left
    // and 539 to 719 on the right.
    EXPECT_TRUE(partial.contains(180, 5));
    EXPECT_FALSE(partial.contains(181, 5));
    EXPECT_TRUE(partial.contains(720 - 181, 5));
    Region corners = revealed(38, 720, 576, 50);
    EXPECT_FALSE(corners.contains(180, 200)) << "effect 38 bands are exactly X div 2 wide";
    EXPECT_TRUE(corners.contains(179, 200));
}

TEST(StripeRegion, SnapsWithinAGrainOfFullLength) {
    for (int a : {680, 681}) {
        Region r;
        r.reset(720, 576);
        StripeRegion(r, a, 0, 720, 576, 40, 1, 0, 20);
        // The stripe grows from the right edge, so a length of 680 begins at 720 - 680 = 40 and
        // leaves column 39 out.
        EXPECT_EQ(r.contains(39, 0), a == 681) << a;
        EXPECT_TRUE(r.contains(40, 0));
        // Row 20 belongs to the second set of rows, which gets nothing before the first set is
        // complete.
        EXPECT_FALSE(r.contains(719, 20));
    }
}

TEST(StripeRegion, EvenRowsFirstThenOddRows) {
    struct Case {
        int progress;
        int evenFrom, oddFrom;  // first covered column, 720 for none
    };
    for (const Case& c : {Case{25, 360, 720}, Case{50, 0, 720}, Case{75, 0, 360}}) {
        const TEffectGeometry g = EffectGeometry(TRect{0, 0, 720, 576}, 5, c.progress);
        Region r;
        r.reset(720, 576);
        // The length 2 * X runs through both sets of rows. At 25 it is 360, half of the even rows;
        // at 50 it is 720, all of them; at 75 it is 1080, and the 360 beyond the width go to the
        // odd rows.
        StripeRegion(r, 2 * g.X, 0, 720, 576, g.Grain, 1, 0, 20);
        // With a grain of 40 a row is 20 pixels high, so 0, 40 and 560 begin even rows and 20, 60
        // and 540 odd ones. The other values are last lines of a row or of the picture.
        for (int row : {0, 19, 40, 59, 560, 575})
            for (int x : {0, 359, 360, 719})
                ASSERT_EQ(r.contains(x, row), x >= c.evenFrom)
                    << c.progress << " even row " << row << " x " << x;
        for (int row : {20, 39, 60, 540})
            for (int x : {0, 359, 360, 719})
                ASSERT_EQ(r.contains(x, row), x >= c.oddFrom)
                    << c.progress << " odd row " << row << " x " << x;
    }
    // Effect 65 adds the columns: at 25 the odd row 25 is still dark where the column is odd.
    Region r = revealed(65, 720, 576, 25);
    EXPECT_TRUE(r.contains(500, 5));
    EXPECT_FALSE(r.contains(100, 25));
    // At row 400 the row stripe begins only at column 360, so column 85 can be covered only by the
    // column stripes; 85 div 20 = 4 is an even column.
    EXPECT_TRUE(r.contains(85, 400));
}

TEST(PieRegion, Effect102AtProgress25) {
    std::vector<RegionPoint> points;
    const long double pi = std::numbers::pi_v<long double>;
    PiePoints(points, 360, 288, 462, -pi / 2, -pi / 2 + 25 * pi / 50, 25);
    // The centre comes first, then 25 points on the arc.
    ASSERT_EQ(points.size(), 26u);
    EXPECT_EQ(points[0].x, 360);
    EXPECT_EQ(points[0].y, 288);
    EXPECT_EQ(points[1].x, 360);
    EXPECT_EQ(points[1].y, 288 - 462);
    // The quarter turn is divided into 25 parts of 3.6 degrees and the arc begins at its start
    // angle, so the last point lies at -3.6 degrees and not at 0: 462 x cos 3.6 is about 461, 462
    // x sin 3.6 about 29.
    EXPECT_EQ(points[25].x, 360 + 461);
    EXPECT_EQ(points[25].y, 288 - 29);
    for (int k = 1; k <= 25; ++k) {
        const double angle = std::atan2(points[k].y - 288.0, points[k].x - 360.0) * 180 / std::numbers::pi;
        // The tolerance takes up the rounding of the points to whole pixels.
        EXPECT_NEAR(angle, -90 + 3.6 * (k - 1), 0.2) << k;
    }
    Region r = revealed(102, 720, 576, 25);
    EXPECT_TRUE(r.contains(500, 100));
    EXPECT_FALSE(r.contains(200, 100));
    EXPECT_FALSE(r.contains(500, 400));
    EXPECT_FALSE(r.contains(700, 285)) << "one step short of the quarter turn";
}

TEST(RotatedShapes, RectangleAtHalfTurnCoincidesWithTheUnturnedOne) {
    Region turned = revealed(104, 720, 576, 50);
    Region plain;
    plain.reset(720, 576);
    plain.addRect(180, 144, 540, 432);
    EXPECT_EQ(turned.area(), plain.area());
    // Equal areas could still belong to different shapes; an empty Xor means that the same pixels
    // are covered.
    turned.combine(plain, RegionOp::Xor);
    EXPECT_TRUE(turned.empty());
}

TEST(RoundedShapes, CircularRevealToCentreEndsWithTheWholePicture) {
    EXPECT_EQ(revealed(64, 720, 576, 100).area(), 720 * 576);
    EXPECT_EQ(revealed(64, 720, 576, 2).area(), 0) << "the shape still covers the picture";
    Region half = revealed(64, 720, 576, 50);
    // This effect draws outside a shrinking shape, so the corners come first and the centre last.
    // Effect 63 below goes the other way.
    EXPECT_TRUE(half.contains(0, 0));
    EXPECT_FALSE(half.contains(360, 288));
    Region grow = revealed(63, 720, 576, 50);
    EXPECT_TRUE(grow.contains(360, 288));
    EXPECT_FALSE(grow.contains(0, 0));
}

TEST(Blinds, SpacingAndStripCounts) {
    // Vertical blinds: 18 apart, 40 strips; at 50 each is 9 wide.
    Region v = revealed(99, 720, 576, 50);
    EXPECT_EQ(v.area(), 40 * 9 * 576);
    EXPECT_TRUE(v.contains(18 * 39, 0));
    EXPECT_FALSE(v.contains(18 * 39 + 9, 0));
    // Horizontal blinds: 14 apart, 42 strips, the last starting at row 574.
    Region h = revealed(100, 720, 576, 50);
    // 576 rows hold 41 whole spacings of 14, which end at 574. The 42nd strip has only the two
    // rows 574 and 575 left instead of its 7.
    EXPECT_EQ(h.area(), (41 * 7 + 2) * 720);
    EXPECT_TRUE(h.contains(0, 574));
    EXPECT_FALSE(h.contains(0, 573));
    EXPECT_EQ(revealed(99, 720, 576, 100).area(), 720 * 576);
    EXPECT_EQ(revealed(100, 720, 576, 100).area(), 720 * 576);
}

TEST(SpeckleRegion, CellNextToTheFrontAlwaysComes) {
    // A fixed seed makes the random cells the same on every run.
    SetRandSeed(99);
    Region r;
    r.reset(720, 576);
    SpeckleRegion(r, 360, 0, 720, 576, 1, 0);  // front at x = 360, cells of 3 pixels
    for (int y = 0; y < 576; ++y) {
        ASSERT_TRUE(r.contains(357, y)) << y;
        ASSERT_TRUE(r.contains(360, y));
        // The speckle reaches at most 72 pixels beyond the front, so nothing may be covered
        // further out than that.
        ASSERT_FALSE(r.contains(360 - 72 - 1, y));
    }
    // The lower bound is the part behind the front plus the one cell of 3 pixels that comes in
    // each row; the upper bound is what a full reach of 72 pixels would cover.
    EXPECT_GT(r.area(), 360 * 576 + 3 * 576);
    EXPECT_LT(r.area(), 432 * 576);
}

TEST(ShredRegion, CompleteProgressGivesExactStrips) {
    // The mode goes in as the last argument but one, then as the last, with 0 for the other. At
    // full progress the ragged edge must leave no gap either way.
    for (int mode = 1; mode <= 4; ++mode) {
        Region r;
        r.reset(720, 576);
        ShredRegion(r, 720, 576, 720, 576, mode, 0);
        EXPECT_EQ(r.area(), 720 * 576) << mode;
        r.reset(720, 576);
        ShredRegion(r, 720, 576, 720, 576, 0, mode);
        EXPECT_EQ(r.area(), 720 * 576) << mode;
    }
}

}  // namespace
