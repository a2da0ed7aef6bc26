// Region coverage, combination and clipped copies; MulDiv and the generator.
#include <gtest/gtest.h>

#include <vector>

#include "platform/muldiv.h"
#include "platform/random.h"
#include "platform/region.h"

namespace {

// Checks region coverage by counting pixels and probing points beside the edges of shapes, along
// with a rounding multiply-and-divide and a seeded generator. Regions are given their size first;
// added shapes then unite with what is there, and combine changes its left side in place. The
// expected areas follow from rectangles that leave out their right and bottom edges and from
// polygons sampled at pixel centres. The last test ties coverage to copying by asking contains
// about each destination pixel.
Region make(int w, int h) {
    Region r;
    r.reset(w, h);
    return r;
}

TEST(MulDiv, RoundsHalvesAwayFromZero) {
    struct Case {
        int32_t a, b, c, want;
    };
    // 9*5/90 is exactly 0.5 and rounds to 1, while 8*5/90 is about 0.44 and gives 0. INT32_MAX*2/2
    // only comes out right if the product is held in more than 32 bits. A zero divisor and a
    // quotient too large for 32 bits both give -1, which is also the proper answer for -1*1/2, so
    // callers cannot tell them apart by value.
    const Case cases[] = {
        {720, 50, 100, 360},
        {720, 5, 90, 40},
        {185, 5, 90, 10},
        {320, 5, 90, 18},
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {3, -1, 2, -2},
        {5, 1, -2, -3},
        {9, 5, 90, 1},
        {8, 5, 90, 0},
        {INT32_MAX, 2, 2, INT32_MAX},
        {7, 7, 0, -1},
        {INT32_MAX, INT32_MAX, 1, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Random, FollowsTheLinearCongruence) {
    SetRandSeed(0);
    EXPECT_EQ(Random(1000), 0);  // seed 1
    EXPECT_EQ(RandSeed(), 1u);
    // The result fits the new seed times the range divided by 2^32: 134775814 * 100 / 2^32 is
    // about 3.14, so 3. With seed 1 and range 1000 the same sum falls below 1 and gives 0.
    EXPECT_EQ(Random(100), 3);  // seed 134775814
    EXPECT_EQ(RandSeed(), 134775814u);
    const uint32_t before = RandSeed();
    EXPECT_EQ(Random(0), 0);
    EXPECT_NE(RandSeed(), before) << "Random(0) still draws";
    EXPECT_EQ(Random(-5), 0);

    SetRandSeed(12345);
    int counts[7] = {};
    // 70000 draws over 7 values average 10000 each. The seed is fixed, so the counts repeat from
    // run to run and the tolerance cannot fail by chance.
    for (int i = 0; i < 70000; ++i) {
        const int v = Random(7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        ++counts[v];
    }
    for (int c : counts) EXPECT_NEAR(c, 10000, 500);
}

TEST(Region, RectanglesClipSwapAndUnite) {
    Region r = make(20, 10);
    EXPECT_TRUE(r.empty());
    r.addRect(-5, -5, 3, 2);  // clipped to (0,0)-(3,2)
    EXPECT_EQ(r.area(), 6);
    r.addRect(10, 8, 5, 4);  // swapped edges
    // Sorted, the edges span columns 5 to 9 and rows 4 to 7, which is 5 * 4 = 20 pixels, none
    // shared with the first rectangle.
    EXPECT_EQ(r.area(), 6 + 20);
    r.addRect(0, 0, 3, 2);  // already inside
    EXPECT_EQ(r.area(), 26);
    r.addRect(7, 3, 7, 9);  // zero width
    EXPECT_EQ(r.area(), 26);
    EXPECT_TRUE(r.contains(2, 1));
    EXPECT_FALSE(r.contains(3, 1));
    EXPECT_TRUE(r.contains(9, 7));
    EXPECT_FALSE(r.contains(10, 7));
    r.reset(20, 10);
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(r.contains(2, 1));
}

TEST(Region, CombinesByUnionIntersectionAndExclusiveOr) {
    struct Case {
        RegionOp op;
        int64_t area;
    };
    // The 10x10 squares share a 5x5 corner: the union is 175, the intersection 25 and the
    // exclusive or 175 - 25 = 150. Below, (7,7) lies in both squares, (1,1) only in a and (12,12)
    // only in b.
    for (const Case& c :
         {Case{RegionOp::Or, 100 + 100 - 25}, Case{RegionOp::And, 25}, Case{RegionOp::Xor, 150}}) {
        Region a = make(30, 30), b = make(30, 30);
        a.addRect(0, 0, 10, 10);
        b.addRect(5, 5, 15, 15);
        a.combine(b, c.op);
        EXPECT_EQ(a.area(), c.area) << int(c.op);
        EXPECT_EQ(a.contains(7, 7), c.op != RegionOp::Xor);
        EXPECT_EQ(a.contains(1, 1), c.op != RegionOp::And);
        EXPECT_EQ(a.contains(12, 12), c.op != RegionOp::And);
    }
    // Intersection with an empty region clears rows that only the left side had.
    Region a = make(10, 10), empty = make(10, 10);
    a.addRect(0, 0, 10, 10);
    a.combine(empty, RegionOp::And);
    EXPECT_TRUE(a.empty());
}

TEST(Region, PolygonsSampleAtPixelCentres) {
    Region r = make(20, 20);
    const RegionPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    r.addPolygon(triangle, 3);
    // Row y holds 9 - y pixels, so the sum is 9 + 8 + ... + 1 = 45. Pixels with x + y = 9 have
    // their centres exactly on the slanted edge and are left out.
    EXPECT_EQ(r.area(), 45);  // centres with x + y < 9
    EXPECT_TRUE(r.contains(8, 0));
    EXPECT_FALSE(r.contains(9, 0));
    EXPECT_FALSE(r.contains(0, 9));

    // The same triangle given clockwise or anticlockwise covers the same pixels.
    Region back = make(20, 20);
    const RegionPoint reversed[] = {{0, 10}, {10, 0}, {0, 0}};
    back.addPolygon(reversed, 3);
    // Exclusive or keeps pixels that only one side has, so an empty result proves equal coverage,
    // where equal areas would not.
    back.combine(r, RegionOp::Xor);
    EXPECT_TRUE(back.empty());
}

TEST(Region, PolygonsUseTheWindingRule) {
    // A pentagram: even-odd filling would leave its centre empty.
    Region r = make(100, 100);
    // Each edge skips a corner, so the outline crosses itself and goes round the middle twice.
    const RegionPoint star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    r.addPolygon(star, 5);
    EXPECT_TRUE(r.contains(50, 50));
    EXPECT_TRUE(r.contains(50, 10));
    EXPECT_FALSE(r.contains(5, 80));
    // A square traced twice still counts once.
    Region twice = make(10, 10);
    const RegionPoint loop[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}, {5, 1}, {5, 5}, {1, 5}};
    twice.addPolygon(loop, 8);
    EXPECT_EQ(twice.area(), 16);
    // Degenerate input adds nothing.
    twice.addPolygon(loop, 2);
    twice.addPolygon(nullptr, 5);
    EXPECT_EQ(twice.area(), 16);
}

TEST(Region, RoundRectanglesHaveQuarterEllipseCorners) {
    Region plain = make(50, 40), rounded = make(50, 40);
    plain.addRoundRect(5, 5, 45, 35, 0, 0);
    EXPECT_EQ(plain.area(), 40 * 30);
    rounded.addRoundRect(5, 5, 45, 35, 20, 10);
    EXPECT_LT(rounded.area(), 40 * 30);
    EXPECT_FALSE(rounded.contains(5, 5));
    EXPECT_TRUE(rounded.contains(25, 5));
    EXPECT_TRUE(rounded.contains(5, 20));
    // The rectangle is centred in the 50x40 region, so half a turn takes pixel (x, y) to (49 - x,
    // 39 - y) and must leave the coverage unchanged.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(rounded.contains(x, y), rounded.contains(49 - x, 39 - y)) << x << "," << y;

    // Ellipses larger than the rectangle are cut to its size: a full ellipse.
    Region ellipse = make(200, 200);
    ellipse.addRoundRect(0, 0, 200, 100, 1000, 1000);
    // Half-axes of 100 and 50 give an area of about 15708; the tolerance allows for whole pixels
    // along the rim.
    EXPECT_NEAR(double(ellipse.area()), 3.14159265 * 100 * 50, 200);
    EXPECT_TRUE(ellipse.contains(100, 50));
    EXPECT_FALSE(ellipse.contains(2, 2));
}

TEST(Region, ClippedCopyTakesExactlyTheRegion) {
    const int w = 16, h = 12;
    std::vector<uint8_t> src(w * h * 3), dst(w * h * 3, 7);
    // Source bytes run from 100 to 199 and never equal the destination's filler 7, so a copied
    // byte cannot pass for an untouched one.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(100 + i % 100);
    Region r = make(w, h);
    // The diamond touches all four sides of the plane, with corners at x = 16 and y = 12, one past
    // the last column and row.
    const RegionPoint diamond[] = {{8, 0}, {16, 6}, {8, 12}, {0, 6}};
    r.addPolygon(diamond, 4);
    CopyThroughRegion(r, PixelPlane{dst.data(), w * 3, w, h, 3}, PixelPlane{src.data(), w * 3, w, h, 3});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (y * w + x) * 3 + c;
                ASSERT_EQ(dst[i], r.contains(x, y) ? src[i] : 7) << x << "," << y;
            }
}

}  // namespace
