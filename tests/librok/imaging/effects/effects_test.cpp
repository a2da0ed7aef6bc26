// Tests of the tone, filter, chaos, pixelation, averaging, alpha and remapping exports on hand-made pictures.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "librok/frame/rok.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one library image from construction to destruction. Copying an Image would make two
// destructors free the same handle, so the tests pass it by reference or pointer.
struct Image {
    Qimg* img = RokImgCreate();
    ~Image() { RokImgFree(img); }
    Image() = default;
    Image(int32_t w, int32_t h, int32_t bpp, const Bytes& px, const uint8_t* pal = nullptr) {
        set(w, h, bpp, px, pal);
    }
    // Fatal assertions need a function that returns void, which a constructor is not, so the
    // constructor leaves the work to this method. A failure here leaves only set; the test itself
    // carries on.
    void set(int32_t w, int32_t h, int32_t bpp, const Bytes& px, const uint8_t* pal = nullptr) {
        RokImgSetPixels(img, w, h, bpp, px.data(), pal);
        ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
    }
    int32_t bpp() {
        int32_t w = 0, h = 0, bits = 0, total = 0;
        RokImgGetInfo(img, &w, &h, &bits, &total, nullptr, nullptr);
        return bits;
    }
    Bytes pixels() {
        int32_t w = 0, h = 0, bits = 0, total = 0;
        RokImgGetInfo(img, &w, &h, &bits, &total, nullptr, nullptr);
        // The buffer is sized from the total the library reports, so it fits any depth and also an
        // image whose size an operation has changed.
        Bytes out(static_cast<size_t>(total));
        // A null pointer for the palette, or for the pixels in palette(), skips that half of the
        // copy.
        RokImgGetPixels(img, out.data(), nullptr);
        return out;
    }
    Bytes palette() {
        Bytes out(768);
        RokImgGetPixels(img, nullptr, out.data());
        return out;
    }
};

// Every byte of one channel (0 blue, 1 green, 2 red) of pixels of the given size.
Bytes channel(const Bytes& px, int step, int c) {
    Bytes out;
    // Starts at the channel's offset and steps by whole pixels. With a step of 4, channel 3 gives
    // alpha; with a step of 3, the same function reads a palette.
    for (size_t i = c; i < px.size(); i += step) out.push_back(px[i]);
    return out;
}

// 256 x 1 pixels whose three channels all hold the pixel's index: the result shows the tables.
Bytes ramp(int step) {
    Bytes px;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < step; ++c) px.push_back(c < 3 ? uint8_t(i) : uint8_t(255 - i));
    // The fourth byte runs backwards, 255 - i, so alpha differs from the colour levels and a tone
    // table wrongly applied to it would be seen.
    return px;
}

// ---- tone curves ----

struct ToneCase {
    const char* name;
    std::function<void(Qimg*)> op;
    int c;                                   // channel looked at: 0 blue, 1 green, 2 red
    std::vector<std::array<int, 2>> points;  // level in, level out
    bool othersKept;                         // the other two channels stay the identity
};

