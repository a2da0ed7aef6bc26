// Drawing images and rectangles on a canvas, clipped at its edges.
#include <gtest/gtest.h>

#include <vector>

#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"

namespace {

// Owns the pixel memory and a canvas that points into it. The canvas keeps a raw pointer, so a
// copy of this object would still draw into the original's buffer; create one for each picture and
// use it in place.
struct TestCanvas {
    std::vector<uint8_t> pixels;
    RokCanvas canvas;
    TestCanvas(int32_t w, int32_t h, int32_t bits) : pixels(size_t(w) * h * (bits / 8) + 16, 0) {
        // The stride has no padding: 5 pixels at 24 bits take 15 bytes. A write beyond the right
        // edge therefore lands at the start of the next row, where the map shows it.
        canvas = {w, h, w * (bits / 8), bits, pixels.data()};
    }
    // Interface colour of a canvas pixel.
    int32_t at(int32_t x, int32_t y) const {
        const uint8_t* p = pixels.data() + y * canvas.stride + x * (canvas.bitsPerPixel / 8);
        // Canvas bytes run blue, green, red, while RokRGB puts red in the lowest byte.
        return RokRGB(p[2], p[1], p[0]);
    }
    // One character per pixel: '.' black, 'r' red, 'g' green, 'b' blue, '?' other; 15 and 16-bit
    // sources give 248 for full components.
    std::vector<std::string> map() const {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < canvas.height; ++y) {
            std::string row;
            for (int32_t x = 0; x < canvas.width; ++x) {
                int32_t c = at(x, y);
                // A component counts as full from 248, since 31 x 8 = 248 is what 5-bit sources
                // reach. Anything between 0 and 248 ends up as '?', so a blended or misread colour
                // stands out.
                bool r = (c & 0xFF) >= 248, g = ((c >> 8) & 0xFF) >= 248, b = ((c >> 16) & 0xFF) >= 248;
                bool rLow = (c & 0xFF) == 0, gLow = ((c >> 8) & 0xFF) == 0, bLow = ((c >> 16) & 0xFF) == 0;
                char ch = '?';
                if (rLow && gLow && bLow)
                    ch = '.';
                else if (r && gLow && bLow)
                    ch = 'r';
                else if (g && rLow && bLow)
                    ch = 'g';
                else if (b && rLow && gLow)
                    ch = 'b';
                row += ch;
            }
            rows.push_back(row);
        }
        return rows;
    }
};

// A 3 x 2 picture: top row red, bottom row green (3 pixels at 24 bits: rows are not 4-byte multiples).
Qimg* TwoRows(int32_t bits) {
    Qimg* img = RokImgCreate();
    RokImgRedim(img, 3, 2, 24);
    RokImgClear(img, RokRGB(0, 255, 0));
    // Pixels 0 to 2 are the top row, so red replaces the green there only.
    PicFillColor(img, 0, 3, static_cast<uint32_t>(RokRGB(255, 0, 0)));
    // Converting last lets the colours be set at 24 bits for each requested depth.
    if (bits != 24) ImgConvBppEx(img, img, bits, kConvGrey);
    return img;
}

