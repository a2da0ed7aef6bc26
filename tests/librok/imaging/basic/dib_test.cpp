// Round trips between Qimg and packed DIBs and DIB sections, and hostile packed DIBs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "platform/dib.h"

namespace {

Qimg Pattern(int32_t w, int32_t h, int32_t bits) {
    Qimg img{};
    ImgAlloc(&img, w, h, bits, __LINE__, "Test.Pattern");
    // Fills the pixels with a running pattern, so rows that are swapped or shifted compare as
    // different.
    for (int32_t i = 0; i < img.totalBytes; ++i) img.pixPtr[i] = uint8_t(i * 13 + 5);
    if (bits == 16 || bits == 15) {
        // Odd offsets are the high bytes of the 16-bit pixels. At 15 bits the top bit carries no
        // colour, so it is cleared to keep the raw byte comparison after a round trip meaningful.
        // At 16 bits the mask 0xFF changes nothing.
        for (int32_t i = 1; i < img.totalBytes; i += 2) img.pixPtr[i] &= bits == 15 ? 0x7F : 0xFF;
    }
    for (int i = 0; i < 768; ++i) img.palette[i] = uint8_t(255 - i % 256);
    return img;
}

bool SamePixels(const Qimg& a, const Qimg& b) {
    // The sizes are compared first, and the && stops at the first difference, so memcmp runs only
    // when both buffers have the same length. Palettes are not compared here.
    return a.resX == b.resX && a.resY == b.resY && a.bpp == b.bpp && a.totalBytes == b.totalBytes &&
           std::memcmp(a.pixPtr, b.pixPtr, a.totalBytes) == 0;
}

// Runs body in a frame and returns the error class and code it raised (0, 0 for none).
template <class F>
std::pair<int32_t, int32_t> Raised(F&& body) {
    try {
        // Monitored lets the EMon out again, and the error record is read afterwards in the
        // handler. An exception of another type is not caught and fails the test.
        Monitored(body);
    } catch (const EMon&) {
        return {MonGetError().cls, MonGetError().code};
    }
    return {0, 0};
}

TEST(PackedDib, RoundTripEveryDepthAndPadding) {
    for (int32_t bits : {8, 15, 16, 24, 32}) {
        // At 24 bits these widths need 3, 9, 12 and 15 bytes a row, padded to 4, 12, 12 and 16, so
        // rows with and without padding both occur.
        for (int32_t w : {1, 3, 4, 5}) {
            Qimg src = Pattern(w, 3, bits);
            void* dib = QimgToPackedDib(&src);
            ASSERT_NE(dib, nullptr);
            auto* h = static_cast<const BitmapInfoHeader*>(dib);
            EXPECT_EQ(h->biSize, 40u);
            EXPECT_EQ(h->biWidth, w);
            EXPECT_EQ(h->biHeight, 3) << "positive height: bottom-up rows";
            // 15-bit pixels are stored in 16 bits, so the row size is worked out for 16. Width 3
            // gives 6 bytes, padded to 8, and 24 bytes for the three rows.
            EXPECT_EQ(h->biSizeImage, uint32_t(DibRowBytes(w, bits == 15 ? 16 : bits) * 3));
            EXPECT_EQ(h->biClrUsed, bits == 8 ? 256u : 0u);
            Qimg back{};
            DibToQimg(&back, dib);
            // SamePixels compares bpp as well, so 15 and 16 bits must come back as different
            // depths although both use two bytes a pixel.
            EXPECT_TRUE(SamePixels(src, back)) << bits << " bits, width " << w;
            if (bits == 8) {
                EXPECT_EQ(std::memcmp(src.palette, back.palette, 768), 0);
            }
            EXPECT_TRUE(PackedDibFree(dib));
            ImgFree(&src);
            ImgFree(&back);
        }
    }
}

TEST(PackedDib, RowsAreBottomUpAndPadded) {
    Qimg src = Pattern(3, 2, 24);
    auto* dib = static_cast<uint8_t*>(QimgToPackedDib(&src));
    // A 24-bit DIB has no colour table, so the pixels follow the 40-byte header directly.
    const uint8_t* bits = dib + 40;
    // Qimg rows are packed without padding: 3 pixels take 9 bytes, so offset 9 is the second and
    // last row.
    EXPECT_EQ(std::memcmp(bits, src.pixPtr + 9, 9), 0) << "first stored row is the bottom row";
    EXPECT_EQ(std::memcmp(bits + 12, src.pixPtr, 9), 0) << "rows padded to 12 bytes";
    PackedDibFree(dib);
    ImgFree(&src);
}

std::vector<uint8_t> PackedHeader(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed, size_t extra) {
    // The bytes after the header stay zero. The parameter extra is the room for colour table and
    // pixels together, and the cases choose it to be too small or just enough.
    std::vector<uint8_t> block(40 + extra, 0);
    BitmapInfoHeader hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = bits;
    hdr.biClrUsed = clrUsed;
    std::memcpy(block.data(), &hdr, 40);
    return block;
}

TEST(PackedDib, HostileHeaders) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int32_t cls, code;
    };
    // A class and code of 0 mean that the block is accepted. The 100 x 100 picture needs 300 x 100
    // = 30000 bytes but has 16. The huge colour count, at 4 bytes an entry, would come to 2^32
    // bytes; held at 256 it takes 1024, and two padded rows of 8 bits take the remaining 8, so the
    // block fits exactly.
    const Case cases[] = {
        {"rows beyond the block", PackedHeader(100, 100, 24, 0, 16), 7, 9},
        {"colour count clamped to 256", PackedHeader(2, 2, 8, 1u << 30, 1024 + 8), 0, 0},
        {"top-down height", PackedHeader(2, -2, 24, 0, 16), 5, 5},
        {"4-bit pixels", PackedHeader(2, 2, 4, 0, 64 + 8), 7, 1},
        {"zero width", PackedHeader(0, 2, 24, 0, 16), 5, 5},
        {"oversized sides", PackedHeader(40000, 1, 24, 0, 16), 7, 9},
    };
    for (const auto& c : cases) {
        Qimg img{};
        // Passing the true block size lets the reader measure the header's claims against it.
        auto got = Raised([&] { DibToQimg(&img, c.block.data(), static_cast<int64_t>(c.block.size())); });
        EXPECT_EQ(got.first, c.cls) << c.what;
        EXPECT_EQ(got.second, c.code) << c.what;
        // Runs after refused blocks too; img starts zeroed, so there is a defined record to
        // release either way.
        ImgFree(&img);
    }
    Qimg img{};
    // Five bytes cannot hold the 40-byte header, which is reported under a code of its own.
    auto tooShort = Raised([&] { DibToQimg(&img, "short", 5); });
    EXPECT_EQ(tooShort.first, 7);
    EXPECT_EQ(tooShort.second, 4);
}

