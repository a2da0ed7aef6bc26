// The CINE reader: every depth and row order, annotations, seeking in any order, and files that lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/cine_files.h"
#include "tests/librok/formats/still_support.h"

using namespace rok::test;

using still::Put32;
using still::WriteBytes;

// Writes movies from MakeCine to disk and reads them back through the library, holding the
// pictures against CineExpected, which computes them from the same spec without touching the file.
// The first test takes valid movies and asks for frames out of order; the second patches one field
// or byte of a valid movie and expects either no reader at all or a single failing frame. In both,
// one image object serves every read of a movie, and it is freed before the reader is closed.
TEST(Cine, EveryDepthAndOrderReadsInAnyFrameOrder) {
    TempDir dir;
    struct Case {
        const char* name;
        CineSpec spec;
    };
    // The white level decides the scaling. The first sample of frame 0 is stored as 3 * 977 =
    // 2931: with white 4096 it reads as 183, with none stated the divisor is 65536 and it reads as
    // 11. Samples above the white level clip to 255.
    const Case cases[] = {
        {"grey 8", {.width = 5, .height = 3, .bits = 8}},
        {"grey 16, 12-bit white", {.width = 4, .height = 2, .bits = 16, .white = 4096}},
        {"grey 16, no white level", {.width = 3, .height = 3, .bits = 16}},
        {"colour 24", {.width = 7, .height = 2, .bits = 24, .fps = 1000}},
        {"colour 48, 14-bit white", {.width = 3, .height = 4, .bits = 48, .white = 16384}},
        {"rows from the top", {.width = 6, .height = 3, .bits = 8, .topDown = true}},
        {"annotated frames", {.width = 2, .height = 5, .bits = 24, .frames = 4, .annotation = 40}},
        {"one frame", {.width = 1, .height = 1, .bits = 8, .frames = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CineSpec& s = c.spec;
        const std::string file = dir.file("m.cin");
        WriteBytes(file, MakeCine(s));
        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        RokFileInfo info{};
        RokReadInfo(r, &info);
        EXPECT_EQ(info.width, s.width);
        EXPECT_EQ(info.height, s.height);
        EXPECT_EQ(info.frameCount, s.frames);
        EXPECT_EQ(info.frameRate, s.fps);
        EXPECT_EQ(info.bitsPerPixel, s.bits > 16 ? 24 : 8);
        Qimg* img = RokImgCreate();
        std::vector<int32_t> order;
        // Three frames are read as 2, 1, 0, 2: backwards first, then a jump from the first frame
        // to the last, so a reader that only steps forward fails.
        for (int32_t n = s.frames - 1; n >= 0; --n) order.push_back(n);
        order.push_back(s.frames - 1);
        for (int32_t n : order) {
            ASSERT_EQ(RokReadImage(r, n, img), 0) << "frame " << n << ": " << RokGetErrorStr();
            EXPECT_EQ(std::vector<uint8_t>(img->pixPtr, img->pixPtr + img->totalBytes), CineExpected(s, n))
                << "frame " << n;
            // Grey pictures come with a palette that must be a grey ramp; byte 601 is the second
            // component of entry 200.
            if (img->bpp == 8) {
                EXPECT_EQ(img->palette[3 * 200 + 1], 200);
            }
        }
        // Frames count from 0, so s.frames is the first index past the end.
        EXPECT_NE(RokReadImage(r, s.frames, img), 0);
        RokImgFree(img);
        RokReadClose(r);
    }
}

// Headers that lie refuse the file; an image that lies refuses its frame and no other.
TEST(Cine, FilesThatLieGiveErrors) {
    TempDir dir;
    const CineSpec s{.width = 4, .height = 3, .bits = 16, .frames = 3};
    const size_t table = kCineTable;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        int32_t badFrame;  // -1: the file does not open
    };
    // With this spec the table starts at 6084, an image takes 24 bytes and the file ends at 6204,
    // so 1000 table entries of 8 bytes cannot fit. table + 8 is the entry of frame 1; setting its
    // byte 5 adds 2^40 and leaves the low 32 bits right, which catches a reader that drops the
    // high half. CineImageAt - 8 is the frame's annotation size field, as the block is just 8
    // bytes long.
    const Case cases[] = {
        {"frame count 2^31", [](auto& f) { Put32(f, kCineCountAt, 0x80000000u); }, -1},
        {"frame count 2^32 - 1", [](auto& f) { Put32(f, kCineCountAt, 0xFFFFFFFFu); }, -1},
        {"more frames than the table holds", [](auto& f) { Put32(f, kCineCountAt, 1000); }, -1},
        {"no frames", [](auto& f) { Put32(f, kCineCountAt, 0); }, -1},
        {"offset table past the end", [](auto& f) { Put32(f, kCineTableAt, uint32_t(f.size())); }, -1},
        {"bitmap header past the end", [](auto& f) { Put32(f, kCineBitmapAt, 0xFFFFFFF0u); }, -1},
        {"zero width", [](auto& f) { Put32(f, kCineWidthAt, 0); }, -1},
        {"height -2^31", [](auto& f) { Put32(f, kCineHeightAt, 0x80000000u); }, -1},
        {"12-bit packed", [](auto& f) { f[kCineBitsAt] = 12; }, -1},
        {"packing stated", [](auto& f) { Put32(f, kCinePackingAt, 256); }, -1},
        {"compressed", [](auto& f) { f[4] = 1; }, -1},
        {"not a movie", [](auto& f) { f[0] = 'X'; }, -1},
        {"image offset past the end", [&](auto& f) { Put32(f, table + 8, uint32_t(f.size() + 4)); }, 1},
        {"image offset above 4 GiB", [&](auto& f) { f[table + 8 + 5] = 1; }, 1},
        {"annotation of no size", [&](auto& f) { Put32(f, CineImageAt(s, 2) - 8, 0); }, 2},
        {"annotation past the end", [&](auto& f) { Put32(f, CineImageAt(s, 0) - 8, 0x7FFFFFFF); }, 0},
        {"last image cut short", [](auto& f) { f.pop_back(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh movie for each case, so one patch never carries over into the next.
        std::vector<uint8_t> bytes = MakeCine(s);
        c.change(bytes);
        const std::string file = dir.file(std::string(c.name) + ".cin");
        WriteBytes(file, bytes);
        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        if (c.badFrame < 0) {
            EXPECT_EQ(r, nullptr);
            // EXPECT_EQ carries on after a failure, so a reader that opened against expectation is
            // still closed.
            RokReadClose(r);
            continue;
        }
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        Qimg* img = RokImgCreate();
        // Reading goes on past the bad frame, with the same reader and image, to show that one
        // failure does not spoil later frames.
        for (int32_t n = 0; n < s.frames; ++n) {
            const int32_t code = RokReadImage(r, n, img);
            if (n == c.badFrame) {
                EXPECT_NE(code, 0) << "frame " << n;
            } else {
                EXPECT_EQ(code, 0) << "frame " << n << ": " << RokGetErrorStr();
                EXPECT_EQ(std::vector<uint8_t>(img->pixPtr, img->pixPtr + img->totalBytes),
                          CineExpected(s, n));
            }
        }
        RokImgFree(img);
        RokReadClose(r);
    }
}
