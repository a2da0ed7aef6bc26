// The exported text object on real frames: titles in the three disc sizes, depths, centring, clipping,
// handles.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "librok/frame/rok.h"

namespace {

// Nine characters in 17 UTF-8 bytes: four ideographs of 3 bytes each, a space and four digits, so
// one title mixes wide and narrow glyphs.
const char* const kTitle = "我的相册 2009";

// Owns one image handle for a scope. Copying is deleted because two owners would hand the same
// handle to RokImgFree twice. A default-built Img has had no pixels set, which textImageSize
// relies on.
struct Img {
    Qimg* h = RokImgCreate();
    Img() = default;
    Img(int32_t w, int32_t hgt, int32_t bpp) { RokImgSetPixels(h, w, hgt, bpp, nullptr, nullptr); }
    ~Img() { RokImgFree(h); }
    Img(const Img&) = delete;
    Img& operator=(const Img&) = delete;
};

// The destructor frees the handle, so an ASSERT that returns from the test early still releases
// the text object.
struct Text {
    TextParams* h = RokTextCreate();
    ~Text() { RokTextFree(h); }
};

// pix is borrowed from the image and not freed here; take a copy with bytes() when the content
// must outlast a later draw.
struct Info {
    int32_t w = 0, h = 0, bpp = 0, bytes = 0;
    uint8_t* pix = nullptr;
};

// The pixel and palette pointers come back through void* locals, since the address of a uint8_t*
// does not convert to void**. The palette is dropped.
Info info(Qimg* img) {
    Info i;
    void* pix = nullptr;
    void* pal = nullptr;
    RokImgGetInfo(img, &i.w, &i.h, &i.bpp, &i.bytes, &pix, &pal);
    i.pix = static_cast<uint8_t*>(pix);
    return i;
}

int32_t rgb(Qimg* img, int32_t x, int32_t y) {
    int32_t r, g, b;
    RokImgGetPixelRGB(img, x, y, &r, &g, &b);
    return RokRGB(r, g, b);
}

// Snapshot of the pixel buffer for comparing frames before and after a call. An image without
// pixels gives an empty vector.
std::vector<uint8_t> bytes(Qimg* img) {
    const Info i = info(img);
    return i.pix ? std::vector<uint8_t>(i.pix, i.pix + i.bytes) : std::vector<uint8_t>{};
}

// A 24-bit frame whose colour changes with the position, so any stray write shows.
void fillFrame(Qimg* img, int32_t w, int32_t h) {
    std::vector<uint8_t> pix(size_t(w) * size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Rows follow each other without padding, 3 bytes a pixel: at w = 60, pixel (2, 1)
            // starts at byte (60 + 2) * 3 = 186.
            uint8_t* p = &pix[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // The casts wrap at 256, so column 37 gives 259, stored as 3. As 7 and 3 are odd, a
            // value comes back only after 256 columns or rows.
            p[0] = uint8_t(x * 7);
            p[1] = uint8_t(y * 3);
            p[2] = 128;
        }
    RokImgSetPixels(img, w, h, 24, pix.data(), nullptr);
}

// Falls back to the current directory when the variable is unset. create_directories accepts a
// directory that already exists, so repeated runs work.
std::filesystem::path outDir() {
    const char* bin = std::getenv("ROK_BINARY_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "text_frames";
    std::filesystem::create_directories(dir);
    return dir;
}

void savePng(Qimg* img, const std::filesystem::path& path) {
    const Info i = info(img);
    // The row arithmetic below needs 3 bytes a pixel. A failed ASSERT returns from this helper
    // only; the calling test goes on.
    ASSERT_EQ(i.bpp, 24);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, so this must be set
    // before the first call that writes. The branch then releases both the structures and the
    // file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pi);
        std::fclose(f);
        FAIL() << "png write failed";
    }
    png_init_io(png, f);
    png_set_IHDR(png, pi, uint32_t(i.w), uint32_t(i.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The buffer holds blue first and PNG stores red first; without this call the saved title
    // frames would have red and blue swapped.
    png_set_bgr(png);
    png_write_info(png, pi);
    for (int32_t y = 0; y < i.h; ++y) png_write_row(png, i.pix + size_t(y) * size_t(i.w) * 3);
    png_write_end(png, pi);
    png_destroy_write_struct(&png, &pi);
    std::fclose(f);
}

// Reads the library's current error state, so call it straight after the call being checked. The
// failure is not fatal and prints the library's own message.
void expectError(int32_t code, const std::string& what) {
    EXPECT_EQ(RokGetError(), code) << what << ": " << RokGetErrorStr();
}

TEST(TextTitle, DrawsIntoEveryDiscFrame) {
    struct Case {
        // y leaves room for the text height plus a border row above and below: 265 + 17 + 2 = 284
        // of 288, 540 + 26 = 566 and 530 + 38 = 568 of 576.
        int32_t w, h, height, y;
    } cases[] = {{352, 288, 17, 265}, {480, 576, 24, 540}, {720, 576, 36, 530}};
    // Each background pixel from fillFrame has one channel at 128, so it can equal neither of
    // these greys, and a pixel that matches fore must come from a glyph.
    const int32_t fore = RokRGB(225, 225, 225), border = RokRGB(96, 96, 96);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Text t;
        RokTextSetFont(t.h, "宋体", c.height, 1, 1);
        RokTextSetColor(t.h, fore, border, 8421504, -1);
        RokTextShadow(t.h, 2, 1, 1);
        int32_t ex = 0, ey = 0;
        RokTextGetExtents(t.h, kTitle, &ex, &ey);
        EXPECT_EQ(ey, c.height);
        ASSERT_GT(ex, c.height * 4);

        // Both frames start out identical; the second is never drawn on and tells what each pixel
        // was before the text.
        Img frame, original;
        fillFrame(frame.h, c.w, c.h);
        fillFrame(original.h, c.w, c.h);
        RokImgText(frame.h, t.h, 10, c.y, kTitle);
        expectError(0, "RokImgText");
        const Info fi = info(frame.h);
        ASSERT_EQ(fi.bpp, 24);
        ASSERT_EQ(fi.w, c.w);
        // Saved before the pixel checks, so the picture is there to look at when one of the
        // ASSERTs below ends the test.
        savePng(frame.h, outDir() / ("title_" + std::to_string(c.height) + ".png"));

        // The text image is the glyphs plus a one-pixel border on every side.
        const int32_t x0 = 10, y0 = c.y, x1 = 10 + ex + 2, y1 = c.y + ey + 2;
        // The box test comes first and short-circuits, so a neighbour outside the text is never
        // read as a glyph pixel.
        auto isFore = [&](int32_t x, int32_t y) {
            return x >= x0 && y >= y0 && x < x1 && y < y1 && rgb(frame.h, x, y) == fore;
        };
        int glyphs = 0, borders = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const int32_t got = rgb(frame.h, x, y), was = rgb(original.h, x, y);
                if (x < x0 || y < y0 || x >= x1 || y >= y1) {
                    ASSERT_EQ(got, was) << "outside the text at " << x << "," << y;
                    continue;
                }
                bool nearGlyph = false;
                // The 3 by 3 neighbourhood matches a border of one pixel in both directions,
                // diagonals included; another border offset would need another range here.
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) nearGlyph |= isFore(x + dx, y + dy);
                if (got == fore) {
                    ++glyphs;
                } else if (nearGlyph) {
                    ASSERT_EQ(got, border) << x << "," << y;
                    ++borders;
                } else {
                    ASSERT_EQ(got, was) << "background inside the text box at " << x << "," << y;
                }
            }
        // Without these minimums a call that drew nothing would pass the loop above. The first
        // asks for a twelfth of the text area: an extent of 120 at height 24 needs more than 240
        // glyph pixels.
        EXPECT_GT(glyphs, ex * c.height / 12);
        EXPECT_GT(borders, glyphs / 2);
    }
}

TEST(TextTitle, ExtentsGrowWithTheText) {
    Text t;
    RokTextSetFont(t.h, "宋体", 24, 1, 1);
    int32_t lastX = 0;
    // Each string extends the one before, so the width must rise strictly while the height stays
    // at the font's 24. Starting lastX at 0 also requires the first width to be positive.
    for (const char* s : {"我", "我的", "我的相", "我的相册", kTitle}) {
        int32_t x = 0, y = 0;
        RokTextGetExtents(t.h, s, &x, &y);
        EXPECT_GT(x, lastX) << s;
        EXPECT_EQ(y, 24) << s;
        lastX = x;
    }
}

// Drawing onto an image without pixels makes the image the text image itself.
std::pair<int32_t, int32_t> textImageSize(TextParams* t, const char* s) {
    Img empty;
    RokImgText(empty.h, t, 0, 0, s);
    const Info i = info(empty.h);
    return {i.w, i.h};
}

TEST(TextShadow, ModeOutsideTheTableKeepsModeButTakesOffsets) {
    Text t;
    int32_t ex = 0, ey = 0;
    RokTextGetExtents(t.h, "Title", &ex, &ey);
    // With the default settings the image is as large as the extents, which makes ex and ey the
    // base for the sums that follow.
    EXPECT_EQ(textImageSize(t.h, "Title"), std::make_pair(ex, ey));
    RokTextShadow(t.h, 2, 1, 1);
    // The border lies on both sides, so an offset of 1 adds 2 to each dimension.
    EXPECT_EQ(textImageSize(t.h, "Title"), std::make_pair(ex + 2, ey + 2));
    RokTextShadow(t.h, 7, 3, 4);
    expectError(0, "RokTextShadow");
    EXPECT_EQ(textImageSize(t.h, "Title"), std::make_pair(ex + 6, ey + 8)) << "still a border, now 3 by 4";
    RokTextShadow(t.h, 1, -3, 5);
    // Mode 1 puts the shadow on one side only, so each dimension grows by the offset's absolute
    // value: 3 and 5.
    EXPECT_EQ(textImageSize(t.h, "Title"), std::make_pair(ex + 3, ey + 5));
    RokTextShadow(t.h, 2, 20, -20);
    // Offsets of 20 and -20 are both limited to 8 in size, and the border counts twice: 16.
    EXPECT_EQ(textImageSize(t.h, "Title"), std::make_pair(ex + 16, ey + 16));
}

TEST(TextTarget, DepthsBelowTwentyFourAreConverted) {
    // With transparent at -1 each listed depth ends as 24, 32 included. With 0, the 8-bit frame
    // still becomes 24 but the 32-bit one keeps its depth.
    struct Case {
        int32_t bpp;
        RokBool transparent;
        int32_t after;
    } cases[] = {{8, -1, 24},  {15, -1, 24}, {16, -1, 24}, {24, -1, 24},
                 {32, -1, 24}, {8, 0, 24},   {32, 0, 32}};
    for (const Case& c : cases) {
        Text t;
        RokTextSetColor(t.h, RokRGB(255, 255, 0), 0, 0, c.transparent);
        Img img(80, 40, c.bpp);
        RokImgText(img.h, t.h, 2, 2, "Ab");
        expectError(0, "RokImgText");
        const Info i = info(img.h);
        EXPECT_EQ(i.bpp, c.after) << c.bpp << " transparent " << c.transparent;
        EXPECT_EQ(i.w, 80);
        int yellow = 0;
        for (int32_t y = 0; y < i.h; ++y)
            for (int32_t x = 0; x < i.w; ++x) yellow += rgb(img.h, x, y) == RokRGB(255, 255, 0);
        EXPECT_GT(yellow, 10) << c.bpp;
    }
}

TEST(TextTarget, AutoCentresAndNeverStartsLeftOfZero) {
    Text t;
    int32_t ex = 0, ey = 0;
    RokTextGetExtents(t.h, "Centred text", &ex, &ey);
    struct Case {
        int32_t w, h, x, y;
    } cases[] = {
        {ex / 2, 40, 0, 3},          // narrower than the text
        {ex + 101, 40, 50, 3},       // wider: (w - ex) div 2
        {ex + 40, ey + 31, 20, 15},  // both axes
        {ex + 40, ey / 2, 20, 0},    // lower than the text
    };
    for (const Case& c : cases) {
        // A y of 3 marks the rows that centre horizontally only; the other two rows use K_AUTO on
        // both axes. A new row whose centred y happens to be 3 would be taken for the first kind.
        const bool autoY = c.y != 3;
        Img a, b;
        fillFrame(a.h, c.w, c.h);
        fillFrame(b.h, c.w, c.h);
        RokImgText(a.h, t.h, K_AUTO, autoY ? K_AUTO : 3, "Centred text");
        RokImgText(b.h, t.h, c.x, c.y, "Centred text");
        // The centring is checked by drawing again at the position worked out by hand: (101 div 2)
        // = 50 and (31 div 2) = 15. Negative results, from text larger than the frame, become 0.
        EXPECT_EQ(bytes(a.h), bytes(b.h)) << c.w << "x" << c.h;
    }
}

TEST(TextTarget, NegativePositionsAreClipped) {
    Text t;
    // The last argument turns transparency off, so the whole text rectangle is painted, background
    // too, and can be compared pixel by pixel with the reference image.
    RokTextSetColor(t.h, RokRGB(250, 10, 10), RokRGB(10, 250, 10), RokRGB(10, 10, 250), 0);
    RokTextShadow(t.h, 1, 2, 2);
    Img ref;
    RokImgText(ref.h, t.h, 0, 0, "Hg");
    const Info ri = info(ref.h);
    // The text must be wider than the 5 columns cut off below. The last case, -ri.w + 1, leaves
    // just its final column visible.
    ASSERT_GT(ri.w, 8);
    struct Case {
        int32_t x, y;
    } cases[] = {{-5, -3}, {-5, 4}, {3, -7}, {-ri.w + 1, 0}};
    for (const Case& c : cases) {
        Img img;
        fillFrame(img.h, 60, 40);
        Img original;
        fillFrame(original.h, 60, 40);
        RokImgText(img.h, t.h, c.x, c.y, "Hg");
        expectError(0, "RokImgText");
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                // Maps a frame pixel back to the text image: with c.x = -5, frame column 0 shows
                // text column 5.
                const int32_t sx = x - c.x, sy = y - c.y;
                const bool inText = sx >= 0 && sy >= 0 && sx < ri.w && sy < ri.h;
                ASSERT_EQ(rgb(img.h, x, y), inText ? rgb(ref.h, sx, sy) : rgb(original.h, x, y))
                    << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
    // Wholly outside: nothing changes.
    for (const Case& c :
         {Case{-1000, 0}, Case{0, -1000}, Case{INT32_MIN + 1, INT32_MIN + 1}, Case{60, 0}, Case{0, 40}}) {
        // 60 and 40 equal the frame's width and height, the first positions without overlap.
        // INT32_MIN + 1 is the lowest value whose negation still fits in int32_t.
        Img img;
        fillFrame(img.h, 60, 40);
        const auto before = bytes(img.h);
        RokImgText(img.h, t.h, c.x, c.y, "Hg");
        EXPECT_EQ(bytes(img.h), before) << c.x << "," << c.y;
    }
}

TEST(TextTarget, EmptyTextLeavesTheImageAlone) {
    Text t;
    Img img;
    fillFrame(img.h, 30, 20);
    const auto before = bytes(img.h);
    RokImgText(img.h, t.h, 0, 0, "");
    // A null string counts as empty text and not as an error, so the code checked after it is 0.
    RokImgText(img.h, t.h, 0, 0, nullptr);
    expectError(0, "RokImgText");
    EXPECT_EQ(bytes(img.h), before);
}

TEST(TextFont, LongNamesAndUnknownFacesStillDraw) {
    const std::filesystem::path log = outDir() / "text_trace.txt";
    RokLogStart(log.c_str());
    Text t;
    // 17 bytes of name plus 60 give 77, beyond the 64 that are kept.
    const std::string longName = "Zzq Unknown Face " + std::string(60, 'x');
    RokTextSetFont(t.h, longName.c_str(), 20, 0, 1);
    expectError(0, "RokTextSetFont");
    Img img;
    fillFrame(img.h, 200, 40);
    const auto before = bytes(img.h);
    RokImgText(img.h, t.h, 0, 0, "Fallback");
    // The log is stopped before the file is opened for reading below.
    RokLogStop();
    EXPECT_NE(bytes(img.h), before) << "the default sans face draws instead";
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string kept = longName.substr(0, 64);
    // The closing quote straight after byte 64 proves the cut: a name logged at full length would
    // have another x there.
    EXPECT_NE(text.str().find("\"" + kept + "\" not found"), std::string::npos) << text.str();
}

TEST(TextHandles, NullAndStaleHandlesAreReported) {
    int32_t x = 0, y = 0;
    // Freeing null is allowed and leaves no error, unlike the other text calls, which report 100
    // for a null handle.
    RokTextFree(nullptr);
    expectError(0, "RokTextFree(null)");
    RokTextSetFont(nullptr, "Arial", 10, 0, 1);
    expectError(100, "RokTextSetFont(null)");
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
    RokTextGetExtents(nullptr, "a", &x, &y);
    expectError(100, "RokTextGetExtents(null)");

    TextParams* stale = RokTextCreate();
    ASSERT_NE(stale, nullptr);
    RokTextFree(stale);
    Img img(10, 10, 24);
    // Each call gets valid arguments apart from the freed text handle, so 100 can only refer to
    // that. The last entry frees the same handle a second time.
    const std::vector<std::function<void()>> calls = {
        [&] { RokTextSetFont(stale, "Arial", 10, 0, 1); },
        [&] { RokTextSetColor(stale, 0, 0, 0, 0); },
        [&] { RokTextShadow(stale, 1, 1, 1); },
        [&] { RokTextGetExtents(stale, "a", &x, &y); },
        [&] { RokImgText(img.h, stale, 0, 0, "a"); },
        [&] { RokTextFree(stale); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        calls[i]();
        expectError(100, "stale call " + std::to_string(i));
    }
    // Here the text object is live and the image is null, so the image's own code 21 is expected
    // instead of 100.
    Text t;
    RokImgText(nullptr, t.h, 0, 0, "a");
    expectError(21, "RokImgText(null image)");
    EXPECT_STREQ(RokGetErrorStr(), "Image handle not created (use RokImgCreate)");
}

}  // namespace

// Titles are UTF-8 with any character: Latin letters with marks draw as one glyph each, and a
// character no font has (an emoji) neither crashes nor disturbs the letters before it.
TEST(TextTitle, LettersBeyondGbkDrawAsThemselves) {
    Text t;
    RokTextSetFont(t.h, "宋体", 24, 1, 1);
    auto width = [&](const char* s) {
        int32_t ex = 0, ey = 0;
        RokTextGetExtents(t.h, s, &ex, &ey);
        expectError(0, s);
        return ex;
    };
    // Draws on a new frame each time, so two results differ only through their text.
    auto drawn = [&](const char* s) {
        Img frame;
        fillFrame(frame.h, 480, 60);
        RokImgText(frame.h, t.h, 10, 10, s);
        expectError(0, s);
        return bytes(frame.h);
    };
    // "ë" is one glyph as wide as "e" (not "Ã«"), and differs from it.
    EXPECT_GT(width("Zoë"), width("Zo"));
    EXPECT_LE(std::abs(width("Zoë") - width("Zoe")), 2);
    EXPECT_NE(drawn("Zoë"), drawn("Zoe"));
    EXPECT_NE(drawn("Ærøskøbing"), drawn("Aerskobing"));

    const char* full = "Zoë Ærøskøbing 🎉";
    const char* letters = "Zoë Ærøskøbing";
    Img blank;
    fillFrame(blank.h, 480, 60);
    const std::vector<uint8_t> a = drawn(full), b = drawn(letters);
    // Two frames with nothing drawn would also be equal, so the text must have left a mark before
    // the comparison below means anything.
    ASSERT_NE(a, bytes(blank.h));
    // The loop below ends 4 columns short of the letters' right edge, counted from the drawing
    // position 10, and compares the first byte of each pixel.
    EXPECT_GE(width(full), width(letters));
    // Left of the emoji the two frames are the same.
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 10 + width(letters) - 4; ++x)
            ASSERT_EQ(a[size_t(y * 480 + x) * 3], b[size_t(y * 480 + x) * 3]) << x << "," << y;
}