TEST(PackedDib, SixteenBitsWithoutMasksAreFiveFiveFive) {
    auto block = PackedHeader(2, 1, 16, 0, 4);
    // The bytes form 0x7C00. Read as 5-5-5 that is red 31 and green 0, and 31 x 8 = 248. Read as
    // 5-6-5 it would be red 15 and green 32, so the checks on red and green tell the two layouts
    // apart.
    block[40] = 0x00;
    block[41] = 0x7C;  // red in 5-5-5
    Qimg img{};
    DibToQimg(&img, block.data(), static_cast<int64_t>(block.size()));
    EXPECT_EQ(img.bpp, 15);
    int32_t r, g, b;
    PicGetPixelRGB(&img, 0, 0, r, g, b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 0);
    ImgFree(&img);
}

TEST(DibSection, RoundTripThroughTwentyFourBits) {
    for (int32_t bits : {8, 15, 16, 24, 32}) {
        Qimg src = Pattern(5, 4, bits);
        DibSection* dib = nullptr;
        ASSERT_TRUE(QimgToHBitmap(&src, &dib));
        EXPECT_EQ(dib->header.biBitCount, 24);
        EXPECT_EQ(dib->header.biHeight, 4);
        // Five pixels of 3 bytes make 15, rounded up to a multiple of 4.
        EXPECT_EQ(dib->rowBytes, 16);
        Qimg back{}, expected{};
        EXPECT_TRUE(HBitmapToQimg(dib, &back));
        // The section always holds 24 bits here, so the picture read back is compared with the
        // source converted to 24 bits, not with the source itself.
        ImgConvBppEx(&src, &expected, 24, kConvGrey);
        EXPECT_TRUE(SamePixels(expected, back)) << bits;
        EXPECT_TRUE(DibDelete(dib));
        ImgFree(&src);
        ImgFree(&back);
        ImgFree(&expected);
    }
}

