// Tests of the exported geometry functions on image records made through the public interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "librok/frame/rok.h"

namespace {

// Runs the exported geometry calls on small pictures whose results can be worked out by hand. A
// test loads bytes into an image record, calls an operation that changes the record in place, then
// reads shape and pixels back through the same interface. Grey pixels let one byte stand for a
// whole pixel, so expected pictures are short lists. The error state is global to the interface
// and is read right after the call it belongs to. An Image owns its record and frees it, so it
// must not be copied.
struct Image {
    Qimg* img = RokImgCreate();
    ~Image() { RokImgFree(img); }

    // ASSERT_EQ needs a function returning void, and its failure leaves set alone, so the calling
    // test still runs on.
    void set(int32_t w, int32_t h, int32_t bpp, const std::vector<uint8_t>& px,
             const uint8_t* pal = nullptr) {
        RokImgSetPixels(img, w, h, bpp, px.data(), pal);
        ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
    }
    // Width, height, bits per pixel.
    std::vector<int32_t> shape() {
        int32_t w = 0, h = 0, bpp = 0, total = 0;
        void* pix = nullptr;
        void* pal = nullptr;
        RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, &pal);
        return {w, h, bpp};
    }
    std::vector<uint8_t> pixels() {
        int32_t w = 0, h = 0, bpp = 0, total = 0;
        void* pix = nullptr;
        void* pal = nullptr;
        RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, &pal);
        // The total is asked for first because RokImgGetPixels gets no buffer size; the vector
        // must already be large enough.
        std::vector<uint8_t> out(static_cast<size_t>(total));
        RokImgGetPixels(img, out.data(), nullptr);
        return out;
    }
};

// 24-bit pixels whose blue byte is the given value and green, red fixed.
std::vector<uint8_t> greyRow(const std::vector<uint8_t>& values) {
    std::vector<uint8_t> px;
    // The value goes into all three bytes, so {1, 2} becomes 1, 1, 1, 2, 2, 2.
    for (uint8_t v : values) px.insert(px.end(), {v, v, v});
    return px;
}

// Takes the byte at offset 0 of each pixel, so with 3 bytes per pixel it undoes greyRow.
std::vector<uint8_t> blues(const std::vector<uint8_t>& px, int32_t bytesPerPixel) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < px.size(); i += bytesPerPixel) out.push_back(px[i]);
    return out;
}

struct SizeCase {
    const char* name;
    void (*op)(Qimg*, int32_t, int32_t);
    int32_t sw, sh, dw, dh;
    std::vector<uint8_t> in, out;
};

TEST(GeometryExports, ResizeAndResampleExamples) {
    // Resize picks source columns: 4 to 2 takes columns 0 and 2, 6 to 4 takes 0, 2, 4 and 5.
    // Resample averages and truncates: (10 + 21) / 2 gives 15 and (100 + 201) / 2 gives 150.
    const SizeCase cases[] = {
        {"resize 4 to 2", RokImgResize, 4, 1, 2, 1, {1, 2, 3, 4}, {1, 3}},
        {"resize 2 to 4", RokImgResize, 2, 1, 4, 1, {1, 2}, {1, 1, 2, 2}},
        {"resize 6 to 4", RokImgResize, 6, 1, 4, 1, {1, 2, 3, 4, 5, 6}, {1, 3, 5, 6}},
        {"resize 1 to 2 rows", RokImgResize, 1, 1, 1, 2, {7}, {7, 7}},
        {"resample 4 to 2", RokImgResample, 4, 1, 2, 1, {10, 21, 100, 201}, {15, 150}},
        {"resample 2 to 4", RokImgResample, 2, 1, 4, 1, {10, 21}, {10, 15, 21, 21}},
    };
    for (const auto& c : cases) {
        Image im;
        im.set(c.sw, c.sh, 24, greyRow(c.in));
        c.op(im.img, c.dw, c.dh);
        EXPECT_EQ(RokGetError(), 0) << c.name << ": " << RokGetErrorStr();
        EXPECT_EQ(im.shape(), (std::vector<int32_t>{c.dw, c.dh, 24})) << c.name;
        EXPECT_EQ(blues(im.pixels(), 3), c.out) << c.name;
    }
}

