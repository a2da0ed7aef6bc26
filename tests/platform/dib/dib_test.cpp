// DIB sections and packed DIB blocks: sizes, row order and the registries of live objects.
#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/dib.h"

namespace {

// Creates, measures and deletes DIB objects, then draws on canvases over plain pixel arrays.
// Sections and packed blocks are tracked while they live, so deleting one twice, or passing a
// foreign pointer, returns false. The canvas tests own their pixels and check them byte by byte
// after drawing.
TEST(DibSection, CreateLimits) {
    struct Case {
        int32_t w, h, bits;
        bool ok;
    };
    // A negative height is accepted and its size obeys the same limit. The last row has legal
    // sides, but its 3.6 billion bytes do not fit in a signed 32-bit size.
    const Case cases[] = {
        {1, 1, 24, true},  {30000, 1, 8, true},   {0, 1, 24, false},
        {1, 0, 24, false}, {30001, 1, 24, false}, {1, -30001, 24, false},
        {3, -2, 32, true}, {5, 5, 12, false},     {30000, 30000, 32, false},
    };
    for (const auto& c : cases) {
        DibSection* dib = DibCreate(c.w, c.h, c.bits);
        EXPECT_EQ(dib != nullptr, c.ok) << c.w << "x" << c.h << "x" << c.bits;
        if (dib) {
            EXPECT_TRUE(DibDelete(dib));
        }
    }
}

TEST(DibSection, HeaderRowsAndRegistry) {
    DibSection* dib = DibCreate(3, 2, 24);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->header.biSize, 40u);
    EXPECT_EQ(dib->header.biPlanes, 1);
    // Three pixels take 9 bytes, padded to 12 so that a row ends on a 4-byte boundary.
    EXPECT_EQ(dib->rowBytes, 12);
    EXPECT_EQ(dib->header.biSizeImage, 24u);
    DibRow(dib, 0)[0] = 1;
    // Row 0 is the top one, so in a two-row image it starts after one full stored row of 12 bytes.
    EXPECT_EQ(dib->bits[12], 1) << "the top row is stored last";
    BitmapDescription d;
    ASSERT_TRUE(DibDescribe(dib, d));
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.bitCount, 24);
    EXPECT_TRUE(DibIsLive(dib));
    EXPECT_TRUE(DibDelete(dib));
    EXPECT_FALSE(DibIsLive(dib));
    EXPECT_FALSE(DibDelete(dib));
    EXPECT_FALSE(DibDescribe(dib, d));
    EXPECT_FALSE(DibDelete(nullptr));
    // This object was never registered, so it must be refused and not released.
    DibSection fake{};
    EXPECT_FALSE(DibDelete(&fake));
}

TEST(DibSection, RowBytes) {
    EXPECT_EQ(DibRowBytes(1, 24), 4);
    EXPECT_EQ(DibRowBytes(4, 24), 12);
    EXPECT_EQ(DibRowBytes(3, 8), 4);
    EXPECT_EQ(DibRowBytes(3, 16), 8);
    // Nine 1-bit pixels need two bytes, which are padded to four.
    EXPECT_EQ(DibRowBytes(9, 1), 4);
    EXPECT_EQ(DibRowBytes(30000, 32), 120000);
}

TEST(PackedDib, Registry) {
    void* block = PackedDibAlloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(PackedDibIsLive(block));
    EXPECT_TRUE(PackedDibFree(block));
    EXPECT_FALSE(PackedDibFree(block));
    EXPECT_EQ(PackedDibAlloc(0), nullptr);
    int local;
    EXPECT_FALSE(PackedDibFree(&local));
}

TEST(Canvas, RefusesBadDescriptions) {
    uint8_t pixels[64] = {};
    Canvas good{4, 4, 12, 24, pixels};
    EXPECT_TRUE(CanvasValid(&good));
    // A row of four 24-bit pixels needs 12 bytes, so a stride of 8 would make rows overlap.
    Canvas narrow{4, 4, 8, 24, pixels};
    Canvas depth{4, 4, 16, 16, pixels};
    Canvas none{4, 4, 12, 24, nullptr};
    for (Canvas* c : {&narrow, &depth, &none}) {
        EXPECT_FALSE(CanvasValid(c));
        // Drawing on a refused canvas must leave the pixels alone, which the last loop checks.
        CanvasFillRect(c, 0, 0, 4, 4, 0xFFFFFF);
    }
    EXPECT_FALSE(CanvasValid(nullptr));
    for (uint8_t b : pixels) EXPECT_EQ(b, 0);
}

TEST(Canvas, StretchedDrawIsNearestNeighbour) {
    uint8_t out[4 * 2 * 3] = {};
    Canvas c{4, 2, 12, 24, out};
    const uint8_t src[] = {10, 10, 10, 20, 20, 20};  // 2 x 1 at 24 bits
    CanvasSource s{src, 2, 1, 6, 24, nullptr};
    // The 2 x 1 source is doubled both ways, so each source pixel fills a 2 x 2 square and no
    // blended value between 10 and 20 may appear.
    CanvasDraw(&c, s, 0, 0, 2, 1, 0, 0, 4, 2);
    const uint8_t expectedRow[] = {10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 20};
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) EXPECT_EQ(out[y * 12 + i], expectedRow[i]);
}

}  // namespace
