// The image record: allocation limits, copying, pasting, filling, pixel reads, box fitting and handles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"

namespace {

// Applies image operations to Qimg records and reads back their sizes, pixels and errors. Raised
// runs a body in a frame and returns the class and code of the error, or two zeros when none came
// out; Filled makes an image of one colour. Pixels are blocks in the monitor's registry, so they
// outlive a frame that ends well, vanish with one that fails, and otherwise need ImgFree. The
// later tests go through the RokImg exports, where a handle has to come from RokImgCreate and
// errors are read with RokGetError.
template <class F>
std::pair<int32_t, int32_t> Raised(F&& body) {
    try {
        Monitored(body);
    } catch (const EMon&) {
        // Read from the monitor's record, which still holds the error after the frame has been
        // unwound.
        return {MonGetError().cls, MonGetError().code};
    }
    return {0, 0};
}

TEST(ImgAllocLimits, SizesAndDepths) {
    struct Case {
        int32_t w, h, bits, cls, code;
    };
    // A side may be 1 to 30000 and the total is limited as well. Bad sizes give 5:5, the code of
    // an invalid memory request, while an unsupported depth gives 7:2.
    const Case cases[] = {
        {1, 1, 8, 0, 0},     {30000, 1, 24, 0, 0}, {0, 5, 24, 5, 5},         {5, -1, 24, 5, 5},
        {30001, 1, 8, 5, 5}, {1, 30001, 8, 5, 5},  {30000, 30000, 24, 5, 5},  // 2.7 GB
        {5, 5, 12, 7, 2},    {5, 5, 0, 7, 2},      {2, 2, 15, 0, 0},
    };
    for (const auto& c : cases) {
        Qimg img{};
        auto got = Raised([&] { ImgAlloc(&img, c.w, c.h, c.bits, __LINE__, "Test.img"); });
        EXPECT_EQ(got, std::make_pair(c.cls, c.code)) << c.w << "x" << c.h << "x" << c.bits;
        if (!c.cls) {
            // Rows are packed without padding: 30000 x 1 at 24 bits takes 90000 bytes, and 2 x 2
            // at 15 bits takes 8, two per pixel.
            EXPECT_EQ(img.totalBytes, c.w * c.h * ImgBytesPerPixel(c.bits));
            EXPECT_TRUE(ImgHasPixels(&img));
            EXPECT_EQ(MemLabel(img.pixPtr).rfind("C:(ImgAlloc):Test.img:", 0), 0u) << MemLabel(img.pixPtr);
        }
        ImgFree(&img);
    }
}

TEST(ImgRecord, ResizeKeepsBytesAndFreeClears) {
    Qimg img{};
    ImgAlloc(&img, 2, 2, 8, 1, "Test.img");
    std::memcpy(img.pixPtr, "\1\2\3\4", 4);
    // Set by hand to show that the next allocation resets it.
    img.borrowed = 1;
    ImgAlloc(&img, 4, 4, 8, 1, "Test.img");
    // The bytes are kept in order, not as a picture: the four pixels of the 2 x 2 image now fill
    // the first row of the 4 x 4 one.
    EXPECT_EQ(std::memcmp(img.pixPtr, "\1\2\3\4", 4), 0);
    EXPECT_EQ(img.borrowed, 0);
    ImgFree(&img);
    Qimg zero{};
    // Comparing the whole record means ImgFree has to clear the sizes and the palette along with
    // the pointer.
    EXPECT_EQ(std::memcmp(&img, &zero, sizeof img), 0);
    EXPECT_FALSE(ImgHasPixels(&img));
}

TEST(ImgRecord, StalePointerIsNotTakenForPixels) {
    Qimg img{};
    Raised([&] {
        ImgAlloc(&img, 4, 4, 24, 1, "Test.img");
        MonSetError(MonClass::Image, 9, __LINE__);  // the frame frees the block
    });
    // img was declared outside the frame and outlives the block it was given, so the answer cannot
    // rest on the record's fields alone.
    EXPECT_FALSE(ImgHasPixels(&img));
    ImgAlloc(&img, 2, 2, 24, 1, "Test.img");  // starts afresh instead of resizing a freed block
    EXPECT_TRUE(ImgHasPixels(&img));
    ImgFree(&img);
}

TEST(ImgRecord, CopyAndExchange) {
    Qimg a{}, b{};
    ImgAlloc(&a, 3, 2, 8, 1, "Test.a");
    std::memset(a.pixPtr, 9, a.totalBytes);
    // Byte 700 belongs to palette entry 233, far enough in to show that the copy takes more than
    // the first entries.
    a.palette[700] = 42;
    ImgCopy(&a, &b);
    EXPECT_EQ(b.resX, 3);
    EXPECT_EQ(b.bpp, 8);
    EXPECT_EQ(b.pixPtr[5], 9);
    EXPECT_EQ(b.palette[700], 42);
    // The copy has pixels of its own, so changing or freeing one image leaves the other intact.
    EXPECT_NE(a.pixPtr, b.pixPtr);
    // Gives b another size and depth, so that the exchange below is visible in both records.
    ImgAlloc(&b, 5, 5, 24, 1, "Test.b");
    uint8_t* aPix = a.pixPtr;
    ImgXchg(&a, &b);
    EXPECT_EQ(b.pixPtr, aPix);
    EXPECT_EQ(a.resX, 5);
    ImgAlloc(&b, 3, 3, 8, 1, "Test.b");  // resizes the block b now holds
    ImgFree(&a);
    ImgFree(&b);
}

Qimg Filled(int32_t w, int32_t h, int32_t bits, uint32_t colour) {
    Qimg img{};
    ImgAlloc(&img, w, h, bits, 1, "Test.Filled");
    // The pixel count is worked out in 64 bits, so large sides cannot overflow it. At 8 bits the
    // colour's low byte is used as the palette index. The caller has to free the image.
    PicFillColor(&img, 0, int64_t(w) * h, colour);
    return img;
}

TEST(Pasting, InsertPromotesToTheHigherDepth) {
    Qimg src = Filled(2, 2, 32, RokRGB(1, 2, 3));
    Qimg dst = Filled(4, 4, 24, RokRGB(9, 9, 9));
    // The source has the higher depth, so the destination is raised to 32 bits first. The 2 x 2
    // source covers columns and rows 1 to 2, which leaves 0,0 and 3,3 with the old colour.
    ImgInsert(&src, &dst, 1, 1);
    EXPECT_EQ(dst.bpp, 32);
    EXPECT_EQ(PicGetPixelColor(&dst, 1, 1), RokRGB(1, 2, 3));
    EXPECT_EQ(PicGetPixelColor(&dst, 0, 0), RokRGB(9, 9, 9));
    EXPECT_EQ(PicGetPixelColor(&dst, 3, 3), RokRGB(9, 9, 9));

    Qimg low = Filled(2, 2, 8, 1);
    // Entries take three bytes with blue first, so byte 3 starts entry 1, the index that fills
    // this image.
    low.palette[3] = 50;  // entry 1: blue 50
    ImgInsert(&low, &dst, 2, 2);
    EXPECT_EQ(dst.bpp, 32) << "a lower source is converted, the destination stays";
    EXPECT_EQ(PicGetPixelColor(&dst, 3, 3), RokRGB(0, 0, 50));
    ImgFree(&src);
    ImgFree(&dst);
    ImgFree(&low);
}

TEST(Pasting, SpriteConvertsDestinationAndSkipsTransparent) {
    Qimg src = Filled(3, 1, 24, RokRGB(255, 0, 0));
    PicSetPixelColor(&src, 1, 0, RokRGB(0, 255, 0));
    Qimg dst = Filled(3, 1, 32, RokRGB(0, 0, 255));
    // The transparent colour is expected in memory order, hence the conversion with ColorToMem.
    ImgSprite(&src, &dst, 0, 0, ColorToMem(RokRGB(0, 255, 0)));
    // The opposite rule to ImgInsert: here the destination drops from 32 to 24 bits to match the
    // source.
    EXPECT_EQ(dst.bpp, 24) << "the destination takes the source's depth";
    EXPECT_EQ(PicGetPixelColor(&dst, 0, 0), RokRGB(255, 0, 0));
    EXPECT_EQ(PicGetPixelColor(&dst, 1, 0), RokRGB(0, 0, 255)) << "transparent pixel left alone";
    EXPECT_EQ(PicGetPixelColor(&dst, 2, 0), RokRGB(255, 0, 0));
    ImgFree(&src);
    ImgFree(&dst);
}

TEST(Pasting, ClippedPositions) {
    struct Case {
        int32_t x, y;
        std::vector<const char*> rows;  // '#' pasted, '.' untouched
    };
    // At -1,-1 only the source's lower right pixel lands, on 0,0; at 3,2 only its upper left one
    // does. Positions wholly outside on either side paste nothing and raise no error.
    const std::vector<Case> cases = {
        {0, 0, {"##..", "##..", "...."}},   {3, 2, {"....", "....", "...#"}},
        {-1, -1, {"#...", "....", "...."}}, {-2, 0, {"....", "....", "...."}},
        {4, 0, {"....", "....", "...."}},   {1, 3, {"....", "....", "...."}},
    };
    for (const auto& c : cases) {
        Qimg src = Filled(2, 2, 24, RokRGB(255, 255, 255));
        Qimg dst = Filled(4, 3, 24, 0);
        ImgInsert(&src, &dst, c.x, c.y);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                // The source is white and the destination black, so any nonzero colour was pasted.
                bool pasted = PicGetPixelColor(&dst, x, y) != 0;
                EXPECT_EQ(pasted, c.rows[y][x] == '#')
                    << "paste at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
        }
        ImgFree(&src);
        ImgFree(&dst);
    }
}

