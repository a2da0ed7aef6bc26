// The GIF reader and writer on hand-made files: frame timing, composition, interlace, transparency,
// palettes, hostile blocks and round trips through the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "librok/frame/rok.h"
#include "tests/librok/formats/gif_support.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using still::ReadBytes;
using still::runMonitored;
using still::TempDir;
using still::WriteBytes;

namespace {

// An open animation: the frames in order, with their masks.
struct Movie {
    MviRec m;
    explicit Movie(const std::string& name) {
        const MonStatus st = runMonitored([&] { MviOpen(&m, kFmtGIF, name.c_str(), nullptr); });
        EXPECT_FALSE(st.isSet()) << st.cls << "/" << st.code;
    }
    ~Movie() {
        runMonitored([&] { MviClose(&m); });
    }
    // Frame n (1-based) as palette indexes or blue, green, red bytes.
    gif::Bytes frame(int32_t n, int32_t mode = 0, gif::Bytes* alpha = nullptr) {
        Qimg img{}, mask{};
        const MonStatus st = runMonitored([&] {
            MviImgLoad(&m, &img, n, mode);
            if (alpha) m.ops->imgAlpha(&m, &mask);
        });
        EXPECT_FALSE(st.isSet()) << "frame " << n << ": " << st.cls << "/" << st.code;
        gif::Bytes out;
        if (img.pixPtr) out.assign(img.pixPtr, img.pixPtr + img.totalBytes);
        if (alpha && mask.pixPtr) alpha->assign(mask.pixPtr, mask.pixPtr + mask.totalBytes);
        ImgFree(&img);
        ImgFree(&mask);
        return out;
    }
};

FFInfoRec info(const std::string& name) {
    FFInfoRec rec;
    EXPECT_FALSE(runMonitored([&] { FFInfo(name.c_str(), kFmtGIF, &rec, nullptr); }).isSet());
    return rec;
}

gif::Image full(int32_t w, int32_t h, int32_t k, int32_t delay = -1) {
    gif::Image im;
    im.width = w;
    im.height = h;
    im.pixels = gif::Pixels(w, h, k);
    im.delay = delay;
    return im;
}

std::string save(const TempDir& dir, const std::string& name, const gif::File& f) {
    const std::string path = dir.file(name);
    WriteBytes(path, gif::Make(f));
    return path;
}

// The screen after pasting `im` onto `screen`, transparent pixels left alone.
gif::Bytes paste(gif::Bytes screen, int32_t sw, const gif::Image& im) {
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x) {
            const uint8_t v = im.pixels[size_t(y) * size_t(im.width) + size_t(x)];
            if (v != im.transparent) screen[size_t(im.top + y) * size_t(sw) + size_t(im.left + x)] = v;
        }
    return screen;
}

}  // namespace

TEST(GifRead, FrameCountsAndRatesFollowTheDelays) {
    TempDir dir;
    struct Case {
        std::vector<int32_t> delays;  // -1: no control block
        int32_t frames;
        double fps;
        std::vector<int32_t> images;  // image shown by each frame
    } cases[] = {
        {{-1}, 1, 0.0, {0}},
        {{10, 20, 10}, 4, 10.0, {0, 1, 1, 2}},
        {{0, 0}, 2, 0.0, {0, 1}},
        {{4, 10, 0}, 4, 25.0, {0, 1, 1, 2}},  // 2.5 rounds to even; no delay lasts one frame
        {{6, 9}, 3, 100.0 / 6, {0, 1, 1}},    // 1.5 rounds to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        gif::File f{8, 4, gif::Palette(), 0, {}};
        for (size_t i = 0; i < c.delays.size(); ++i) f.images.push_back(full(8, 4, int32_t(i), c.delays[i]));
        const std::string name = save(dir, "delays.gif", f);
        const FFInfoRec rec = info(name);
        EXPECT_EQ(rec.frameCount, c.frames);
        EXPECT_NEAR(rec.fps, c.fps, 1e-9);
        EXPECT_EQ(rec.width, 8);
        EXPECT_EQ(rec.bitsPerPixel, 8);
        EXPECT_EQ(rec.compressionName, "Variable-Length-Code LZW (Lempel-Ziv & Welch)");
        if (c.frames < 2) continue;
        Movie mv(name);
        for (int32_t n = 1; n <= c.frames; ++n)
            EXPECT_EQ(mv.frame(n), f.images[size_t(c.images[size_t(n - 1)])].pixels) << "frame " << n;
        Qimg img{};
        EXPECT_EQ(runMonitored([&] { MviImgLoad(&mv.m, &img, c.frames + 1, 0); }).code, 7);
        ImgFree(&img);
    }
}

