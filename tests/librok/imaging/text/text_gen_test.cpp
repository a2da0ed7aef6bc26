// Font engine and TextGen internals: measuring, fallbacks, shadow and border geometry, colour choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/text_engine.h"
#include "librok/imaging/text_gen.h"

namespace {

const char* const kTitle = "我的相册 2009";

// Shared by the trace sink and the test that reads it. It lies outside the test so that a lambda
// without captures can append to it.
std::vector<std::string> g_trace;

// Gives back the mask even when rasterising fails, because EXPECT does not stop the caller; the
// failure message names the face and height.
rok::TextMask rasterise(const std::string& face, int32_t height, uint32_t style, const std::string& text) {
    rok::TextMask m;
    EXPECT_TRUE(rok::TextRasterise({face, height, style, 1}, text, m)) << face << " " << height;
    return m;
}

// Stops at width and not at the end of the row bytes, so padding bits do not count as ink.
int countBits(const rok::TextMask& m) {
    int n = 0;
    for (int32_t y = 0; y < m.height; ++y)
        for (int32_t x = 0; x < m.width; ++x) n += m.bit(x, y);
    return n;
}

// One byte a pixel and no row padding, so this suits 8-bit images only. It has no range check:
// callers test the coordinates first.
uint8_t px(const Qimg& img, int32_t x, int32_t y) {
    return img.pixPtr[size_t(y) * size_t(img.resX) + size_t(x)];
}

// A text object on the stack, with one image that every test releases.
class TextGenTest : public ::testing::Test {
  protected:
    void SetUp() override { TextSetDefaults(&p); }
    // Runs after a failed ASSERT too. Both images start zeroed, so a test may leave one unused or
    // free it itself before this.
    void TearDown() override {
        ImgFree(&a);
        ImgFree(&b);
    }
    template <class F>
    void run(F&& body) {
        // Errors raised inside the body are collected by the monitor and read on the next line.
        // The ASSERT returns from run() alone, so tests check the resulting images themselves.
        Monitored(body, true);
        ASSERT_FALSE(MonGetError().isSet()) << MonCurrentErrorText();
    }
    TextParams p{};
    Qimg a{}, b{};
};

TEST(TextEngine, PositiveHeightIsTheCellNegativeTheCharacter) {
    for (int32_t h : {12, 17, 24, 36, 72}) {
        EXPECT_EQ(rasterise("宋体", h, 0, kTitle).height, h);
        EXPECT_EQ(rasterise("Arial", h, 0, "Hg").height, h);
        EXPECT_GT(rasterise("Arial", -h, 0, "Hg").height, h)
            << "a character height leaves room for the accents";
    }
}

TEST(TextEngine, WidthGrowsWithTextAndWeight) {
    const auto short1 = rasterise("宋体", 24, 1, "我的");
    const auto longer = rasterise("宋体", 24, 1, kTitle);
    EXPECT_GT(longer.width, short1.width);
    // The CJK face has no bold member: bold is an emboldened outline, wider and darker.
    const auto regular = rasterise("宋体", 24, 0, kTitle);
    EXPECT_GT(longer.width, regular.width);
    // Multiplying before dividing keeps the integer maths exact enough: bold must have over a
    // quarter more ink than regular.
    EXPECT_GT(countBits(longer), countBits(regular) * 5 / 4);
    // The mask is padded to whole 32-pixel groups, the measured width is not.
    EXPECT_EQ(longer.rowBytes % 4, 0);
    // For example, a width of 100 needs four groups of 32, so 16 bytes or 128 bits, which leaves
    // 28 spare. A slack of 32 or more would mean a wasted group.
    EXPECT_GE(longer.rowBytes * 8, longer.width);
    EXPECT_LT(longer.rowBytes * 8 - longer.width, 32);
}

TEST(TextEngine, StylesDrawLinesAndSlant) {
    // Style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out. These masks differ in
    // the line bits alone.
    const auto plain = rasterise("Arial", 30, 0, "mmmm");
    const auto under = rasterise("Arial", 30, 4, "mmmm");
    const auto strike = rasterise("Arial", 30, 8, "mmmm");
    ASSERT_EQ(plain.width, under.width);
    // Collects the rows in which each column is set. Letters leave gaps between their stems, so
    // such a row can only be a drawn line.
    auto fullRows = [](const rok::TextMask& m) {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < m.height; ++y) {
            int32_t n = 0;
            for (int32_t x = 0; x < m.width; ++x) n += m.bit(x, y);
            if (n == m.width) rows.push_back(y);
        }
        return rows;
    };
    EXPECT_TRUE(fullRows(plain).empty());
    // Both lists must be non-empty before front() is called on them, which is undefined for an
    // empty vector.
    ASSERT_FALSE(fullRows(under).empty());
    ASSERT_FALSE(fullRows(strike).empty());
    EXPECT_LT(fullRows(strike).front(), fullRows(under).front()) << "strike-out runs above the underline";
    const auto italic = rasterise("Arial", 30, 2, "llll");
    EXPECT_NE(countBits(italic), 0);
}

