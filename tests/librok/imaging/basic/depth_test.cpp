// Depth conversion between 8, 15, 16, 24 and 32 bits in every direction, and the red-blue exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores a 16-bit pixel low byte first, so W(0x7E00) gives the bytes {0x00, 0x7E}, the order in
// which the pixel lies in memory.
Bytes W(uint16_t w) {
    return {uint8_t(w), uint8_t(w >> 8)};
}

// One pixel made from components R, G, B, written at each depth the way the table prescribes.
struct Colour {
    // The order here is red, green, blue, whereas pixel bytes and palette entries in this test run
    // blue, green, red. Make swaps them when it fills the palette.
    uint8_t r, g, b;
};

// Palette with entry 1 = the colour, so 8-bit sources use index 1.
Qimg Make(int bits, const Bytes& pixel, Colour pal = {0, 0, 0}) {
    Qimg img{};
    ImgAlloc(&img, 1, 1, bits, __LINE__, "Test.Make");
    // Copies as many bytes as the caller supplies, so pixel has to match the size of one pixel at
    // this depth; a longer vector would run past the 1 x 1 image.
    std::memcpy(img.pixPtr, pixel.data(), pixel.size());
    // Entry 1 occupies palette bytes 3 to 5, blue first. A source pixel with the value 1 therefore
    // stands for the colour pal.
    img.palette[3] = pal.b;
    img.palette[4] = pal.g;
    img.palette[5] = pal.r;
    return img;
}

// Takes the bytes of the first pixel, which is the whole picture for the 1 x 1 images from Make.
Bytes Pixel(const Qimg& img) {
    return Bytes(img.pixPtr, img.pixPtr + img.bytesPerPixel);
}

// Both src and expected are raw bytes in memory order, so colours at 24 and 32 bits read blue,
// green, red.
struct Case {
    int from;
    Bytes src;
    int to;
    Bytes expected;
};

// R = 255, G = 130, B = 7 in each source form; expected values follow the table by hand.
//  15-bit: R5 31, G5 16, B5 0  -> 0x7E00     16-bit: R5 31, G6 32, B5 0 -> 0xFC00
const Colour kC{255, 130, 7};
// The table is built once, on the first call, and shared by the separate-record test and the
// in-place test, so both must give the same results.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // from 8 through the palette entry
        {8, {1}, 15, W(0x7E00)},
        {8, {1}, 16, W(0xFC00)},
        {8, {1}, 24, {7, 130, 255}},
        {8, {1}, 32, {7, 130, 255, 0}},
        // from 15
        {15, W(0x7E00), 8, {134}},  // r 255, g 128|14 = 142, b 7 -> 404/3
        {15, W(0x7E00), 16, W(0xFC00)},
        {15, W(0x7E00), 24, {0, 128, 248}},
        {15, W(0x7E00), 32, {0, 128, 248, 0}},
        {15, W(0x7FFF), 16, W(0xFFDF)},  // green shifted up, new lowest bit 0
        // from 16
        {16, W(0xFC00), 8, {132}},  // r 255, g 128|6 = 134, b 7 -> 396/3
        {16, W(0xFC00), 15, W(0x7E00)},
        {16, W(0xFFFF), 15, W(0x7FFF)},  // green's lowest bit dropped
        {16, W(0xFC00), 24, {0, 128, 248}},
        {16, W(0x07E0), 32, {0, 252, 0, 0}},
        // from 24
        {24, {7, 130, 255}, 8, {130}},  // (7 + 130 + 255) / 3
        {24, {7, 130, 255}, 15, W(0x7E00)},
        {24, {7, 130, 255}, 16, W(0xFC00)},
        {24, {7, 130, 255}, 32, {7, 130, 255, 0}},
        // from 32, alpha ignored
        {32, {7, 130, 255, 99}, 8, {130}},
        {32, {7, 130, 255, 99}, 15, W(0x7E00)},
        {32, {7, 130, 255, 99}, 16, W(0xFC00)},
        {32, {7, 130, 255, 99}, 24, {7, 130, 255}},
    };
    return cases;
}

// A fatal assertion leaves only this helper, so the calling test still goes on to free its images.
void ExpectGreyRamp(const Qimg& img) {
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(img.palette[3 * i], i);
        ASSERT_EQ(img.palette[3 * i + 2], i);
    }
}

TEST(DepthConversion, TableIntoAnotherRecord) {
    for (const auto& c : Cases()) {
        Qimg src = Make(c.from, c.src, kC);
        Qimg dst{};
        ImgConvBppEx(&src, &dst, c.to, kConvGrey);
        EXPECT_EQ(dst.bpp, c.to);
        EXPECT_EQ(dst.bytesPerPixel, ImgBytesPerPixel(c.to));
        EXPECT_EQ(Pixel(dst), c.expected) << c.from << " -> " << c.to;
        // With kConvGrey the 8-bit result holds grey levels, so each palette entry must equal its
        // own index for the picture to show the right shade.
        if (c.to == 8) ExpectGreyRamp(dst);
        EXPECT_EQ(Pixel(src), c.src) << "source untouched";
        ImgFree(&src);
        ImgFree(&dst);
    }
}