TEST(CanvasDrawing, ClippedAtEveryEdge) {
    struct Case {
        int32_t x, y;
        std::vector<std::string> expected;
    };
    // At (-2, -1) only the picture's last column and bottom row remain, one green pixel in the
    // corner. At (3, 3) two pixels of the red row remain. At x = 5 and x = -3 the picture just
    // touches the canvas from outside and draws nothing.
    const std::vector<Case> cases = {
        {0, 0, {"rrr..", "ggg..", ".....", "....."}}, {1, 1, {".....", ".rrr.", ".ggg.", "....."}},
        {3, 3, {".....", ".....", ".....", "...rr"}}, {-2, -1, {"g....", ".....", ".....", "....."}},
        {5, 0, {".....", ".....", ".....", "....."}}, {-3, 0, {".....", ".....", ".....", "....."}},
    };
    for (int32_t canvasBits : {24, 32}) {
        for (int32_t imageBits : {15, 16, 24, 32}) {
            for (const auto& c : cases) {
                // Each case gets a fresh black canvas, so nothing drawn earlier can hide a missing
                // pixel.
                TestCanvas tc(5, 4, canvasBits);
                Qimg* img = TwoRows(imageBits);
                RokImgShow(img, &tc.canvas, c.x, c.y);
                // Being clipped, even entirely, is not an error.
                EXPECT_EQ(RokGetError(), 0);
                EXPECT_EQ(tc.map(), c.expected)
                    << "at " << c.x << "," << c.y << " image " << imageBits << " canvas " << canvasBits;
                RokImgFree(img);
            }
        }
    }
}

TEST(CanvasDrawing, EightBitImagesUseTheirPalette) {
    TestCanvas tc(2, 1, 24);
    Qimg* img = RokImgCreate();
    uint8_t pixels[2] = {0, 1};
    uint8_t palette[768] = {};
    palette[3] = 255;  // entry 1 blue
    RokImgSetPixels(img, 2, 1, 8, pixels, palette);
    RokImgShow(img, &tc.canvas, 0, 0);
    EXPECT_EQ(tc.map(), (std::vector<std::string>{".b"}));
    RokImgFree(img);
}

TEST(CanvasDrawing, ClearCanvasClips) {
    TestCanvas tc(4, 3, 32);
    // The arguments are position and size. Height 2 from row -1 reaches only row 0, and the width
    // is cut at column 3. The second call covers columns -5 to 0, so just one pixel in row 2 turns
    // red.
    RokClearCanvas(&tc.canvas, 2, -1, 10, 2, RokRGB(0, 0, 255));
    RokClearCanvas(&tc.canvas, -5, 2, 6, 9, RokRGB(255, 0, 0));
    EXPECT_EQ(tc.map(), (std::vector<std::string>{"..bb", "....", "r..."}));
    // On the 4-pixel-wide canvas, pixel 4 is the first of row 1, which neither rectangle touches,
    // and pixel 3 is the last of row 0, which the blue one fills.
    EXPECT_EQ(tc.pixels[4 * 4 + 3], 0) << "alpha of an untouched pixel";
    EXPECT_EQ(tc.pixels[3 * 4 + 3], 255) << "alpha of a filled pixel";
    RokClearCanvas(nullptr, 0, 0, 1, 1, 0);
    EXPECT_EQ(RokGetError(), 100);
}

TEST(CanvasDrawing, ShowInRectCentresWithoutScaling) {
    TestCanvas tc(7, 4, 24);
    Qimg* img = TwoRows(24);
    // The 3 x 2 picture fits into 7 x 4, so it keeps its size and starts at ((7 - 3) / 2, (4 - 2)
    // / 2) = (2, 1).
    RokImgShowInRect(img, &tc.canvas, 0, 0, 7, 4, 0);
    EXPECT_EQ(tc.map(), (std::vector<std::string>{".......", "..rrr..", "..ggg..", "......."}));
    RokImgFree(img);
}

TEST(CanvasDrawing, ShowInRectScalesDown) {
    TestCanvas tc(4, 4, 24);
    Qimg* img = RokImgCreate();
    RokImgRedim(img, 8, 8, 24);
    // One uniform colour makes the scaled result independent of how pixels are combined, so the
    // test is about position and size only.
    RokImgClear(img, RokRGB(255, 0, 0));
    RokImgShowInRect(img, &tc.canvas, 1, 1, 2, 2, 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(tc.map(), (std::vector<std::string>{"....", ".rr.", ".rr.", "...."}));
    int32_t w;
    RokImgGetInfo(img, &w, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(w, 8) << "the image itself is not resized";
    RokImgFree(img);
}

}  // namespace