TEST(GeometryExports, ResampleOf8BitGives24Bit) {
    Image im;
    std::vector<uint8_t> pal(768, 0);
    // Palette entries are three bytes in the order blue, green, red, so the red of entry 5 is byte
    // 17.
    pal[3 * 5 + 2] = 200;  // entry 5 is red
    im.set(2, 2, 8, {5, 5, 5, 5}, pal.data());
    // Averaging needs colours, since the mean of two palette indices would name an unrelated
    // entry; hence the 24-bit result.
    RokImgResample(im.img, 4, 4);
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{4, 4, 24}));
    const auto px = im.pixels();
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 200);
}

TEST(GeometryExports, RotateKeepsPixels) {
    Image im;
    im.set(3, 2, 24, greyRow({1, 2, 3, 4, 5, 6}));
    RokImgRotate(im.img, 1);
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{2, 3, 24}));
    // After a clockwise quarter turn the left column, read from the bottom up, is the top row: 4,
    // 1.
    EXPECT_EQ(blues(im.pixels(), 3), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));

    Image wide;
    std::vector<uint8_t> px;
    // The two bytes of a pixel differ, so a turn that split or swapped them would show. Three
    // quarter turns plus one give the start again.
    for (int i = 0; i < 6; ++i) px.insert(px.end(), {uint8_t(0x10 + i), uint8_t(0xA0 + i)});
    wide.set(3, 2, 16, px);
    RokImgRotate(wide.img, 3);
    EXPECT_EQ(wide.shape(), (std::vector<int32_t>{2, 3, 16}));
    RokImgRotate(wide.img, 1);
    EXPECT_EQ(wide.pixels(), px);
}

TEST(GeometryExports, CropPositions) {
    Image im;
    im.set(3, 2, 24, greyRow({1, 2, 3, 4, 5, 6}));
    RokImgCrop(im.img, 3, 0, 2, 2);  // x equal to the width
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{3, 2, 24}));
    RokImgCrop(im.img, -1, 0, 2, 2);  // below 0 is refused the same way
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{3, 2, 24}));
    // From (1, 1) a 3 x 2 picture has 2 columns and 1 row left, which are pixels 5 and 6. This
    // relies on the two calls above having changed nothing.
    RokImgCrop(im.img, 1, 1, 5, 5);  // cut to what is there
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{2, 1, 24}));
    EXPECT_EQ(blues(im.pixels(), 3), (std::vector<uint8_t>{5, 6}));
}

TEST(GeometryExports, FlipsInPlace) {
    Image im;
    im.set(2, 2, 24, greyRow({1, 2, 3, 4}));
    RokImgFlipHorizontal(im.img);
    EXPECT_EQ(blues(im.pixels(), 3), (std::vector<uint8_t>{2, 1, 4, 3}));
    // Works on the picture already flipped sideways, so both flips together reverse the pixel
    // order.
    RokImgFlipVertical(im.img);
    EXPECT_EQ(blues(im.pixels(), 3), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(GeometryExports, Border) {
    Image im;
    std::vector<uint8_t> pal(768, 0);
    im.set(2, 1, 8, {0, 0}, pal.data());
    // With no border to add, the picture even keeps its 8-bit depth.
    RokImgBorder(im.img, 0, 0, 0, 0, 0);
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{2, 1, 8}));
    // The widths are left, top, right, bottom: 2 + 1 + 0 columns and 1 + 1 + 2 rows give 3 x 4.
    // The result is 24-bit, so the border colour need not be in the palette.
    RokImgBorder(im.img, 1, 1, 0, 2, RokRGB(255, 0, 0));
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{3, 4, 24}));
    const auto px = im.pixels();
    EXPECT_EQ(px[2], 255);           // top band is red
    EXPECT_EQ(px[3 * 4 + 2], 0);     // the picture at (1, 1)
    EXPECT_EQ(px[3 * 3 + 2], 255);   // the left run of row 1
    EXPECT_EQ(px[3 * 11 + 2], 255);  // bottom band
}