TEST(TextEngine, UnknownFaceFallsBackToSansAndSaysSo) {
    g_trace.clear();
    // Installed before the unknown face is first used, or its message would be missed, and removed
    // after the two draws so that later tests do not add to g_trace.
    rok::TextEngineSetTraceSink([](const std::string& l) { g_trace.push_back(l); });
    const auto fallback = rasterise("No Such Face Anywhere", 20, 0, "Hello");
    const auto sans = rasterise("sans-serif", 20, 0, "Hello");
    rok::TextEngineSetTraceSink(nullptr);
    EXPECT_EQ(fallback.width, sans.width);
    EXPECT_EQ(fallback.bits, sans.bits);
    // Both fragments must appear in the same line, so a message about another face does not count.
    bool said = false;
    for (auto& l : g_trace)
        said |=
            l.find("No Such Face Anywhere") != std::string::npos && l.find("not found") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_FALSE(rok::TextEngineConfigFile().empty())
        << "the project's fonts.conf is found from the build tree";
}

// Encodes code points below 0x10000 in one to three bytes, which covers what the tests here pass
// in. U+4E00 becomes E4 B8 80: the top 4 bits, then two groups of 6.
std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// count ideographs from `first` on.
std::string ideographs(char32_t first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += utf8(first + char32_t(i));
    return s;
}

// A thousand different titles in many faces, sizes and styles: the cache stays within its bounds the
// whole time, and what it keeps draws exactly what a fresh engine draws.
TEST(TextEngine, GlyphCacheStaysWithinItsBound) {
    // Starts from an empty cache, so the probe drawn next is a fresh result to compare with after
    // the thousand titles.
    rok::TextEngineFlush();
    const std::string probe = "Probe 标题 2009";
    const rok::TextMask before = rasterise("宋体", 36, 1, probe);
    size_t peak = 0, peakFonts = 0;
    for (int i = 0; i < 1000; ++i) {
        // Twenty fonts in turn, fifty titles each: enough glyphs to fill the cache, more fonts than it keeps.
        const int k = i / 50;
        // Steps of 6 with 6 ideographs a title mean that no two titles share one: title 0 uses
        // U+4E00 to U+4E05, title 1 starts at U+4E06.
        const std::string title = ideographs(0x4E00 + char32_t(i) * 6, 6) + " " + std::to_string(i);
        // k runs from 0 to 19, so heights go from 30 to 125 and no two blocks of fifty share a
        // font. Every third block is Arial, and the style cycles through 0 to 3.
        const rok::TextMask m = rasterise(k % 3 ? "宋体" : "Arial", 30 + k * 5, uint32_t(k % 4), title);
        ASSERT_GT(m.width, 0) << i;
        // Read after each title, since a limit exceeded for a moment and then restored would not
        // show at the end.
        const rok::TextCacheUse use = rok::TextEngineCacheUse();
        ASSERT_LE(use.glyphBytes, rok::kTextCacheMaxGlyphBytes) << "after title " << i;
        ASSERT_LE(use.fonts, rok::kTextCacheMaxFonts) << "after title " << i;
        peak = std::max(peak, use.glyphBytes);
        peakFonts = std::max(peakFonts, use.fonts);
    }
    EXPECT_GT(peak, rok::kTextCacheMaxGlyphBytes / 2) << "the titles filled the cache, so its limit was met";
    EXPECT_EQ(peakFonts, rok::kTextCacheMaxFonts);
    // The probe must match bit for bit, whether its glyphs were kept or had to be made again.
    EXPECT_EQ(rasterise("宋体", 36, 1, probe).bits, before.bits);

    // One string whose glyphs outgrow the whole cache: the surplus is drawn uncached, the same way.
    const std::string huge = ideographs(0x7000, 80);
    const rok::TextMask first = rasterise("宋体", 300, 0, huge);
    EXPECT_LE(rok::TextEngineCacheUse().glyphBytes, rok::kTextCacheMaxGlyphBytes);
    // The second draw may mix cached glyphs with uncached ones; it has to match both the first and
    // the one made after the flush.
    const rok::TextMask again = rasterise("宋体", 300, 0, huge);
    rok::TextEngineFlush();
    EXPECT_EQ(rok::TextEngineCacheUse().glyphBytes, 0u);
    const rok::TextMask fresh = rasterise("宋体", 300, 0, huge);
    // Empty masks would compare equal too, so the fresh one must have some width.
    ASSERT_GT(fresh.width, 0);
    EXPECT_EQ(first.bits, fresh.bits);
    EXPECT_EQ(again.bits, fresh.bits);
}

