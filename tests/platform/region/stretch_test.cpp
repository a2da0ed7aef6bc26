// The nearest-neighbour stretch copy: clipping, mirroring, scaling and overlapping self-copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/stretch.h"

namespace {

// A one-byte-per-pixel picture whose pixel values name their position.
struct Gray {
    int w, h;
    std::vector<uint8_t> px;
    Gray(int width, int height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
    // Rows are packed without padding, so the stride equals the width. The plane points into px
    // and is valid only while this picture lives and px is not resized.
    PixelPlane plane() { return PixelPlane{px.data(), w, w, h, 1}; }
    uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
    // Values start at 1, so none matches the default fill of 0. They stay distinct and nonzero up
    // to 16 columns by 15 rows; (3, 2) holds 2*16 + 3 + 1 = 36.
    static Gray ramp(int width, int height) {
        Gray g(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) g.at(x, y) = uint8_t(y * 16 + x + 1);
        return g;
    }
};

TEST(StretchCopy, CopiesAndClipsTheDestination) {
    Gray src = Gray::ramp(8, 4), dst(8, 4);
    // The target spans columns 5 to 12 and rows -1 to 2, of which columns 5 to 7 and rows 0 to 2
    // exist. Clipping must not shift the sampling: destination (5, 0) still reads source (0, 1).
    StretchCopy(dst.plane(), 5, -1, 8, 4, src.plane(), 0, 0, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.at(x, y), (x >= 5 && y < 3) ? src.at(x - 5, y + 1) : 0) << x << "," << y;
}

TEST(StretchCopy, NegativeExtentMirrorsFromTheOrigin) {
    // Origin 6, extent -5 covers columns 6 down to 2; the source's first column lands at 6.
    Gray src = Gray::ramp(8, 1), dst(8, 1);
    StretchCopy(dst.plane(), 6, 0, -5, 1, src.plane(), 0, 0, 5, 1);
    // Source values 1 to 5 land in columns 6 down to 2; columns 0, 1 and 7 lie outside the extent
    // and keep 0.
    const uint8_t want[8] = {0, 0, 5, 4, 3, 2, 1, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, 0), want[x]) << x;

    // Vertical mirror with a source extent that is negative instead.
    Gray column = Gray::ramp(1, 4), out(1, 4);
    // The source starts at row 3 and is read upwards to row 0.
    StretchCopy(out.plane(), 0, 0, 1, 4, column.plane(), 0, 3, 1, -4);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(out.at(0, y), column.at(0, 3 - y));
}

TEST(StretchCopy, ScalesByWholePixels) {
    Gray src = Gray::ramp(4, 2), dst(8, 2);
    StretchCopy(dst.plane(), 0, 0, 8, 2, src.plane(), 0, 0, 4, 2);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, 1), src.at(x / 2, 1));
    Gray shrunk(2, 1);
    StretchCopy(shrunk.plane(), 0, 0, 2, 1, src.plane(), 0, 0, 4, 1);
    // The first destination centre, 0.5, scales by 4/2 to 1.0 and picks column 1; the second, 1.5,
    // scales to 3.0 and picks column 3.
    EXPECT_EQ(shrunk.at(0, 0), src.at(1, 0));  // the pixel under each destination centre
    EXPECT_EQ(shrunk.at(1, 0), src.at(3, 0));
}

TEST(StretchCopy, ZeroExtentsAndOutsideSourcesLeaveTheDestination) {
    Gray src = Gray::ramp(4, 4), dst(4, 4, 9);
    StretchCopy(dst.plane(), 0, 0, 0, 4, src.plane(), 0, 0, 4, 4);
    StretchCopy(dst.plane(), 0, 0, 4, 4, src.plane(), 0, 0, 4, 0);
    StretchCopy(dst.plane(), 0, 0, 4, 4, src.plane(), 2, 0, 4, 4);  // right half of the source is missing
    // One check serves all three calls. Columns 0 and 1 are filled by the third call, so a stray
    // write by the first two would show only in columns 2 and 3, which must still hold 9.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), x < 2 ? src.at(x + 2, y) : 9);
}