TEST(GifRead, FramesOutOfOrderRestartFromTheFirstImage) {
    TempDir dir;
    gif::File f{8, 4, gif::Palette(), 0, {}};
    for (int32_t i = 0; i < 4; ++i) {
        gif::Image im = full(4, 2, i, 5);
        im.left = i;  // partial images: every frame depends on those before it
        im.top = i % 3;
        f.images.push_back(im);
    }
    const std::string name = save(dir, "order.gif", f);
    gif::Bytes screens[5];
    screens[0].assign(32, 0);
    for (int32_t i = 0; i < 4; ++i) screens[i + 1] = paste(screens[i], 8, f.images[size_t(i)]);
    Movie mv(name);
    for (int32_t n : {1, 3, 1, 4, 2, 2, 0, 0}) {
        const int32_t shown = n == 0 ? mv.m.curFrame + 1 : n;
        EXPECT_EQ(mv.frame(n), screens[shown]) << "frame " << n;
    }
}

TEST(GifRead, DisposalMethodsRestoreTheScreen) {
    TempDir dir;
    // A full first image, a partial second with the method under test, a partial third elsewhere.
    struct Case {
        int32_t disposal;
        const char* shows;  // what the second image's area holds under the third
    } cases[] = {{0, "second"}, {1, "second"}, {2, "background"}, {3, "first"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        gif::File f{8, 6, gif::Palette(), 9, {full(8, 6, 0, 10)}};
        gif::Image second = full(3, 2, 1, 10);
        second.left = 1;
        second.top = 1;
        second.disposal = c.disposal;
        gif::Image third = full(2, 2, 2, 10);
        third.left = 5;
        third.top = 3;
        f.images = {f.images[0], second, third};
        Movie mv(save(dir, "dispose.gif", f));
        const gif::Bytes first = f.images[0].pixels;
        gif::Bytes expect = paste(first, 8, second);
        EXPECT_EQ(mv.frame(2), expect);
        if (c.disposal == 2)
            for (int32_t y = 1; y < 3; ++y) std::memset(expect.data() + y * 8 + 1, 9, 3);
        if (c.disposal == 3) expect = first;
        EXPECT_EQ(mv.frame(3), paste(expect, 8, third));
    }
}

TEST(GifRead, InterlacedRowsAndPartialStills) {
    TempDir dir;
    // Eight stored rows, each filled with its stored number.
    gif::Image im;
    im.width = 3;
    im.height = 8;
    im.interlaced = true;
    for (int32_t r = 0; r < 8; ++r) im.data.insert(im.data.end(), 3, uint8_t(r));
    im.data = gif::Code(im.data);
    const std::string name = save(dir, "interlaced.gif", {3, 8, gif::Palette(), 0, {im}});
    Qimg img{};
    ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &img, K_AUTO, nullptr); }).isSet());
    const int32_t stored[8] = {0, 4, 2, 5, 1, 6, 3, 7};  // stored row shown on each picture row
    for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(img.pixPtr[y * 3], stored[y]) << "row " << y;
    ImgFree(&img);
}