TEST(TextEngine, HostileInputIsRefusedNotFollowed) {
    // The string below has a lead byte without its continuation (C3 28), a three-byte sequence
    // broken off by FF, and a four-byte one cut by the end of the text.
    rok::TextMask m;
    // Broken UTF-8 draws replacement characters.
    EXPECT_TRUE(rok::TextRasterise({"Arial", 16, 0, 1}, std::string("a\xC3\x28\xE2\x82\xFF\xF0\x9F", 8), m));
    EXPECT_GT(m.width, 0);
    // Absurd heights are capped; absurd widths are refused.
    EXPECT_TRUE(rok::TextRasterise({"Arial", INT32_MIN, 0, 1}, "x", m));
    // INT32_MIN asks for a character height whose absolute value does not fit in int32_t, yet the
    // mask must stay within 4096 rows.
    EXPECT_LE(m.height, 4096);
    EXPECT_FALSE(rok::TextRasterise({"Arial", 200, 0, 1}, std::string(40000, 'W'), m));
    // m still held the mask of "x" before the refused call, so this shows that a refusal also
    // clears the earlier result.
    EXPECT_TRUE(m.bits.empty());
}

TEST_F(TextGenTest, FontNameKeepsSixtyFourBytesWholeCharacters) {
    struct Case {
        std::string in;
        // Bytes to keep, not characters. Thirty ideographs make 90 bytes: 21 of them fill 63, and
        // the next would end at byte 66, so it is dropped whole.
        size_t keep;
    } cases[] = {
        {std::string(70, 'a'), 64},
        {std::string(64, 'b'), 64},
        {"Arial", 5},
        {[] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += "宋";
             return s;
         }(),
         63},  // 3 bytes each
        {"", 0},
    };
    for (const Case& c : cases) {
        TextSetFontName(&p, c.in.c_str());
        EXPECT_EQ(TextFontName(&p), c.in.substr(0, c.keep));
    }
}

TEST_F(TextGenTest, BorderIsCappedAtEightPixels) {
    p.Xoffset = 20;
    p.Yoffset = 20;
    p.shadowMode = TextShadowMode::Border;
    run([&] {
        // The sprite holds the glyphs alone and TextRender the finished image, both from the same
        // parameters, so the first serves as the reference for the second.
        TextMakeSprite(&a, "Ag", &p);
        TextRender(&b, "Ag", &p);
    });
    ASSERT_GT(a.resX, 0);
    EXPECT_EQ(b.resX, a.resX + 16);
    EXPECT_EQ(b.resY, a.resY + 16);
    EXPECT_EQ(p.lastResX, b.resX);
    EXPECT_EQ(p.lastResY, b.resY);
    // Every pixel within 8 of a glyph pixel is glyph or border, every other one background.
    for (int32_t y = 0; y < b.resY; ++y)
        for (int32_t x = 0; x < b.resX; ++x) {
            bool near = false;
            for (int32_t dy = -8; dy <= 8 && !near; ++dy)
                for (int32_t dx = -8; dx <= 8 && !near; ++dx) {
                    // Glyphs sit 8 pixels in from the top left of the bordered image, so (x - 8, y
                    // - 8) is the same spot in the sprite. The range test must come before px().
                    const int32_t sx = x - 8 + dx, sy = y - 8 + dy;
                    near = sx >= 0 && sy >= 0 && sx < a.resX && sy < a.resY && px(a, sx, sy) == p.foreIndex;
                }
            const bool glyph =
                x >= 8 && y >= 8 && x < a.resX + 8 && y < a.resY + 8 && px(a, x - 8, y - 8) == p.foreIndex;
            // A glyph pixel wins over the border, and the border over the background.
            const uint8_t want = glyph ? p.foreIndex : near ? p.shadowIndex : p.backIndex;
            ASSERT_EQ(px(b, x, y), want) << x << "," << y;
        }
}