TEST(StretchCopy, OverlappingSelfCopiesReadTheWholeSourceFirst) {
    struct Case {
        int dx, dy, dw, dh, sx, sy, sw, sh;
    };
    const Case cases[] = {
        {3, 0, 9, 6, 0, 0, 9, 6},      // shift right
        {0, 0, 9, 6, 3, 0, 9, 6},      // shift left
        {0, 2, 12, 4, 0, 0, 12, 4},    // shift down
        {0, 0, 12, 4, 0, 2, 12, 4},    // shift up
        {0, 0, 12, 6, 2, 1, 6, 3},     // stretch onto itself
        {11, 0, -12, 6, 0, 0, 12, 6},  // mirror in place
    };
    for (const Case& c : cases) {
        // copy owns its own pixels, so the first stretch has no overlap and gives the reference.
        // The second reads and writes the same buffer and must match it byte for byte.
        Gray pic = Gray::ramp(12, 6), copy = pic, want = pic;
        StretchCopy(want.plane(), c.dx, c.dy, c.dw, c.dh, copy.plane(), c.sx, c.sy, c.sw, c.sh);
        StretchCopy(pic.plane(), c.dx, c.dy, c.dw, c.dh, pic.plane(), c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(pic.px, want.px) << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh;
    }
}

TEST(StretchCopy, WalksBottomUpRowsThroughANegativeStride) {
    Gray src = Gray::ramp(3, 3), store(3, 3);
    // The plane's top row is the last row of the buffer.
    PixelPlane bottomUp{store.px.data() + 6, -3, 3, 3, 1};
    // With a stride of -3 from offset 6, plane row y starts at byte 6 - 3y, so row 0 is written to
    // the buffer's last row.
    StretchCopy(bottomUp, 0, 0, 3, 3, src.plane(), 0, 0, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(store.at(x, 2 - y), src.at(x, y));
}

// 24-bit copies take word and shuffle shortcuts; they must agree with the plain definition.
TEST(StretchCopy, TwentyFourBitRowsMatchThePixelDefinition) {
    struct Case {
        int dx, dw, sx, sw;
    };
    // The cases mix plain copies, enlarging, shrinking and mirroring on either side, with ranges
    // that run off the left or right edge. Rows always map one to one.
    const Case cases[] = {
        {0, 40, 0, 40},   {0, 40, 0, 13},  {-7, 50, 3, 20}, {0, 40, 35, 5}, {5, 29, 0, 40}, {39, -40, 0, 40},
        {0, 40, 39, -17}, {0, 41, 0, 40},  {0, 40, 1, 39},  {0, 5, 38, 2},  {3, 37, 0, 1},  {0, 40, 20, 20},
        {-30, 80, 0, 40}, {0, 17, 23, 17}, {0, 4, 0, 2},    {36, 5, 0, 3},  {9, -5, 0, 3},  {0, 6, 10, 5}};
    const int w = 40, h = 3;
    std::vector<uint8_t> src(size_t(w) * h * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + 11);
    for (const Case& c : cases) {
        // Both buffers start with the same filler, so the final comparison also catches writes to
        // pixels that should have been left alone.
        std::vector<uint8_t> dst(src.size(), 0x5A), want = dst;
        StretchCopy(PixelPlane{dst.data(), w * 3, w, h, 3}, c.dx, 0, c.dw, h,
                    PixelPlane{src.data(), w * 3, w, h, 3}, c.sx, 0, c.sw, h);
        const int n = std::abs(c.dw), m = std::abs(c.sw);
        for (int k = 0; k < n; ++k) {
            const int x = c.dw > 0 ? c.dx + k : c.dx - k;
            // This is (k + 0.5) * m / n rounded down, kept in integers by doubling both sides.
            // With n = 40 and m = 13, k = 2 gives 65/80, so 0, and k = 3 gives 91/80, so 1.
            const int ks = int((2 * int64_t(k) + 1) * m / (2 * int64_t(n)));
            const int sx = c.sw > 0 ? c.sx + ks : c.sx - ks;
            // k counts from the unclipped origin, so dropping pixels here leaves the source column
            // of the others unchanged.
            if (x < 0 || x >= w || sx < 0 || sx >= w) continue;
            for (int y = 0; y < h; ++y)
                for (int b = 0; b < 3; ++b)
                    want[(size_t(y) * w + x) * 3 + b] = src[(size_t(y) * w + sx) * 3 + b];
        }
        EXPECT_EQ(dst, want) << c.dx << "+" << c.dw << " <- " << c.sx << "+" << c.sw;
    }
}

}  // namespace