TEST(GifRead, TransparencyIsTheMask) {
    TempDir dir;
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        gif::Image im = full(4, 2, 0, 0);
        im.pixels[1] = im.pixels[6] = 0;
        im.transparent = 0;
        im.transparentFlag = flag;
        const std::string name = save(dir, "clear.gif", {4, 2, gif::Palette(), 0, {im}});
        Qimg img{}, alpha{};
        ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &img, K_AUTO, &alpha); }).isSet());
        gif::Bytes expect(8, 255);
        if (flag) expect[1] = expect[6] = 0;
        EXPECT_EQ(gif::Bytes(alpha.pixPtr, alpha.pixPtr + 8), expect);
        ImgFree(&img);
        ImgFree(&alpha);
    }
    // In an animation the mask follows the frame; pixels under transparent ones keep the earlier image.
    gif::Image over = full(4, 2, 1, 10);
    over.pixels[2] = 7;
    over.transparent = 7;
    const std::string name = save(dir, "anim.gif", {4, 2, gif::Palette(), 0, {full(4, 2, 0, 10), over}});
    Movie mv(name);
    gif::Bytes alpha;
    mv.frame(1, 0, &alpha);
    EXPECT_EQ(alpha, gif::Bytes(8, 255));
    const gif::Bytes second = mv.frame(2, 0, &alpha);
    EXPECT_EQ(second[2], gif::Pixels(4, 2, 0)[2]);
    EXPECT_EQ(second[3], over.pixels[3]);
}

TEST(GifRead, LocalTablesMakeTwentyFourBitFrames) {
    TempDir dir;
    gif::Image a = full(4, 2, 0, 10), b = full(2, 2, 1, 10);
    b.local = gif::Palette(99);
    b.left = 2;
    const std::string name = save(dir, "local.gif", {4, 2, gif::Palette(), 0, {a, b}});
    EXPECT_EQ(info(name).bitsPerPixel, 24);
    Movie mv(name);
    mv.frame(1);
    const gif::Bytes second = mv.frame(2);
    const gif::Bytes global = gif::Palette(), local = gif::Palette(99);
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t x = i % 4, y = i / 4;
        const bool fromB = x >= 2;
        const uint8_t v = fromB ? b.pixels[size_t(y * 2 + x - 2)] : a.pixels[size_t(i)];
        const gif::Bytes& pal = fromB ? local : global;
        EXPECT_EQ(second[size_t(i) * 3], pal[v * 3 + 2]) << i;  // blue
        EXPECT_EQ(second[size_t(i) * 3 + 2], pal[v * 3]) << i;  // red
    }
}

// Code sizes from 9 to 11, which valid files can have, decode like any other: the table grows, the codes
// widen to 12 bits and a full table starts again after a clear code.
TEST(GifRead, LargeCodeSizesDecode) {
    TempDir dir;
    for (const int32_t minSize : {9, 10, 11}) {
        SCOPED_TRACE("code size " + std::to_string(minSize));
        gif::Image im = full(128, 96, minSize);
        // Repeats grow the table past its 4096 entries.
        for (size_t i = 0; i < im.pixels.size(); ++i)
            if ((i / 128) % 4 == 0) im.pixels[i] = uint8_t(i % 5);
        im.data = gif::Lzw(im.pixels, minSize);
        const std::string name = save(dir, "large.gif", {128, 96, gif::Palette(), 0, {im}});
        Qimg img{};
        const MonStatus st = runMonitored([&] { ImgLoad(name.c_str(), &img, kFmtGIF, nullptr); });
        ASSERT_FALSE(st.isSet()) << st.cls << "/" << st.code;
        EXPECT_EQ(gif::Bytes(img.pixPtr, img.pixPtr + img.totalBytes), im.pixels);
        ImgFree(&img);
    }
}