TEST(Pasting, OntoItselfIsASilentAbort) {
    Qimg img = Filled(2, 2, 24, 5);
    // Clears what earlier tests left, since the check below is that no error was recorded.
    MonClearError();
    ImgInsert(&img, &img, 0, 0);
    EXPECT_FALSE(MonGetError().isSet());
    ImgFree(&img);
}

TEST(OperationFrame, DescriptorTableAndChecks) {
    ImgOpInfo info;
    ImgInfo(info, ImgOp::Gamma);
    EXPECT_EQ(info.depth[0], 8);
    EXPECT_EQ(info.depth[2], 24);
    EXPECT_EQ(info.depth[4], 32);
    EXPECT_TRUE(info.paletteMode);
    EXPECT_EQ(info.paramCount, 3);
    EXPECT_DOUBLE_EQ(info.params[2].def, 1.0);
    // The same info is filled again, so ImgInfo has to overwrite everything the previous operation
    // set.
    ImgInfo(info, ImgOp::FlipH);
    EXPECT_EQ(info.depth[1], 15);
    EXPECT_EQ(info.depth[5], 24);
    // An unknown operation gets defaults instead of an error: 24 bits, in place allowed, sides up
    // to 30000.
    ImgInfo(info, 999);
    EXPECT_EQ(info.depth[0], 24);
    EXPECT_TRUE(info.inPlace);
    EXPECT_EQ(info.sizeMax[3], 30000);

    ImgInfo(info, ImgOp::Blur);
    Qimg src = Filled(2, 2, 24, 0);
    auto got = Raised([&] {
        ImgOpState st;
        // The destination is null, which the setup refuses with 7:6.
        ImgInitEx(info, st, &src, nullptr, 2, 2);
    });
    EXPECT_EQ(got, std::make_pair(7, 6));
    EXPECT_EQ(MonErrorText(7, 6), "Cannot initialize image function.");

    // In place forbidden on one record: the work goes to a temporary that is exchanged at the end.
    int32_t blocks = MemCount();
    Raised([&] {
        ImgOpState st;
        ImgInitEx(info, st, &src, &src, 3, 1);
        EXPECT_NE(st.dst, &src);
        EXPECT_EQ(st.src, &src);
        // ImgDone exchanges the finished temporary with src and then drops it. That is why st.dst
        // ends up as src, src has the new size of 3 x 1, and the block count is unchanged.
        ImgDone(st);
        EXPECT_EQ(st.dst, &src);
    });
    EXPECT_EQ(src.resX, 3);
    EXPECT_EQ(src.resY, 1);
    EXPECT_EQ(MemCount(), blocks);
    ImgFree(&src);
}

