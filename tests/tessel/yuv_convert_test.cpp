// The encoder's colour conversion against the BT.601 studio-range formulas in floating point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tessel/yuv_convert.h"

namespace {

// Checks BgrToYuv420 by converting whole pictures and comparing the planes with the floating-point
// luma(), blue() and red(), or with fixed values. Each test fills a packed buffer in blue, green,
// red order and passes it to Planes::convert, which writes into planes without row padding. Sizes
// must be even, since each chroma plane holds w / 2 by h / 2 samples. The member order matters: v
// takes its size from u, so u has to be declared first.
struct Planes {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
    void convert(const std::vector<uint8_t>& bgr) {
        tessel::BgrToYuv420(bgr.data(), width * 3, width, height, y.data(), width, u.data(), width / 2,
                            v.data(), width / 2);
    }
};

// The weights add up to 219.859, so white gives 16 + 219.859 * 255 / 256 = 235 and black gives 16.
double luma(double r, double g, double b) {
    return 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256;
}
// The three weights cancel out, so any grey gives exactly 128; the same holds in red().
double blue(double r, double g, double b) {
    return 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256;
}
double red(double r, double g, double b) {
    return 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256;
}

TEST(YuvConvert, PrimaryColoursLandOnTheirStudioValues) {
    struct Case {
        uint8_t b, g, r;
        int y, u, v;
    } cases[] = {{0, 0, 0, 16, 128, 128},  {255, 255, 255, 235, 128, 128}, {0, 0, 255, 82, 90, 240},
                 {0, 255, 0, 145, 54, 34}, {255, 0, 0, 41, 240, 110},      {128, 128, 128, 126, 128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bgr " << int(c.b) << "," << int(c.g) << "," << int(c.r));
        Planes p(34, 6);  // odd pair count and a width that is not a vector multiple
        std::vector<uint8_t> bgr;
        for (int i = 0; i < p.width * p.height; ++i) bgr.insert(bgr.end(), {c.b, c.g, c.r});
        p.convert(bgr);
        for (uint8_t s : p.y) ASSERT_NEAR(s, c.y, 1);
        for (uint8_t s : p.u) ASSERT_NEAR(s, c.u, 1);
        for (uint8_t s : p.v) ASSERT_NEAR(s, c.v, 1);
    }
}

TEST(YuvConvert, NoisePicturesFollowTheFormulasAndChromaIsTheBlockMean) {
    // The fixed seed repeats the same noise in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{720, 576}, std::pair{2, 2}, std::pair{38, 10}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Planes p(w, h);
        std::vector<uint8_t> bgr(size_t(w) * h * 3);
        for (auto& b : bgr) b = uint8_t(rng());
        p.convert(bgr);
        // Channel c is the byte offset within a pixel: 0 is blue, 1 green, 2 red.
        auto px = [&](int x, int yy, int c) { return double(bgr[(size_t(yy) * w + x) * 3 + c]); };
        for (int yy = 0; yy < h; ++yy)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(p.y[size_t(yy) * w + x], luma(px(x, yy, 2), px(x, yy, 1), px(x, yy, 0)), 1.0)
                    << x << "," << yy;
        for (int yy = 0; yy < h / 2; ++yy)
            for (int x = 0; x < w / 2; ++x) {
                // The colours are averaged before the formula is applied; as the formula is
                // linear, this equals averaging the four chroma values, without rounding each one.
                double r = 0, g = 0, b = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        r += px(2 * x + dx, 2 * yy + dy, 2) / 4;
                        g += px(2 * x + dx, 2 * yy + dy, 1) / 4;
                        b += px(2 * x + dx, 2 * yy + dy, 0) / 4;
                    }
                ASSERT_NEAR(p.u[size_t(yy) * (w / 2) + x], blue(r, g, b), 1.0) << x << "," << yy;
                ASSERT_NEAR(p.v[size_t(yy) * (w / 2) + x], red(r, g, b), 1.0) << x << "," << yy;
            }
    }
}

// A one-pixel red line on grey keeps a reddish chroma block instead of vanishing or aliasing.
TEST(YuvConvert, ThinLinesKeepTheirColour) {
    Planes p(8, 8);
    std::vector<uint8_t> bgr(8 * 8 * 3, 128);
    for (int x = 0; x < 8; ++x)
        bgr[(size_t(3) * 8 + x) * 3 + 2] = 255, bgr[(size_t(3) * 8 + x) * 3 + 1] = 0,
                                      bgr[(size_t(3) * 8 + x) * 3] = 0;
    p.convert(bgr);
    for (int x = 0; x < 4; ++x) {
        // Chroma row 0 covers picture rows 0 and 1, which stay plain grey, so the match is exact.
        EXPECT_EQ(p.v[0 * 4 + x], 128);
        // Two grey and two red pixels average to r 191.5, g 64, b 64, which gives about 184.
        // Sampling only row 2 would give 128 and fail.
        EXPECT_GT(p.v[1 * 4 + x], 150) << "the line at row 3 lies in chroma row 1";
    }
}

}  // namespace