TEST(GifRead, HostileFilesGiveClearErrors) {
    TempDir dir;
    struct Case {
        const char* what;
        gif::Bytes data;  // replaces the second image's codes
        int32_t cls, code;
    } cases[] = {
        {"code past the table", gif::Pack({256, 5, 300, 257}, 9, 8), MonClass::Image, 3},
        {"code size above 12", gif::Pack({8192, 5}, 14, 13), MonClass::Image, 3},
        // The clear code would need 13 bits.
        {"code size 12", gif::Pack({4096, 5, 4097}, 13, 12), MonClass::Image, 3},
        {"code size 0", gif::Pack({1, 0}, 1, 0), MonClass::Image, 3},
        {"table code right after a clear", gif::Pack({256, 258, 257}, 9, 8), MonClass::Image, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gif::Image bad = full(4, 2, 1, 10);
        bad.data = c.data;
        const std::string name = save(dir, "bad.gif", {4, 2, gif::Palette(), 0, {full(4, 2, 0, 10), bad}});
        Movie mv(name);
        mv.frame(1);
        Qimg img{};
        const MonStatus st = runMonitored([&] { MviImgLoad(&mv.m, &img, 2, 0); });
        EXPECT_EQ(st.cls, c.cls);
        EXPECT_EQ(st.code, c.code);
        ImgFree(&img);
    }
    // Not a GIF at all.
    const std::string junk = dir.file("junk.gif");
    WriteBytes(junk, {'G', 'I', 'F', '9', '0', 'a', 1, 0, 1, 0, 0, 0, 0});
    FFInfoRec rec;
    const MonStatus st = runMonitored([&] { FFInfo(junk.c_str(), kFmtGIF, &rec, nullptr); });
    EXPECT_EQ(st.cls, MonClass::Image);
    EXPECT_EQ(st.code, 2);
}

TEST(GifRead, RectanglesPastTheScreenAndShortDataAreClipped) {
    TempDir dir;
    gif::Image outside = full(6, 6, 1, 10);
    outside.left = 2;
    outside.top = 1;
    gif::Image far = full(3, 3, 2, 10);
    far.left = 60000;
    far.top = 60000;
    gif::Image cut = full(4, 4, 3, 10);
    cut.data = gif::Code(cut.pixels);
    cut.data.resize(cut.data.size() / 2);  // the codes end early and so does the file
    const std::string name =
        save(dir, "clip.gif", {4, 4, gif::Palette(), 0, {full(4, 4, 0, 10), outside, far, cut}});
    gif::Bytes bytes = ReadBytes(name);
    bytes.resize(bytes.size() - 1);  // no trailer after the cut codes
    WriteBytes(name, bytes);
    Movie mv(name);
    ASSERT_EQ(mv.m.frameCount, 4);
    gif::Bytes expect = gif::Pixels(4, 4, 0);
    EXPECT_EQ(mv.frame(1), expect);
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 2; x < 4; ++x)
            expect[size_t(y * 4 + x)] = outside.pixels[size_t((y - 1) * 6 + x - 2)];
    EXPECT_EQ(mv.frame(2), expect);
    EXPECT_EQ(mv.frame(3), expect);
    const gif::Bytes last = mv.frame(4);
    EXPECT_EQ(last[0], cut.pixels[0]);
    // An image far larger than the screen costs no more than the screen.
    gif::Image huge;
    huge.width = huge.height = 60000;
    huge.data = gif::Code(gif::Pixels(9, 1, 4));
    const std::string big = save(dir, "huge.gif", {4, 4, gif::Palette(), 0, {huge}});
    Qimg img{};
    ASSERT_FALSE(runMonitored([&] { ImgLoad(big.c_str(), &img, K_AUTO, nullptr); }).isSet());
    const gif::Bytes start = gif::Pixels(9, 1, 4);
    EXPECT_EQ(gif::Bytes(img.pixPtr, img.pixPtr + 4), gif::Bytes(start.begin(), start.begin() + 4));
    ImgFree(&img);
}

TEST(GifRead, ReopeningAnUnchangedFileKeepsItsScanAndAChangedOneIsScannedAgain) {
    TempDir dir;
    gif::File f{4, 2, gif::Palette(), 0, {full(4, 2, 0, 10), full(4, 2, 1, 10)}};
    const std::string name = save(dir, "again.gif", f);
    EXPECT_EQ(info(name).frameCount, 2);
    EXPECT_EQ(info(name).frameCount, 2);
    f.images.push_back(full(4, 2, 2, 20));
    WriteBytes(name, gif::Make(f));
    EXPECT_EQ(info(name).frameCount, 4);
}