TEST(Fill, ColourOrderByDepth) {
    struct Case {
        int32_t bits;
        uint32_t colour;
        std::vector<uint8_t> bytes;
    };
    // Colours hold red in the low byte, while pixels are stored blue first. So 0x00ABCDEF becomes
    // 0x00EFCDAB, whose low 16 bits 0xCDAB are stored as AB, CD. At 32 bits the top byte 0x80
    // stays last, and at 8 bits only the low byte is used.
    const Case cases[] = {
        {8, 0x00332211, {0x11}},
        {15, 0x00001234, {0x00, 0x12}},  // memory order 0x00341200: low 16 bits
        {16, 0x00ABCDEF, {0xAB, 0xCD}},
        {24, 0x000000FF, {0x00, 0x00, 0xFF}},
        {32, 0x80102030, {0x10, 0x20, 0x30, 0x80}},
    };
    for (const auto& c : cases) {
        Qimg img = Filled(3, 2, c.bits, c.colour);
        for (int32_t p = 0; p < 6; ++p)
            EXPECT_EQ(std::vector<uint8_t>(img.pixPtr + p * img.bytesPerPixel,
                                           img.pixPtr + (p + 1) * img.bytesPerPixel),
                      c.bytes)
                << c.bits;
        ImgFree(&img);
    }
}

