// Tests of the geometry pixel loops: the 1/70000 stepping, the averaging passes, turns, flips, crop, blend.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "librok/imaging/geom_core.h"

namespace {

struct Pic {
    int32_t w, h, bpp;
    std::vector<uint8_t> px;
    Pic(int32_t w_, int32_t h_, int32_t bpp_, uint8_t fill = 0)
        : w(w_), h(h_), bpp(bpp_), px(size_t(w_) * h_ * bpp_, fill) {}
    GeomPlane plane() { return GeomPlane{px.data(), w, h, bpp}; }
    uint8_t* at(int32_t x, int32_t y) { return px.data() + (size_t(y) * w + x) * bpp; }
};

// A one-byte-per-pixel picture whose pixel (x, y) is x + 10 y.
Pic numbered(int32_t w, int32_t h) {
    Pic p(w, h, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) *p.at(x, y) = uint8_t(x + 10 * y);
    return p;
}

std::vector<int> rowOf(Pic& p, int32_t y) {
    std::vector<int> r;
    for (int32_t x = 0; x < p.w; ++x) r.push_back(*p.at(x, y));
    return r;
}

std::vector<int> columnOf(Pic& p, int32_t x) {
    std::vector<int> c;
    for (int32_t y = 0; y < p.h; ++y) c.push_back(*p.at(x, y));
    return c;
}

struct ColumnCase {
    int32_t from, to;
    std::vector<int32_t> columns;
};

TEST(GeomResize, ColumnStepping) {
    const ColumnCase cases[] = {
        {4, 2, {0, 2}}, {2, 4, {0, 0, 1, 1}}, {6, 4, {0, 2, 4, 5}}, {3, 3, {0, 1, 2}}, {5, 1, {0}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> got(c.to);
        GeomResizeColumns(c.from, c.to, got.data());
        EXPECT_EQ(got, c.columns) << c.from << " -> " << c.to;
    }
}

TEST(GeomResize, RowsAndColumns) {
    Pic src = numbered(1, 1);
    Pic dst(1, 2, 1, 0xFF);
    GeomResize(src.plane(), dst.plane());
    EXPECT_EQ(columnOf(dst, 0), (std::vector<int>{0, 0}));  // 1 to 2 rows: both from row 0

    Pic tall = numbered(6, 4);
    Pic small(4, 2, 1, 0xFF);
    GeomResize(tall.plane(), small.plane());
    EXPECT_EQ(rowOf(small, 0), (std::vector<int>{0, 2, 4, 5}));
    EXPECT_EQ(rowOf(small, 1), (std::vector<int>{20, 22, 24, 25}));  // row ⌈1 × 140000 / 70000⌉ = 2
}

struct ResampleCase {
    int32_t sw, sh, dw, dh;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

TEST(GeomResample, WorkedExamples) {
    const ResampleCase cases[] = {
        // 4 to 2 columns: truncated means of pairs.
        {4, 1, 2, 1, {10, 21, 100, 201}, {15, 150}},
        // 2 to 4 columns: a, mean(a, b), b, b.
        {2, 1, 4, 1, {10, 21}, {10, 15, 21, 21}},
        // 2 to 3 columns: one fractional insertion.
        {2, 1, 3, 1, {10, 20}, {10, 15, 20}},
        // 6 to 4 columns: pairs while the position is reached exactly, then single pixels.
        {6, 1, 4, 1, {0, 10, 20, 30, 40, 50}, {5, 25, 40, 50}},
        // 4 to 2 rows: means of row pairs.
        {1, 4, 1, 2, {10, 21, 100, 201}, {15, 150}},
        // 6 to 5 rows (PAL to NTSC lines): one pair, then single rows.
        {1, 6, 1, 5, {10, 21, 30, 40, 50, 60}, {15, 30, 40, 50, 60}},
        // 3 to 1 row: a count that is no power of two divides.
        {1, 3, 1, 1, {10, 21, 33}, {21}},
        // 2 to 4 rows: the first doubling pass runs upwards, so the edge row repeats at the top.
        {1, 2, 1, 4, {10, 21}, {10, 10, 15, 21}},
        // equal size copies.
        {2, 2, 2, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Pic src(c.sw, c.sh, 1);
        src.px = c.in;
        Pic dst(c.dw, c.dh, 1, 0xFF);
        std::vector<uint8_t> rows(2 * GeomResampleRowScratch(c.sw, c.dw, 1));
        std::vector<uint8_t> mid(GeomResampleMidScratch(c.sw, c.sh, c.dh, 1));
        GeomResample(src.plane(), dst.plane(), rows.data(), mid.empty() ? nullptr : mid.data());
        EXPECT_EQ(dst.px, c.out) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

TEST(GeomResample, ManyRowsSumWithoutOverflow) {
    // 300 rows of 255 into one: a 16-bit sum would wrap at 257 rows.
    Pic src(2, 300, 3, 255);
    Pic dst(2, 1, 3, 0);
    std::vector<uint8_t> rows(2 * GeomResampleRowScratch(2, 2, 3));
    std::vector<uint8_t> mid(GeomResampleMidScratch(2, 300, 1, 3));
    GeomResample(src.plane(), dst.plane(), rows.data(), mid.data());
    for (uint8_t b : dst.px) EXPECT_EQ(b, 255);
}

// Every size pair fills every destination pixel from inside the source (buffers are exact, so a read or
// write past them shows under the address sanitizer).
TEST(GeomResample, SweepFillsEveryPixel) {
    for (int32_t sw = 1; sw <= 24; ++sw)
        for (int32_t dw = 1; dw <= 60; dw += (dw < 30 ? 1 : 7)) {
            const int32_t sh = 1 + (sw * 7) % 9, dh = 1 + (dw * 5) % 23;
            Pic src(sw, sh, 3);
            for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint8_t(i % 128);
            Pic dst(dw, dh, 3, 0xFF);
            std::vector<uint8_t> rows(2 * GeomResampleRowScratch(sw, dw, 3));
            std::vector<uint8_t> mid(GeomResampleMidScratch(sw, sh, dh, 3));
            GeomResample(src.plane(), dst.plane(), rows.data(), mid.empty() ? nullptr : mid.data());
            for (uint8_t b : dst.px) ASSERT_LT(b, 128) << sw << "x" << sh << " -> " << dw << "x" << dh;
            Pic near(dw, dh, 3, 0xFF);
            GeomResize(src.plane(), near.plane());
            for (uint8_t b : near.px) ASSERT_LT(b, 128) << sw << "x" << sh << " -> " << dw << "x" << dh;
        }
}

TEST(GeomRotate, QuarterTurns) {
    Pic src = numbered(3, 2);  // rows {0,1,2} and {10,11,12}
    Pic cw(2, 3, 1), ccw(2, 3, 1), half(3, 2, 1), same(3, 2, 1);
    GeomRotate(src.plane(), cw.plane(), 1);
    GeomRotate(src.plane(), ccw.plane(), 3);
    GeomRotate(src.plane(), half.plane(), 2);
    GeomRotate(src.plane(), same.plane(), 7);
    EXPECT_EQ(cw.px, (std::vector<uint8_t>{10, 0, 11, 1, 12, 2}));  // top-left = source bottom-left
    EXPECT_EQ(ccw.px, (std::vector<uint8_t>{2, 12, 1, 11, 0, 10}));
    EXPECT_EQ(half.px, (std::vector<uint8_t>{12, 11, 10, 2, 1, 0}));
    EXPECT_EQ(same.px, src.px);
}

TEST(GeomRotate, WholePixelsAtEveryWidth) {
    for (int32_t bpp = 1; bpp <= 4; ++bpp) {
        Pic src(3, 2, bpp);
        for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint8_t(i + 1);
        Pic turned(2, 3, bpp), back(3, 2, bpp);
        GeomRotate(src.plane(), turned.plane(), 3);
        GeomRotate(turned.plane(), back.plane(), 1);
        EXPECT_EQ(back.px, src.px) << bpp;
    }
}

TEST(GeomFlip, InPlaceAndCopy) {
    Pic src = numbered(3, 3);
    Pic h(3, 3, 1), v(3, 3, 1);
    GeomFlipH(src.plane(), h.plane());
    GeomFlipV(src.plane(), v.plane());
    EXPECT_EQ(rowOf(h, 1), (std::vector<int>{12, 11, 10}));
    EXPECT_EQ(rowOf(v, 0), (std::vector<int>{20, 21, 22}));
    Pic inPlace = numbered(3, 3);
    GeomFlipH(inPlace.plane(), inPlace.plane());
    EXPECT_EQ(inPlace.px, h.px);
    inPlace = numbered(3, 3);
    GeomFlipV(inPlace.plane(), inPlace.plane());
    EXPECT_EQ(inPlace.px, v.px);
}

TEST(GeomCrop, RowsMoveDownInPlace) {
    Pic img = numbered(4, 3);
    GeomPlane from = img.plane();
    GeomPlane to{img.px.data(), 2, 2, 1};
    GeomCrop(from, to, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(img.px.begin(), img.px.begin() + 4),
              (std::vector<uint8_t>{11, 12, 21, 22}));
}

struct DeinterlaceCase {
    bool keepEven, interpolate;
    std::vector<int> rows;  // first byte of each row afterwards
};

TEST(GeomDeinterlace, Fields) {
    const DeinterlaceCase cases[] = {
        {false, false, {0, 0, 20, 20, 40, 40}},
        {true, false, {10, 10, 10, 30, 30, 50}},
        {false, true, {0, 10, 20, 30, 40, 40}},
        {true, true, {10, 10, 20, 30, 40, 50}},
    };
    for (const auto& c : cases) {
        Pic img(1, 6, 4);
        for (int32_t y = 0; y < 6; ++y) {
            uint8_t* p = img.at(0, y);
            p[0] = p[1] = p[2] = uint8_t(10 * y);
            p[3] = uint8_t(100 + y);  // alpha is left
        }
        GeomDeinterlace(img.plane(), c.keepEven, c.interpolate);
        std::vector<int> got;
        for (int32_t y = 0; y < 6; ++y) got.push_back(img.at(0, y)[0]);
        EXPECT_EQ(got, c.rows) << c.keepEven << c.interpolate;
        if (c.interpolate && !c.keepEven) {
            EXPECT_EQ(img.at(0, 1)[3], 101);
        }
    }
}

TEST(GeomBlend, AlphaWeightsAndClipping) {
    Pic base(3, 2, 3, 100);
    Pic src(2, 2, 4);
    const uint8_t alphas[4] = {0, 255, 128, 255};
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = src.px.data() + 4 * i;
        p[0] = p[1] = p[2] = 200;
        p[3] = alphas[i];
    }
    GeomBlend(src.plane(), src.plane(), base.plane(), 2, 0);  // only one column visible
    EXPECT_EQ(*base.at(2, 0), 100);                           // alpha 0 keeps the base
    EXPECT_EQ(*base.at(2, 1), (127 * 100 + 200 * 128) / 255);
    EXPECT_EQ(*base.at(1, 0), 100);
}

}  // namespace