TEST(ToneCurves, RangeEndsOnPixelsAndPalettes) {
    // Some of the points by hand: gamma 2 takes 64 to 255 x (64/255)^(1/2) = 127.7, rounded to
    // 128. Gamma 0.01 takes 254 to 255 x (254/255)^100 = 172. Gamma 5 takes 1 to 255 x
    // (1/255)^(1/5) = 84. Solarize inverts levels from the threshold upwards, so with 128 the
    // level 127 stays and 128 becomes 127. Brightness 1 lifts 254 beyond the range, where it stops
    // at 255.
    const std::vector<ToneCase> cases = {
        {"brightness 100 red",
         [](Qimg* m) { RokImgBrightness(m, 100, 0, 0); },
         2,
         {{0, 255}, {200, 255}},
         true},
        {"brightness 150 is 100", [](Qimg* m) { RokImgBrightness(m, 0, 150, 0); }, 1, {{0, 255}}, true},
        {"brightness -100 blue",
         [](Qimg* m) { RokImgBrightness(m, 0, 0, -100); },
         0,
         {{255, 0}, {100, 0}},
         true},
        {"brightness 1 adds 2", [](Qimg* m) { RokImgBrightness(m, 1, 0, 0); }, 2, {{0, 2}, {254, 255}}, true},
        {"contrast 100",
         [](Qimg* m) { RokImgContrast(m, 100, 100, 100); },
         1,
         {{0, 0}, {127, 0}, {128, 255}, {255, 255}},
         false},
        {"contrast -100",
         [](Qimg* m) { RokImgContrast(m, -100, -100, -100); },
         0,
         {{0, 128}, {127, 128}, {128, 128}, {255, 128}},
         false},
        {"contrast 50",
         [](Qimg* m) { RokImgContrast(m, 0, 0, 50); },
         0,
         {{0, 0}, {100, 86}, {127, 126}, {128, 129}, {200, 237}},
         true},
        {"gamma 2", [](Qimg* m) { RokImgGamma(m, 2.0, 1.0, 1.0); }, 2, {{0, 0}, {64, 128}, {255, 255}}, true},
        {"gamma 0.001 is 0.01",
         [](Qimg* m) { RokImgGamma(m, 1.0, 0.001, 1.0); },
         1,
         {{0, 0}, {128, 0}, {254, 172}, {255, 255}},
         true},
        {"gamma 9 is 5", [](Qimg* m) { RokImgGamma(m, 1.0, 1.0, 9.0); }, 0, {{1, 84}, {128, 222}}, true},
        {"solarize 128",
         [](Qimg* m) { RokImgSolarize(m, 128, 128, 128); },
         2,
         {{0, 0}, {127, 127}, {128, 127}, {255, 0}},
         false},
        {"solarize 0 is 1",
         [](Qimg* m) { RokImgSolarize(m, 0, 0, 1); },
         0,
         {{0, 0}, {1, 254}, {255, 0}},
         false},
        {"solarize 255", [](Qimg* m) { RokImgSolarize(m, 255, 255, 255); }, 1, {{254, 254}, {255, 0}}, false},
        {"white balance blue 128",
         [](Qimg* m) { RokImgWhiteBalance(m, 255, 255, 128); },
         0,
         {{0, 0}, {10, 5}, {64, 113}, {100, 185}, {255, 240}},
         false},
        {"white balance red of the same",
         [](Qimg* m) { RokImgWhiteBalance(m, 255, 255, 128); },
         2,
         {{10, 0}, {100, 85}, {255, 240}},
         false},
    };
    // 8-bit images carry the ramp in their palette and keep their indices.
    for (int bits : {24, 32, 8}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits) + " bits");
            Image im;
            Bytes indices(256);
            // The indices run backwards while the palette runs forwards, so a tone table applied
            // to the pixels instead of the palette could not pass unnoticed.
            for (int i = 0; i < 256; ++i) indices[i] = uint8_t(255 - i);
            Bytes pal(768);
            for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
            if (bits == 8)
                im.set(256, 1, 8, indices, pal.data());
            else
                im.set(256, 1, bits, ramp(bits / 8));
            c.op(im.img);
            ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
            ASSERT_EQ(im.bpp(), bits);
            // At 8 bits the result is read from the palette and otherwise from the pixels. Both
            // hold 256 entries in blue, green, red order, so the same lookup by level serves for
            // each depth.
            const Bytes out = bits == 8 ? im.palette() : im.pixels();
            const int step = bits == 8 ? 3 : bits / 8;
            const Bytes ch = channel(out, step, c.c);
            // Entry number and input level are the same in the ramp, so ch[in] is the level that
            // in was mapped to.
            for (auto [in, want] : c.points) EXPECT_EQ(ch[in], want) << "level " << in;
            // Skipped for cases that alter all channels. Otherwise the two channels not looked at
            // must still be the plain ramp, which shows that the red, green and blue arguments are
            // not mixed up.
            for (int o = 0; o < 3 && c.othersKept; ++o) {
                if (o != c.c) {
                    EXPECT_EQ(channel(out, step, o), channel(ramp(3), 3, o)) << "channel " << o;
                }
            }
            if (bits == 8) {
                EXPECT_EQ(im.pixels(), indices) << "indices stay";
            }
            if (bits == 32) {
                EXPECT_EQ(channel(out, 4, 3), channel(ramp(4), 4, 3)) << "alpha stays";
            }
        }
    }
}