TEST(Fill, RunsAreClamped) {
    Qimg img = Filled(2, 2, 8, 0);
    // Only one pixel is left from position 3, so the run of 100 is cut to 1.
    PicFillColor(&img, 3, 100, 7);
    // A negative start moves to 0 and the length is kept, so this writes pixel 0 even though the
    // run -5 to -4 lies outside the image.
    PicFillColor(&img, -5, 1, 9);
    PicFillColor(&img, 10, 10, 9);
    EXPECT_EQ(std::vector<uint8_t>(img.pixPtr, img.pixPtr + 4), (std::vector<uint8_t>{9, 0, 0, 7}));
    ImgFree(&img);
}

TEST(CalcBoxResizeTable, Fits) {
    struct Case {
        int32_t w, h, bw, bh;
        bool enlarge;
        BoxFit fit;
    };
    // The tighter side sets the scale and the offsets centre the result: 400 x 300 in 200 x 200
    // becomes 200 x 150 with (200 - 150) / 2 = 25 above. Fractions are cut off: 720 x 576 in 352 x
    // 288 gives height 281.6, stored as 281, and offset 7 / 2 = 3. Without enlarging, a smaller
    // image keeps its size and is only centred.
    const Case cases[] = {
        {400, 300, 200, 200, false, {200, 150, 0, 25}}, {100, 50, 200, 200, false, {100, 50, 50, 75}},
        {100, 50, 200, 200, true, {200, 100, 0, 50}},   {300, 400, 200, 200, false, {150, 200, 25, 0}},
        {200, 200, 200, 200, false, {200, 200, 0, 0}},  {250, 100, 200, 300, false, {200, 80, 0, 110}},
        {10000, 1, 100, 100, false, {100, 1, 0, 49}},  // raised to at least 1
        {0, 50, 200, 100, true, {200, 100, 0, 0}},     // failed arithmetic gives the box
        {50, 0, 200, 100, true, {200, 100, 0, 0}},      {720, 576, 352, 288, false, {352, 281, 0, 3}},
    };
    for (const auto& c : cases) {
        BoxFit f = CalcBoxResize(c.w, c.h, c.bw, c.bh, c.enlarge);
        EXPECT_EQ(f.width, c.fit.width) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(f.height, c.fit.height) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(f.offsetX, c.fit.offsetX) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(f.offsetY, c.fit.offsetY) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    }
}