TEST(DepthConversion, TableInPlace) {
    for (const auto& c : Cases()) {
        // The count is taken before Make allocates, so after ImgFree it must return to the same
        // number. A temporary buffer kept by the in-place conversion would leave it higher.
        int32_t blocks = MemCount();
        Qimg img = Make(c.from, c.src, kC);
        ImgConvBppEx(&img, &img, c.to, kConvGrey);
        EXPECT_EQ(img.bpp, c.to);
        EXPECT_EQ(Pixel(img), c.expected) << c.from << " -> " << c.to << " in place";
        EXPECT_TRUE(ImgHasPixels(&img));
        // A conversion to 8 bits installs the grey ramp, so only the other targets can be expected
        // to keep the colour of entry 1.
        if (c.to != 8) {
            EXPECT_EQ(img.palette[5], kC.r) << "the palette is kept when the depth changes";
        }
        ImgFree(&img);
        EXPECT_EQ(MemCount(), blocks) << "no temporary left behind";
    }
}

TEST(DepthConversion, SameDepthAndUnknownDepths) {
    for (int bits : {8, 15, 16, 24, 32}) {
        Qimg img = Make(bits, Bytes(ImgBytesPerPixel(bits), 0x5A));
        // Clears errors left by earlier calls, so the check below speaks only for this conversion.
        MonClearError();
        ImgConvBpp(&img, &img, bits);
        EXPECT_FALSE(MonGetError().isSet());
        EXPECT_EQ(img.bpp, bits);
        Qimg copy{};
        ImgConvBpp(&img, &copy, bits);
        EXPECT_EQ(copy.bpp, bits) << "a different record gets an exact copy";
        EXPECT_EQ(Pixel(copy), Pixel(img));
        ImgConvBpp(&img, &copy, 12);
        EXPECT_EQ(copy.bpp, bits) << "an unknown target gives a copy";
        ImgConvBpp(&img, &img, 12);
        EXPECT_EQ(img.bpp, bits) << "in place: unchanged";
        ImgFree(&img);
        ImgFree(&copy);
    }
}

TEST(DepthConversion, LargerImageEveryPixel) {
    Qimg src{};
    ImgAlloc(&src, 7, 5, 24, __LINE__, "Test.src");
    // Because 37 is odd, the products modulo 256 repeat only after 256 bytes. The 7 x 5 x 3 = 105
    // colour bytes are thus all different, and a misplaced pixel cannot go unnoticed.
    for (int i = 0; i < src.totalBytes; ++i) src.pixPtr[i] = uint8_t(i * 37);
    Qimg wide{}, back{};
    ImgConvBpp(&src, &wide, 32);
    ImgConvBpp(&wide, &back, 24);
    ASSERT_EQ(back.totalBytes, src.totalBytes);
    EXPECT_EQ(std::memcmp(back.pixPtr, src.pixPtr, src.totalBytes), 0) << "24 -> 32 -> 24 is lossless";
    ImgFree(&src);
    ImgFree(&wide);
    ImgFree(&back);
}

TEST(SwapRB, ByDepth) {
    // For 8 bits the exchange happens in the palette: entry 1 goes from blue 7, red 255 to blue
    // 255, red 7, and the pixel keeps its index.
    Qimg pal = Make(8, {1}, kC);
    ImgSwapRB(&pal, &pal);
    EXPECT_EQ(pal.bpp, 8);
    EXPECT_EQ(Pixel(pal), Bytes{1}) << "indices unchanged";
    EXPECT_EQ(pal.palette[3], kC.r);
    EXPECT_EQ(pal.palette[5], kC.b);

    // 0xFC00 widens to blue 0, green 128, red 248, and the exchange then gives {248, 128, 0}.
    Qimg hi = Make(16, W(0xFC00));
    ImgSwapRB(&hi, &hi);
    EXPECT_EQ(hi.bpp, 24) << "15 and 16-bit images are worked at 24 bits";
    EXPECT_EQ(Pixel(hi), (Bytes{248, 128, 0}));

    // Uses a separate target to show that the source stays as it was and that the fourth byte,
    // alpha, keeps its place.
    Qimg rgba = Make(32, {1, 2, 3, 4});
    Qimg out{};
    ImgSwapRB(&rgba, &out);
    EXPECT_EQ(Pixel(out), (Bytes{3, 2, 1, 4}));
    EXPECT_EQ(Pixel(rgba), (Bytes{1, 2, 3, 4}));
    ImgFree(&pal);
    ImgFree(&hi);
    ImgFree(&rgba);
    ImgFree(&out);
}

}  // namespace