TEST(ToneCurves, NeutralValuesChangeNothing) {
    // The integer 100 has to act as gamma 1.0 here, although the double 9.0 is held at 5 in the
    // test above. The argument type therefore matters, and 100.0 could not stand in its place. A
    // NaN compares false with every limit, so it needs handling apart from the range check.
    const std::vector<std::function<void(Qimg*)>> ops = {
        [](Qimg* m) { RokImgBrightness(m, 0, 0, 0); },
        [](Qimg* m) { RokImgContrast(m, 0, 0, 0); },
        [](Qimg* m) { RokImgGamma(m, 1.0, 1.0, 1.0); },
        [](Qimg* m) { RokImgGamma(m, 100, 100, 100); },
        [](Qimg* m) { RokImgWhiteBalance(m, 255, 255, 255); },
        [](Qimg* m) { RokImgSaturation(m, 0); },
        [](Qimg* m) { RokImgGamma(m, std::nan(""), 1.0, 1.0); },  // not a number: the default 1.0
    };
    for (const auto& op : ops) {
        Image im(256, 1, 24, ramp(3));
        op(im.img);
        EXPECT_EQ(RokGetError(), 0);
        EXPECT_EQ(im.pixels(), ramp(3));
    }
}

TEST(ToneCurves, FifteenBitsComeBackTwentyFour) {
    // The bytes form 0x7C00 and 0x03FF. At 24 bits they become {0, 0, 248} and {248, 248, 0}, and
    // taking the blue away leaves the second pixel pure green.
    Image im(2, 1, 15, {0x00, 0x7C, 0xFF, 0x03});  // red 31; green 31 and blue 31
    RokImgBrightness(im.img, 0, 0, -100);
    EXPECT_EQ(im.bpp(), 24);
    EXPECT_EQ(im.pixels(), (Bytes{0, 0, 248, 0, 248, 0}));
}

TEST(Saturation, TowardsGreyAndMoreSaturated) {
    // Each channel moves along its distance from the pixel's mean. For {100, 110, 120} the mean is
    // 110, and +50 stretches the distances -10, 0, 10 to -15, 0, 15, giving 95, 110, 125. A grey
    // pixel has no distance to stretch and stays as it is. At the clamped -100 the pixel {0, 90,
    // 255} falls to its mean, 345 / 3 = 115.
    struct Case {
        int pct;
        Bytes in, out;  // blue, green, red
    } cases[] = {
        {-100, {10, 100, 200}, {103, 103, 103}},  // the grey mean (310 / 3)
        {-50, {10, 100, 200}, {56, 101, 152}},   {100, {10, 100, 200}, {0, 180, 255}},
        {100, {50, 50, 50}, {50, 50, 50}},       {50, {100, 110, 120}, {95, 110, 125}},
        {-200, {0, 90, 255}, {115, 115, 115}},  // clamped to -100
    };
    for (const auto& c : cases) {
        Image im(1, 1, 24, c.in);
        RokImgSaturation(im.img, c.pct);
        EXPECT_EQ(im.pixels(), c.out) << c.pct;
    }
}

// ---- 3 x 3 filters ----