TEST(ImageExports, EdgeCases) {
    Qimg* img = RokImgCreate();
    ASSERT_NE(img, nullptr);
    // The record is itself a tracked block, separate from its pixels.
    EXPECT_EQ(MemLabel(img).rfind("N:RokMain.RokImgCreate.imgP:", 0), 0u) << MemLabel(img);

    RokImgRedim(img, 4, 3, 24);
    RokImgClear(img, RokRGB(255, 0, 0));
    int32_t w, h, bpp, total;
    void *pix, *pal;
    RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, &pal);
    // 4 x 3 pixels at 3 bytes each.
    EXPECT_EQ(total, 36);
    auto* bytes = static_cast<uint8_t*>(pix);
    // Joining the three bytes with the first one lowest puts red on top, so pure red reads as
    // 0xFF0000.
    for (int i = 0; i < total; i += 3) ASSERT_EQ(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16, 0xFF0000);
    EXPECT_EQ(pal, static_cast<void*>(img->palette));

    // K_AUTO keeps the present width, height and depth. The pixel pointer is fetched again
    // afterwards because a resize may move the block.
    RokImgRedim(img, K_AUTO, K_AUTO, K_AUTO);
    RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, nullptr);
    EXPECT_EQ(w * h * bpp, 4 * 3 * 24);
    EXPECT_EQ(static_cast<uint8_t*>(pix)[2], 255) << "pixels kept";

    int32_t r, g, b;
    // Each pair lies one step outside the 4 x 3 image. All three channels become -1, a value no
    // real channel can have.
    for (auto [x, y] : {std::pair{4, 0}, std::pair{0, -1}, std::pair{-1, 0}, std::pair{0, 3}}) {
        RokImgGetPixelRGB(img, x, y, &r, &g, &b);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(g, -1);
        EXPECT_EQ(b, -1);
    }
    RokImgGetPixelRGB(img, 3, 2, &r, &g, &b);
    EXPECT_EQ(r, 255);

    std::vector<uint8_t> indices = {0, 1, 2, 255};
    // Without a palette the image gets a grey ramp, entry n being n,n,n, so index 255 reads as
    // white.
    RokImgSetPixels(img, 2, 2, 8, indices.data(), nullptr);
    RokImgGetPixelRGB(img, 1, 1, &r, &g, &b);
    EXPECT_EQ(r, 255) << "grey ramp palette";
    EXPECT_EQ(g, 255);
    // Room for four one-byte pixels and 256 palette entries of three bytes. The caller must size
    // both buffers.
    uint8_t outPix[4], outPal[768];
    RokImgGetPixels(img, outPix, outPal);
    EXPECT_EQ(std::memcmp(outPix, indices.data(), 4), 0);
    EXPECT_EQ(outPal[3 * 77], 77);

    Qimg* empty = RokImgCreate();
    // The destination comes first: img would receive the pixels of empty, which has none, and so
    // stays as it is.
    RokImgCopy(img, empty);
    RokImgGetInfo(img, &w, &h, &bpp, &total, nullptr, nullptr);
    EXPECT_EQ(w, 2) << "copying an image without pixels leaves the destination";
    RokImgCopy(empty, img);
    RokImgGetInfo(empty, &w, &h, &bpp, &total, nullptr, nullptr);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(RokGetError(), 0);
    RokImgFree(empty);
    RokImgFree(img);
}