TEST_F(TextGenTest, DropShadowFallsByItsOffsets) {
    p.Xoffset = -3;
    p.Yoffset = 5;
    p.shadowMode = TextShadowMode::Drop;
    run([&] {
        TextMakeSprite(&a, "Wg", &p);
        TextRender(&b, "Wg", &p);
    });
    ASSERT_GT(a.resX, 0);
    // A negative X offset puts the shadow to the left: it starts at column 0 and the glyphs move
    // right by 3. With the positive Y offset the glyphs stay at the top and the shadow falls 5
    // rows lower.
    ASSERT_EQ(b.resX, a.resX + 3);
    ASSERT_EQ(b.resY, a.resY + 5);
    int shadows = 0;
    for (int32_t y = 0; y < b.resY; ++y)
        for (int32_t x = 0; x < b.resX; ++x) {
            const bool glyph = x >= 3 && y < a.resY && px(a, x - 3, y) == p.foreIndex;
            const bool shadow = x < a.resX && y >= 5 && px(a, x, y - 5) == p.foreIndex;
            const uint8_t want = glyph ? p.foreIndex : shadow ? p.shadowIndex : p.backIndex;
            ASSERT_EQ(px(b, x, y), want) << x << "," << y;
            // Counts the shadow pixels not covered by a glyph, so the check below fails if no
            // shadow can be seen.
            shadows += !glyph && shadow;
        }
    EXPECT_GT(shadows, 0);
}

TEST_F(TextGenTest, TransparentDrawChoosesFreeBackground) {
    struct Case {
        // The expected background is the first of 0, 64 and 128 that neither other colour uses: 0
        // and 64 taken gives 128, while 5 and 7 leave 0 free. Two colours cannot block all three.
        uint32_t fore, shadow, back;
    } cases[] = {{0, 64, 128}, {64, 0, 128}, {0, 0, 64}, {5, 7, 0}, {0, 128, 64}};
    for (const Case& c : cases) {
        p.foreColor = c.fore;
        p.shadowColor = c.shadow;
        // A value outside the candidates, so a background that was never chosen would show.
        p.backColor = 0xABCDEF;
        p.shadowMode = TextShadowMode::Border;
        p.Xoffset = p.Yoffset = 1;
        run([&] {
            ImgAlloc(&a, 64, 40, 24, __LINE__, "test.target");
            std::memset(a.pixPtr, 0x33, size_t(a.totalBytes));
            TextWrite(&a, "T", 2, &p, 2);
        });
        EXPECT_EQ(p.backColor, c.back) << c.fore << "/" << c.shadow;
        // The next round allocates into the same image, so this one is released first.
        ImgFree(&a);
    }
    p.foreIndex = 0;
    p.shadowIndex = 1;
    run([&] { TextRender(&b, "T", &p); });
    // The palette index follows the same idea: 0 and 1 are in use, so 2 is taken.
    EXPECT_EQ(p.backIndex, 2);
}

TEST_F(TextGenTest, StampClipsAtEveryEdge) {
    run([&] {
        ImgAlloc(&a, 6, 5, 8, __LINE__, "test.src");
        std::memset(a.pixPtr, 1, size_t(a.totalBytes));
        ImgAlloc(&b, 10, 8, 8, __LINE__, "test.dest");
    });
    struct Case {
        // The source is 6 by 5 and the destination 10 by 8. At (-4, -3) 2 columns by 2 rows
        // remain, so 4; at (7, 6) it is 3 by 2, so 6; at (2, 2) all 30 fit.
        int32_t x, y, expected;
    } cases[] = {{0, 0, 30}, {-4, -3, 4}, {7, 6, 6}, {-6, 0, 0}, {10, 0, 0}, {2, 2, 30}, {-100000, 3, 0}};
    for (const Case& c : cases) {
        // Cleared for each case, so the 9s counted below come from this stamp alone.
        std::memset(b.pixPtr, 0, size_t(b.totalBytes));
        TextStamp(&b, &a, c.x, c.y, 1, 9);
        int n = 0;
        for (int32_t i = 0; i < b.totalBytes; ++i) n += b.pixPtr[i] == 9;
        EXPECT_EQ(n, c.expected) << c.x << "," << c.y;
    }
}

TEST_F(TextGenTest, EmptyTextMakesNothingAndKeepsExtents) {
    // Marker values: rendering empty text must leave the extents as they are, while the last image
    // width reads 0.
    p.extentX = 11;
    p.extentY = 12;
    run([&] { TextRender(&b, "", &p); });
    EXPECT_EQ(b.pixPtr, nullptr);
    EXPECT_EQ(p.lastResX, 0);
    EXPECT_EQ(p.extentX, 11);
    EXPECT_EQ(p.extentY, 12);
}

}  // namespace