struct FilterCase {
    // One filter with its results on two small pictures. The dip picture shows how the weights are
    // spread over the neighbours, and the constant channels show what the filter does to a flat
    // area.
    const char* name;
    void (*op)(Qimg*);
    Bytes dip;           // blue of a 3 x 3 picture of 200 with 40 in the centre
    uint8_t green, red;  // green 0 and red 255 everywhere
    Bytes pair;          // blue of a 2 x 1 picture 40, 200 (empty: not checked)
};

const std::vector<FilterCase>& filterCases() {
    // Soften is half the pixel plus a sixteenth of each of its eight neighbours: the centre gives
    // 40/2 + 200/2 = 120, and a pixel beside it gives 200 - 160/16 = 190. Sharpen adds a quarter
    // of the difference to each of the four direct neighbours: 200 + 160/4 = 240 beside the dip,
    // 200 at the corners, and 40 - 4 x 40 = -120 in the centre, held at 0. Find edges turns a flat
    // area black, hence its red of 0.
    static const std::vector<FilterCase> cases = {
        {"soften", RokImgSoften, {190, 190, 190, 190, 120, 190, 190, 190, 190}, 0, 255, {70, 170}},
        {"sharpen", RokImgSharpen, {200, 240, 200, 240, 0, 240, 200, 240, 200}, 0, 255, {0, 240}},
        {"find edges", RokImgFindEdges, {160, 255, 160, 255, 0, 255, 160, 255, 160}, 0, 0, {0, 255}},
        {"edge enhance", RokImgEdgeEnhance, {240, 255, 240, 255, 0, 255, 240, 255, 240}, 0, 255, {0, 255}},
        {"trace contour",
         RokImgTraceContour,
         {255, 255, 255, 255, 0, 255, 255, 255, 255},
         255,
         255,
         {0, 255}},
    };
    return cases;
}

Bytes dipPicture(int step) {
    Bytes px;
    for (int i = 0; i < 9; ++i) {
        px.insert(px.end(), {uint8_t(i == 4 ? 40 : 200), 0, 255});
        // Each pixel gets a different alpha, 0 to 80 in steps of 10, so filtering this byte as
        // well would change it.
        if (step == 4) px.push_back(uint8_t(10 * i));
    }
    return px;
}

TEST(Filters, KernelsWithTheirEdges) {
    for (const auto& c : filterCases()) {
        for (int bits : {24, 32}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits) + " bits");
            const int step = bits / 8;
            Image im(3, 3, bits, dipPicture(step));
            c.op(im.img);
            ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
            ASSERT_EQ(im.bpp(), bits);
            const Bytes out = im.pixels();
            EXPECT_EQ(channel(out, step, 0), c.dip);
            EXPECT_EQ(channel(out, step, 1), Bytes(9, c.green));
            EXPECT_EQ(channel(out, step, 2), Bytes(9, c.red));
            if (step == 4) {
                EXPECT_EQ(channel(out, 4, 3), channel(dipPicture(4), 4, 3)) << "alpha is not filtered";
            }
        }
        // With a single row there is nothing above or below, so the three positions on the side of
        // the other pixel all read that pixel. Soften then gives 40 + 3 x 160/16 = 70 and 200 - 3
        // x 160/16 = 170. Sharpen counts just the direct neighbour: 40 - 160/4 = 0 and 200 + 160/4
        // = 240.
        Image pair(2, 1, 24, {40, 0, 255, 200, 0, 255});
        c.op(pair.img);
        EXPECT_EQ(channel(pair.pixels(), 3, 0), c.pair)
            << c.name << ": the pixel stands in for missing neighbours";
    }
}

TEST(Filters, UniformPicturesAndLongRows) {
    // A row longer than the vector width, uniform: soften keeps it, find edges blackens, trace contour
    // whitens.
    const Bytes flat(37 * 5 * 3, 123);
    struct Case {
        void (*op)(Qimg*);
        uint8_t level;
    } cases[] = {{RokImgSoften, 123}, {RokImgFindEdges, 0}, {RokImgTraceContour, 255}};
    for (const auto& c : cases) {
        // A row takes 37 x 3 = 111 bytes, which is no multiple of 16, so some bytes are left over
        // at the end of a row when it is worked through in blocks of that size.
        Image im(37, 5, 24, flat);
        c.op(im.img);
        EXPECT_EQ(im.pixels(), Bytes(flat.size(), c.level));
    }
}