TEST(GeometryExports, InsertWithAlpha) {
    for (uint8_t alpha : {uint8_t(0), uint8_t(255)}) {
        Image dest, src;
        dest.set(2, 1, 24, greyRow({10, 10}));
        src.set(1, 1, 32, {50, 60, 70, alpha});
        RokImgInsert(dest.img, src.img, 1, 0);
        EXPECT_EQ(RokGetError(), 0);
        const auto px = dest.pixels();
        const std::vector<uint8_t> second(px.begin() + 3, px.begin() + 6);
        EXPECT_EQ(second, alpha ? (std::vector<uint8_t>{50, 60, 70}) : (std::vector<uint8_t>{10, 10, 10}));
        EXPECT_EQ(px[0], 10);
    }
    Image dest, src;
    dest.set(2, 1, 24, greyRow({10, 10}));
    src.set(1, 1, 32, {50, 60, 70, 255});
    RokImgInsert(dest.img, src.img, -1, 0);  // a position below 0 is refused
    EXPECT_EQ(blues(dest.pixels(), 3), (std::vector<uint8_t>{10, 10}));
}

// A picture placed partly or wholly before the destination's corner is cut, never copied from
// outside itself; wholly outside leaves the destination as it was.
TEST(GeometryExports, InsertBeforeTheCornerIsCut) {
    // The source is two pixels wide and one high. At x -1 its second pixel lands in column 0; x -2
    // is the first position with nothing left to copy.
    struct Case {
        int32_t x, y;
        std::vector<uint8_t> blues;
    } cases[] = {{-1, 0, {2, 10, 10}},  {0, -1, {10, 10, 10}}, {-5, 0, {10, 10, 10}},
                 {0, -7, {10, 10, 10}}, {-2, 0, {10, 10, 10}}, {-100000, -100000, {10, 10, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Image dest, src;
        dest.set(3, 1, 24, greyRow({10, 10, 10}));
        src.set(2, 1, 24, greyRow({1, 2}));
        RokImgInsert(dest.img, src.img, c.x, c.y);
        EXPECT_EQ(blues(dest.pixels(), 3), c.blues);
    }
}

TEST(GeometryExports, Deinterlace) {
    Image im;
    im.set(1, 6, 24, greyRow({0, 1, 20, 3, 40, 5}));
    // With both flags 0 the even rows stay and each is copied over the odd row below, so 1, 3 and
    // 5 disappear.
    RokImgDeinterlace(im.img, 0, 0);
    EXPECT_EQ(blues(im.pixels(), 3), (std::vector<uint8_t>{0, 0, 20, 20, 40, 40}));
}

TEST(GeometryExports, ResampleToFitWithBorder) {
    Image im;
    im.set(400, 300, 24, std::vector<uint8_t>(400 * 300 * 3, 200));
    // Halving 400 x 300 gives 200 x 150. The 50 rows left over are split 25 above and 25 below, so
    // the picture fills rows 25 to 174.
    RokImgResampleToFit(im.img, 200, 200, -1, RokRGB(0, 0, 0));
    ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{200, 200, 24}));
    const auto px = im.pixels();
    auto rowBlue = [&](int y) { return px[size_t(y) * 200 * 3 + 100 * 3]; };
    EXPECT_EQ(rowBlue(24), 0);
    EXPECT_EQ(rowBlue(25), 200);
    EXPECT_EQ(rowBlue(174), 200);
    EXPECT_EQ(rowBlue(175), 0);

    Image plain;
    plain.set(400, 300, 24, std::vector<uint8_t>(400 * 300 * 3, 200));
    // With 0 as the fifth argument no border is added and the height stays 150.
    RokImgResampleToFit(plain.img, 200, 200, 0, 0);
    EXPECT_EQ(plain.shape(), (std::vector<int32_t>{200, 150, 24}));
}

TEST(GeometryExports, Failures) {
    Image im;
    im.set(2, 2, 24, greyRow({1, 2, 3, 4}));
    RokImgResize(im.img, 0, 2);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_EQ(std::string(RokGetErrorStr()), "Invalid memory request.");
    // A refused size must leave the old picture whole.
    EXPECT_EQ(im.shape(), (std::vector<int32_t>{2, 2, 24}));

    RokImgResample(nullptr, 2, 2);
    EXPECT_EQ(RokGetError(), 100);

    Image empty;  // no pixels: nothing to do, no error
    RokImgRotate(empty.img, 1);
    // The call before left error 100, so this also shows that a call without error resets it.
    EXPECT_EQ(RokGetError(), 0);
}

}  // namespace