TEST(GifWrite, StillsKeepTheirPixelsPaletteAndTransparency) {
    TempDir dir;
    const std::string name = dir.file("still.gif");
    Qimg img{}, back{}, alpha{};
    still::Pattern(&img, 37, 23, 8);
    ASSERT_FALSE(runMonitored([&] { ImgSave(name.c_str(), &img, K_AUTO, 0, 0); }).isSet());
    ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, K_AUTO, nullptr); }).isSet());
    EXPECT_EQ(still::Rgb(back), still::Rgb(img));
    EXPECT_EQ(info(name).frameCount, 1);
    EXPECT_EQ(info(name).fps, 0.0);
    // Transparent pixels of a 32-bit picture come back as the mask.
    still::Pattern(&img, 16, 8, 32);
    for (int32_t i = 0; i < 16 * 8; ++i) img.pixPtr[i * 4 + 3] = i % 5 == 0 ? 0 : 255;
    ASSERT_FALSE(runMonitored([&] { ImgSave(name.c_str(), &img, K_AUTO, 0, 0); }).isSet());
    ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, K_AUTO, &alpha); }).isSet());
    ASSERT_EQ(alpha.totalBytes, 16 * 8);
    for (int32_t i = 0; i < 16 * 8; ++i) EXPECT_EQ(alpha.pixPtr[i], i % 5 == 0 ? 0 : 255) << i;
    ImgFree(&img);
    ImgFree(&back);
    ImgFree(&alpha);
}

TEST(GifWrite, AnimationsThroughTheExportsReadBackFrameByFrame) {
    TempDir dir;
    const std::string name = dir.file("anim.gif");
    Qimg* img = RokImgCreate();
    QrokOutput* h = RokCreate();
    RokVideoSetFileName(h, name.c_str());
    RokVideoSetFrameRate(h, 20);
    std::vector<still::Bytes> frames;
    for (int32_t k = 0; k < 3; ++k) {
        still::Pattern(img, 20, 10, 8);
        img->pixPtr[k] ^= 0x55;               // each frame differs
        if (k == 2) img->palette[0] ^= 0xFF;  // and the last has a palette of its own
        frames.push_back(still::Rgb(*img));
        EXPECT_EQ(RokWriteImage(h, img), 0) << RokGetErrorStr();
    }
    RokWriteClose(h);
    RokFree(h);
    RokImgFree(img);
    const FFInfoRec rec = info(name);
    EXPECT_EQ(rec.frameCount, 3);
    EXPECT_DOUBLE_EQ(rec.fps, 20.0);
    Movie mv(name);
    for (int32_t k = 0; k < 3; ++k) {
        const still::Bytes bgr = mv.frame(k + 1);
        ASSERT_EQ(bgr.size(), frames[size_t(k)].size());
        for (size_t i = 0; i < bgr.size(); i += 3) {
            ASSERT_EQ(bgr[i + 2], frames[size_t(k)][i]) << "frame " << k << " at " << i;
            ASSERT_EQ(bgr[i], frames[size_t(k)][i + 2]) << "frame " << k << " at " << i;
        }
    }
}

TEST(GifRead, FirstImageOfAnAnimationThroughTheSimpleRead) {
    TempDir dir;
    const std::string name =
        save(dir, "first.gif", {6, 3, gif::Palette(), 0, {full(6, 3, 0, 10), full(6, 3, 1, 10)}});
    Qimg* img = RokImgCreate();
    ASSERT_EQ(RokSimpleReadFirstImage(name.c_str(), img), 0) << RokGetErrorStr();
    ASSERT_EQ(img->resX, 6);
    EXPECT_EQ(still::Bytes(img->pixPtr, img->pixPtr + 18), gif::Pixels(6, 3, 0));
    RokImgFree(img);
}