TEST(Filters, WideRowsAgreeWithEachPixelsOwnNeighbourhood) {
    // An inner pixel depends only on its 3 x 3 neighbourhood: filtering that neighbourhood alone must give
    // the same centre, whichever way the long row was worked through.
    const int w = 45, h = 4;
    Bytes px(size_t(w) * h * 3);
    // The fixed seed makes the picture the same in each run, so a failure can be repeated.
    // Unsigned arithmetic wraps by definition.
    uint32_t seed = 7;
    // The top byte is used because the low bits of a generator of this kind repeat after short
    // periods.
    for (auto& b : px) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (const auto& c : filterCases()) {
        Image wide(w, h, 24, px);
        c.op(wide.img);
        const Bytes out = wide.pixels();
        // The border is left out: its pixels lack neighbours in the wide picture, whereas the
        // centre of a 3 x 3 cut-out has all eight.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                Bytes small;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const uint8_t* p = &px[3 * ((y + dy) * w + x + dx)];
                        small.insert(small.end(), p, p + 3);
                    }
                Image one(3, 3, 24, small);
                c.op(one.img);
                const Bytes all = one.pixels();
                // The centre is pixel 4 of 9, at bytes 12 to 14.
                const Bytes centre(all.begin() + 12, all.begin() + 15);
                ASSERT_EQ(centre, Bytes(out.begin() + 3 * (y * w + x), out.begin() + 3 * (y * w + x) + 3))
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST(Filters, EightBitImagesComeBackTwentyFour) {
    Bytes pal(768, 0);
    // Entry 1 is blue 10, green 20, red 30, and all pixels use it. The filter has to work on
    // colours, as an average of indices would have no meaning, so the flat picture comes back with
    // red 30 at 24 bits.
    pal[3] = 10, pal[4] = 20, pal[5] = 30;
    Image im(4, 2, 8, Bytes(8, 1), pal.data());
    RokImgSoften(im.img);
    EXPECT_EQ(im.bpp(), 24);
    EXPECT_EQ(channel(im.pixels(), 3, 2), Bytes(8, 30));
}

// ---- chaos, pixelation ----

TEST(Chaos, SameResultEachTimeFromNearbyPixels) {
    const int w = 20, h = 10, level = 3;
    // Blue holds the pixel's column and green its row, so each output pixel tells where it was
    // taken from.
    Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), 0});
    Image a(w, h, 24, px), b(w, h, 24, px);
    RokImgChaos(a.img, level);
    // The second image is treated after the first with the same arguments. Equal results mean that
    // no random state carries over from one call to the next.
    RokImgChaos(b.img, level);
    const Bytes out = a.pixels();
    EXPECT_EQ(out, b.pixels());
    EXPECT_NE(out, px);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &out[3 * (y * w + x)];
            // The bytes are promoted to int before the subtraction, so a source to the left gives
            // a negative distance and not a wrapped one. The limit holds for columns and rows
            // separately.
            EXPECT_LE(std::abs(p[0] - x), level) << x << "," << y;
            EXPECT_LE(std::abs(p[1] - y), level) << x << "," << y;
        }
    }
}

TEST(Pixelize, BlocksFromTheTopLeft) {
    // 5 x 3 blue levels; 1 x 1 asks for 2 x 2 blocks, the last column and row are narrower.
    const Bytes blue = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140};
    Bytes px;
    for (uint8_t v : blue) px.insert(px.end(), {v, 1, 2});
    Image im(5, 3, 24, px);
    RokImgPixelize(im.img, 1, 1);
    // The first block averages 0, 10, 50 and 60 to 30. The last column has one pixel a row, (40 +
    // 90) / 2 = 65. The bottom row forms blocks of one row, (100 + 110) / 2 = 105, and the corner
    // pixel 140 stands alone. Dividing by the full four pixels there would darken the edges.
    EXPECT_EQ(channel(im.pixels(), 3, 0),
              (Bytes{30, 30, 50, 50, 65, 30, 30, 50, 50, 65, 105, 105, 125, 125, 140}));
    EXPECT_EQ(channel(im.pixels(), 3, 1), Bytes(15, 1));
}