TEST(DibSection, ReadsEightBitAndTopDownSections) {
    RgbQuad colours[256] = {};
    // The members are blue, green, red. Entry 2 must land in palette bytes 6 to 8, with blue 10 at
    // 6 and red 30 at 8.
    colours[2] = {10, 20, 30, 0};
    DibSection* eight = DibCreate(3, 2, 8, colours);
    // DibRow counts rows from the top even though this section is stored bottom-up, so the index
    // must appear in the first row of the Qimg.
    DibRow(eight, 0)[1] = 2;
    Qimg img{};
    ASSERT_TRUE(HBitmapToQimg(eight, &img));
    EXPECT_EQ(img.bpp, 8);
    EXPECT_EQ(img.pixPtr[1], 2);
    EXPECT_EQ(img.palette[6], 10);
    EXPECT_EQ(img.palette[8], 30);
    DibDelete(eight);

    DibSection* topDown = DibCreate(2, -2, 24);
    DibRow(topDown, 0)[0] = 77;
    EXPECT_EQ(topDown->bits[0], 77) << "a top-down section stores the top row first";
    // img still holds the 8-bit picture from above, so this also covers reading into a record
    // already in use.
    ASSERT_TRUE(HBitmapToQimg(topDown, &img));
    EXPECT_EQ(img.pixPtr[0], 77);
    EXPECT_EQ(img.resY, 2);
    DibDelete(topDown);
    EXPECT_FALSE(HBitmapToQimg(topDown, &img)) << "a deleted section is refused";
    ImgFree(&img);
}

TEST(DibExports, RoundTripAndStaleHandles) {
    Qimg* img = RokImgCreate();
    RokImgRedim(img, 6, 4, 24);
    RokImgClear(img, RokRGB(10, 20, 30));
    RokDIB dib = RokImgToDIB(img);
    ASSERT_NE(dib, nullptr);
    Qimg* back = RokImgCreate();
    // These exports answer -1 for success and 0 for failure, so the result must not be tested as a
    // positive number.
    EXPECT_EQ(RokDIBToImg(back, dib), -1);
    int32_t r, g, b;
    // The last pixel of the 6 x 4 picture is read, which depends on both the row order and the row
    // length being right.
    RokImgGetPixelRGB(back, 5, 3, &r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(RokReleaseDIB(dib), -1);
    EXPECT_EQ(RokReleaseDIB(dib), 0) << "a released bitmap is not released twice";
    EXPECT_EQ(RokDIBToImg(back, dib), 0);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");

    RokDIB packed = RokImgToDIBWin3(img);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(static_cast<BitmapInfoHeader*>(packed)->biBitCount, 24);
    EXPECT_EQ(RokReleaseDIBWin3(packed), -1);
    EXPECT_EQ(RokReleaseDIBWin3(packed), 0);
    // The address of a local variable was never handed out by the library, so the release has to
    // recognise its own blocks instead of freeing whatever it gets.
    int local = 0;
    EXPECT_EQ(RokReleaseDIBWin3(&local), 0) << "a foreign block is not freed";

    // An image without pixels has nothing to convert, and both exports answer with a null handle.
    Qimg* empty = RokImgCreate();
    EXPECT_EQ(RokImgToDIB(empty), nullptr);
    EXPECT_EQ(RokImgToDIBWin3(empty), nullptr);
    RokImgFree(empty);
    RokImgFree(img);
    RokImgFree(back);
}

}  // namespace