TEST(ImageExports, HugeSidesAreRefusedBeforeAnyArithmetic) {
    std::vector<uint8_t> pixels(64 * 3), canvasBytes(8 * 8 * 3);
    RokCanvas canvas{8, 8, 24, 24, canvasBytes.data()};
    struct Case {
        const char* what;
        // Lambdas without captures convert to this pointer type. They share one signature, though
        // each uses only the arguments its call needs.
        void (*call)(Qimg*, const uint8_t*, RokCanvas*);
    };
    const Case cases[] = {
        {"RokImgRedim",
         [](Qimg* i, const uint8_t*, RokCanvas*) { RokImgRedim(i, INT32_MAX, INT32_MAX, 32); }},
        {"RokImgResize", [](Qimg* i, const uint8_t*, RokCanvas*) { RokImgResize(i, INT32_MAX, INT32_MAX); }},
        {"RokImgResampleToFit",
         [](Qimg* i, const uint8_t*, RokCanvas*) { RokImgResampleToFit(i, INT32_MAX, INT32_MAX, -1, 0); }},
        {"RokImgShowInRect", [](Qimg* i, const uint8_t*,
                                RokCanvas* c) { RokImgShowInRect(i, c, 0, 0, INT32_MAX, INT32_MAX, -1); }},
        {"RokImgSetPixels", [](Qimg* i, const uint8_t* p,
                               RokCanvas*) { RokImgSetPixels(i, INT32_MAX, INT32_MAX, 32, p, nullptr); }},
    };
    for (const Case& c : cases) {
        Qimg* img = RokImgCreate();
        RokImgRedim(img, 4, 3, 24);
        // Cleared so that an error found below does not stem from the setup.
        RokClearErrors();
        c.call(img, pixels.data(), &canvas);
        int32_t w = 0, h = 0, bpp = 0, total = 0;
        RokImgGetInfo(img, &w, &h, &bpp, &total, nullptr, nullptr);
        // A call may either fail or finish with sides inside the limit.
        EXPECT_TRUE(RokGetError() != 0 || (w <= 30000 && h <= 30000)) << c.what;
        // Multiplied in 64 bits, because two sides near INT32_MAX would overflow 32.
        EXPECT_LE(int64_t(w) * h, int64_t(30000) * 30000) << c.what;
        RokClearErrors();
        RokImgFree(img);
    }
}

TEST(ImageExports, HandleChecks) {
    int32_t blocks = MemCount();
    RokImgFree(nullptr);
    RokImgRedim(nullptr, 1, 1, 24);
    RokImgClear(nullptr, 0);
    EXPECT_EQ(RokGetError(), 0) << "freeing, resizing or clearing a null image is a no-op, not an error";

    int32_t w = 0;
    RokImgGetInfo(nullptr, &w, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Reading from a null image is an error, unlike the three calls above.
    EXPECT_EQ(RokGetError(), 100);

    Qimg* img = RokImgCreate();
    RokImgRedim(img, 2, 2, 24);
    RokImgFree(img);
    EXPECT_EQ(MemCount(), blocks) << "record and pixels freed";
    // The address is looked up among the live handles, so a freed image is refused without being
    // read.
    RokImgGetInfo(img, &w, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
    RokImgFree(img);
    EXPECT_EQ(RokGetError(), 100) << "a second free is caught";

    // A proper record, but not one made by RokImgCreate, so it is refused and left untouched.
    Qimg onStack{};
    RokImgRedim(&onStack, 2, 2, 24);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_EQ(onStack.pixPtr, nullptr);

    Qimg* good = RokImgCreate();
    RokImgRedim(good, 40000, 2, 24);
    // 40000 is over the side limit of 30000. The export reports the general code 100, and only the
    // text tells which monitor error it was.
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "Invalid memory request.");
    // A failed resize leaves the handle valid, and it still has to be freed.
    RokImgFree(good);
    EXPECT_EQ(MemCount(), blocks);
}

TEST(ImageExports, PixelReorder) {
    const uint8_t in24[] = {1, 2, 3, 4, 5, 6};
    uint8_t out24[6] = {};
    // The count is in pixels, not bytes. Each pixel swaps its first and third byte; the fourth
    // byte of a 32-bit pixel stays in place.
    RokPixelReorder(in24, 24, 0, out24, 2);
    EXPECT_EQ(std::vector<uint8_t>(out24, out24 + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    const uint8_t in32[] = {1, 2, 3, 4};
    uint8_t out32[4] = {};
    RokPixelReorder(in32, 32, 0, out32, 1);
    EXPECT_EQ(std::vector<uint8_t>(out32, out32 + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
    uint8_t untouched[4] = {};
    // A depth of 16, or a nonzero third argument, leaves the output alone.
    RokPixelReorder(in32, 16, 0, untouched, 1);
    RokPixelReorder(in32, 32, 1, untouched, 1);
    EXPECT_EQ(untouched[0], 0);
    uint8_t inPlace[] = {7, 8, 9};
    // Source and destination are the same buffer, so the swap must not overwrite a byte it still
    // needs: 7, 8, 9 has to start with 9 afterwards.
    RokPixelReorder(inPlace, 24, 0, inPlace, 1);
    EXPECT_EQ(inPlace[0], 9);
}

}  // namespace