TEST(Parameters, ExtremeValuesStayInsideThePicture) {
    // Values far outside the ranges: clamped where the operation clamps, and never a read or write outside.
    const std::vector<std::function<void(Qimg*)>> ops = {
        [](Qimg* m) { RokImgChaos(m, INT32_MAX); },
        [](Qimg* m) { RokImgChaos(m, INT32_MIN); },
        [](Qimg* m) { RokImgPixelize(m, -5, INT32_MAX); },
        [](Qimg* m) { RokImgPixelize(m, INT32_MIN, 0); },
        [](Qimg* m) { RokImgWhiteBalance(m, INT32_MIN, 0, INT32_MAX); },
        [](Qimg* m) { RokImgBrightness(m, INT32_MIN, INT32_MAX, 7); },
        [](Qimg* m) { RokImgContrast(m, INT32_MIN, INT32_MAX, -7); },
        [](Qimg* m) { RokImgSolarize(m, INT32_MIN, INT32_MAX, 300); },
        [](Qimg* m) { RokImgGamma(m, -1e300, 1e300, HUGE_VAL); },
        [](Qimg* m) { RokImgSaturation(m, INT32_MIN); },
        [](Qimg* m) { RokImgSaturation(m, INT32_MAX); },
    };
    for (size_t i = 0; i < ops.size(); ++i) {
        // Widths 1 and 3 make pictures smaller than the neighbourhoods and blocks asked for, where
        // a coordinate that is not held inside would leave the buffer soonest.
        for (int32_t w : {1, 3}) {
            Image im(w, 2, 24, Bytes(size_t(w) * 2 * 3, 90));
            ops[i](im.img);
            EXPECT_EQ(RokGetError(), 0) << "case " << i << ": " << RokGetErrorStr();
            // The operations may alter the colours but not the size or the depth, so the byte
            // count must stay the same.
            EXPECT_EQ(im.pixels().size(), size_t(w) * 2 * 3) << "case " << i;
        }
    }
    Image empty;
    RokImgSoften(empty.img);
    RokImgBrightness(empty.img, 10, 10, 10);
    EXPECT_EQ(RokGetError(), 0) << "an image without pixels is left alone";
}

// ---- averaging ----

TEST(Average, ThreeFramesAndTheirFaults) {
    // The running sum is kept by the library between calls and not in an Image. Each averaging
    // test therefore clears it at the start, so as not to inherit frames, and at the end, so as
    // not to leave any.
    RokImgAverageClear();
    Image out;
    RokImgAverageGet(out.img);
    // Asking for a result before any frame was added is an error, not an empty picture.
    EXPECT_NE(RokGetError(), 0);
    EXPECT_STREQ(RokGetErrorStr(), "General image handling fault.");

    Bytes pal(768, 0);
    // Palette entry 7 is blue 30, green 60, red 90, and both pixels of the third frame use it.
    pal[3 * 7] = 30, pal[3 * 7 + 1] = 60, pal[3 * 7 + 2] = 90;
    Image first(2, 1, 24, {10, 20, 30, 0, 0, 0});
    Image second(2, 1, 32, {20, 40, 60, 99, 255, 255, 255, 99});
    Image third(2, 1, 8, {7, 7}, pal.data());
    // Goes through pointers because a list of Image objects would copy them, and with them the
    // ownership of their handles.
    for (Image* im : {&first, &second, &third}) {
        RokImgAverageAdd(im->img);
        ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
    }
    Image other(3, 1, 24, Bytes(9, 0));
    RokImgAverageAdd(other.img);
    EXPECT_STREQ(RokGetErrorStr(), "Out of range.") << "another size is refused";

    RokImgAverageGet(out.img);
    ASSERT_EQ(RokGetError(), 0);
    EXPECT_EQ(out.bpp(), 24);
    // The first pixel is (10 + 20 + 30) / 3 = 20, and likewise 40 and 60. The second is (0 + 255 +
    // 30) / 3 = 95, then 105 and 115. The alpha of the 32-bit frame takes no part, and neither
    // does the refused frame, which would have changed the divisor.
    EXPECT_EQ(out.pixels(), (Bytes{20, 40, 60, 95, 105, 115}));

    RokImgAverageClear();
    RokImgAverageAdd(other.img);
    EXPECT_EQ(RokGetError(), 0) << "after a clear the next image fixes the size";
    RokImgAverageClear();
}

TEST(Average, SameImageThreeTimesIsThatImage) {
    RokImgAverageClear();
    Bytes px(4 * 3 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 19);
    Image im(4, 3, 24, px), out;
    // Three equal levels add up to as much as 765, more than a byte holds, so the exact picture
    // comes back only if the sum is kept in a wider type and divided by the number of frames.
    for (int i = 0; i < 3; ++i) RokImgAverageAdd(im.img);
    RokImgAverageGet(out.img);
    EXPECT_EQ(out.pixels(), px);
    RokImgAverageClear();
}

// ---- alpha ----

TEST(AddAlpha, GreyOfAnyAlphaImageAtTheImageSize) {
    Image im(2, 2, 24, Bytes(12, 50));
    // The mean (30 + 60 + 90) / 3 = 60 becomes the alpha of all four pixels.
    Image alpha(1, 1, 24, {30, 60, 90});  // grey 60, stretched to 2 x 2
    RokImgAddAlpha(im.img, alpha.img);
    ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(im.bpp(), 32);
    EXPECT_EQ(channel(im.pixels(), 4, 3), Bytes(4, 60));
    EXPECT_EQ(channel(im.pixels(), 4, 0), Bytes(4, 50));

    // No palette is given, and the image already has 32 bits from the call above, so this call
    // also shows that an existing alpha is replaced and not combined.
    Image mask(2, 2, 8, {0, 85, 170, 255});  // 8-bit at the size: its bytes are the alpha
    RokImgAddAlpha(im.img, mask.img);
    EXPECT_EQ(channel(im.pixels(), 4, 3), (Bytes{0, 85, 170, 255}));
}

// ---- remapping ----

TEST(Remap, IdentityInvertedAndPalettes) {
    Bytes same(256), inverted(256);
    for (int i = 0; i < 256; ++i) same[i] = uint8_t(i), inverted[i] = uint8_t(255 - i);
    Image im(256, 1, 24, ramp(3));
    RokImgRemap(im.img, same.data(), same.data(), same.data());
    EXPECT_EQ(im.pixels(), ramp(3));
    // The tables come in the order red, green, blue, while red is channel 2 in the pixel, so the
    // change must show there and blue must stay the plain ramp.
    RokImgRemap(im.img, inverted.data(), same.data(), same.data());
    EXPECT_EQ(channel(im.pixels(), 3, 2), inverted) << "red through the first table";
    EXPECT_EQ(channel(im.pixels(), 3, 0), same);

    Bytes pal(768);
    // Each entry is the grey of its own index, so entry 9 must read 255 - 9 = 246 after the
    // inversion, while the pixels keep their indices.
    for (int i = 0; i < 768; ++i) pal[i] = uint8_t(i / 3);
    Image eight(3, 1, 8, {0, 9, 200}, pal.data());
    RokImgRemap(eight.img, inverted.data(), inverted.data(), inverted.data());
    EXPECT_EQ(eight.bpp(), 8);
    EXPECT_EQ(eight.pixels(), (Bytes{0, 9, 200}));
    EXPECT_EQ(eight.palette()[3 * 9], 246);

    // The null pointer stands in the red position with the other two tables valid, so one missing
    // table is enough for a refusal.
    RokImgRemap(im.img, nullptr, same.data(), same.data());
    EXPECT_NE(RokGetError(), 0) << "a missing table is refused";
}

TEST(Remap, FixedPaletteByWeightedDistance) {
    // The sixteen VGA colours (red, green, blue); the pixels below are where plain distances would differ.
    const int vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // Entries 16 to 255 are filled with 7, a dark grey. The pixel {40, 40, 40} is closer to that
    // than to black, so its expected index 0 also proves that the search stops at the 16 entries
    // asked for.
    Bytes pal(768, 7);
    // The table above is written red first, the palette is stored blue first, so the components
    // are turned round here.
    for (int i = 0; i < 16; ++i)
        pal[3 * i] = uint8_t(vga[i][2]), pal[3 * i + 1] = uint8_t(vga[i][1]),
                pal[3 * i + 2] = uint8_t(vga[i][0]);
    // Taking (250, 200, 30): the plain squared distance to yellow, entry 11, is 25 + 3025 + 900 =
    // 3950, and to entry 7 it is 3364 + 64 + 26244 = 29672, yet entry 7 is expected. The weights
    // make the green difference of 55 count for more than the blue one of 162.
    const struct {
        int r, g, b, index;
    } cases[] = {{200, 60, 60, 9},   {60, 200, 60, 10},   {40, 40, 40, 0},    {250, 200, 30, 7},
                 {140, 140, 200, 8}, {240, 132, 119, 8},  {77, 199, 7, 7},    {208, 118, 172, 8},
                 {210, 77, 10, 3},   {192, 235, 197, 15}, {121, 154, 223, 8}, {255, 255, 255, 15}};
    Bytes px, want;
    for (const auto& c : cases) {
        px.insert(px.end(), {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)});
        want.push_back(uint8_t(c.index));
    }
    for (int bits : {24, 32}) {
        Bytes in = px;
        if (bits == 32) {
            in.clear();
            // The constant alpha of 9 must not enter the distance, so the 32-bit picture has to
            // give the same indices as the 24-bit one.
            for (size_t i = 0; i < px.size(); i += 3) in.insert(in.end(), {px[i], px[i + 1], px[i + 2], 9});
        }
        Image im(int32_t(want.size()), 1, bits, in);
        RokImgRemapToCustomPalette(im.img, pal.data(), 16);
        ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
        EXPECT_EQ(im.bpp(), 8);
        EXPECT_EQ(im.pixels(), want);
        EXPECT_EQ(im.palette(), pal) << "all 768 bytes become the palette";
    }
}

TEST(Remap, BlackAndWhiteAndEmptyPalettes) {
    Bytes pal(768, 0);
    // Only black at entry 0 and white at entry 1 are offered to the search.
    pal[3] = pal[4] = pal[5] = 255;
    // Green weighs most: green 200 alone is nearer white, red and blue 255 nearer black.
    Image im(4, 1, 24, {0, 200, 0, 255, 0, 255, 20, 20, 20, 230, 230, 230});
    RokImgRemapToCustomPalette(im.img, pal.data(), 2);
    // In order, the pixels are pure green, magenta, dark grey and light grey. Green goes to white
    // and magenta to black, although magenta has two full channels.
    EXPECT_EQ(im.pixels(), (Bytes{1, 0, 0, 1}));
    Image none(2, 1, 24, {255, 255, 255, 0, 0, 0});
    // A white pixel would match entry 1 if the search looked at the palette at all. Entry 0 for
    // both pixels shows that a count of 0 leaves the starting choice in place.
    RokImgRemapToCustomPalette(none.img, pal.data(), 0);
    EXPECT_EQ(none.pixels(), (Bytes{0, 0})) << "no entries to choose from gives entry 0";
}

}  // namespace
