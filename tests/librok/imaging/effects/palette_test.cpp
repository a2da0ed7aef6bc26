// Tests of the palette reduction: kept colours, the darkest first, saturating counts, a photo's palette
// on every run, method 0 of the depth conversion, and the palette pass of the conversion loop.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "librok/engine/output.h"
#include "librok/engine/sources.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/pal_opt.h"
#include "librok/imaging/qimg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the smaller of the data size and the image size, so short data leaves the remaining
// pixels as ImgAlloc set them. The caller owns the result and must pass it to ImgFree.
Qimg Make(int32_t w, int32_t h, int32_t bits, const Bytes& px) {
    Qimg img{};
    ImgAlloc(&img, w, h, bits, __LINE__, "Test.img");
    std::memcpy(img.pixPtr, px.data(), std::min<size_t>(px.size(), size_t(img.totalBytes)));
    return img;
}

// Blue, green, red of an 8-bit pixel through its palette.
std::array<int, 3> Colour(const Qimg& img, int64_t i) {
    // The index i counts pixels, one byte each, and a palette entry takes three bytes, so entry 3
    // starts at byte 9. This holds for 8-bit images alone.
    const uint8_t* e = img.palette + 3 * img.pixPtr[i];
    return {e[0], e[1], e[2]};
}

// Gives the value a channel has after the reduction: the two low bits are dropped, leaving 64
// levels in steps of 4. For example 13 becomes 12, 130 becomes 128, 250 becomes 248 and 3 becomes
// 0.
int Corrected(int c) {
    const int v = (c >> 2) * 4;
    return v < 4 ? 0 : v;
}

TEST(PaletteReduction, FewColoursAreKeptDarkestFirst) {
    // 40 colours, each distinct on the 64-level grid, in several depths of the same picture.
    Bytes px;
    // Red rises by 4 per pixel, from 60 to 216, which is one grid level each time, so no two
    // pixels can share a cell. Green passes 255 at i = 36 and wraps to 5 in the cast, which does
    // no harm to that.
    for (int i = 0; i < 40; ++i)
        px.insert(px.end(), {uint8_t(200 - 5 * i), uint8_t(7 * i + 9), uint8_t(60 + 4 * i)});
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        Bytes in;
        for (size_t i = 0; i < px.size(); i += 3) {
            in.insert(in.end(), {px[i], px[i + 1], px[i + 2]});
            // The fourth byte is set to a value other than zero to show that it has no influence:
            // both depths are held to the same expected colours.
            if (bits == 32) in.push_back(77);
        }
        Qimg src = Make(8, 5, bits, in), dst{};
        ImgConvBpp(&src, &dst, 8);
        ASSERT_EQ(dst.bpp, 8);
        std::set<int> used;
        for (int i = 0; i < 40; ++i) {
            const auto c = Colour(dst, i);
            EXPECT_EQ(c[0], Corrected(px[3 * i]));
            EXPECT_EQ(c[1], Corrected(px[3 * i + 1]));
            EXPECT_EQ(c[2], Corrected(px[3 * i + 2]));
            used.insert(dst.pixPtr[i]);
        }
        EXPECT_EQ(used.size(), 40u) << "one entry per colour";
        // Entry 0 is the one nearest black by the weighted distance.
        EXPECT_EQ(PalNearest(dst.palette, 256, 0, 0, 0), 0);
        for (int e = 40; e < 256; ++e) EXPECT_EQ(dst.palette[3 * e], 255) << "unused entries are white";
        ImgFree(&src);
        ImgFree(&dst);
    }
}

TEST(PaletteReduction, OneColourAndLowBitsShared) {
    Qimg one =
        Make(3, 2, 24, {13, 130, 250, 13, 130, 250, 13, 130, 250, 13, 130, 250, 13, 130, 250, 13, 130, 250});
    // Source and destination are the same image, so this covers conversion in place, and one
    // ImgFree is enough afterwards.
    ImgConvBpp(&one, &one, 8);
    ASSERT_EQ(one.bpp, 8);
    EXPECT_EQ(one.palette[0], 12);
    EXPECT_EQ(one.palette[1], 128);
    EXPECT_EQ(one.palette[2], 248);
    // The bitwise AND of the three channels is 255 only when each of them is 255, so one
    // comparison checks that the entry is white.
    for (int e = 1; e < 256; ++e)
        EXPECT_EQ(one.palette[3 * e] & one.palette[3 * e + 1] & one.palette[3 * e + 2], 255);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(one.pixPtr[i], 0);
    ImgFree(&one);

    // Three colours that differ only in their two lowest bits share one entry; a fourth does not.
    Qimg low = Make(4, 1, 24, {100, 100, 100, 101, 102, 103, 103, 103, 100, 104, 100, 100});
    // Values 100 to 103 all give level 25 when shifted right by two, while the blue value 104
    // gives level 26 and so needs an entry of its own.
    ImgConvBpp(&low, &low, 8);
    EXPECT_EQ(low.pixPtr[0], low.pixPtr[1]);
    EXPECT_EQ(low.pixPtr[0], low.pixPtr[2]);
    EXPECT_NE(low.pixPtr[0], low.pixPtr[3]);
    ImgFree(&low);
}

TEST(PaletteReduction, DepthsBelowTwentyFourCount) {
    // 15 and 16-bit pixels count as 6-bit colours; 8-bit pixels through their palette.
    Qimg fifteen = Make(2, 1, 15, {0x00, 0x7C, 0x1F, 0x00});  // red 31, blue 31
    // Each pixel is two bytes, low byte first, so the data reads 0x7C00 and 0x001F. A full 5-bit
    // channel of 31 comes out as 248, which is level 62 of 64 times 4.
    ImgConvBpp(&fifteen, &fifteen, 8);
    EXPECT_EQ(Colour(fifteen, 0), (std::array<int, 3>{0, 0, 248}));
    EXPECT_EQ(Colour(fifteen, 1), (std::array<int, 3>{248, 0, 0}));
    ImgFree(&fifteen);

    PalQuant* q = PalInit(nullptr);
    Qimg eight = Make(4, 1, 8, {3, 3, 3, 200});
    eight.palette[9] = 40, eight.palette[10] = 80, eight.palette[11] = 120;
    PalCountColors(q, &eight);
    // The cell index is red + 64 * green + 4096 * blue in 6-bit levels: 120, 80 and 40 divided by
    // 4 give 30, 20 and 10. A cell holds one less than its number of pixels, so 0 stands for one
    // pixel and must not be read as empty.
    EXPECT_EQ(q->hist[30 + 64 * 20 + 4096 * 10], 2) << "three pixels of entry 3";
    EXPECT_EQ(q->hist[0], 0) << "one pixel of entry 200 (black)";
    PalReduce(q, 256);
    PalRemap(q, &eight, &eight);
    EXPECT_EQ(Colour(eight, 0), (std::array<int, 3>{40, 80, 120}));
    // Black is the darkest colour counted, so its pixel moves from index 200 to entry 0.
    EXPECT_EQ(eight.pixPtr[3], 0);
    PalDone(q);
    ImgFree(&eight);
}

TEST(PaletteReduction, BoxesSplitAlongTheWidestWeightedAxis) {
    struct Case {
        const char* name;
        Bytes pixels;  // blue, green, red
        int32_t wanted;
        std::vector<std::array<int, 3>> entries;  // blue, green, red of the first entries
        Bytes indices;
    };
    const auto repeat = [](Bytes colour, int n) {
        Bytes out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), colour.begin(), colour.end());
        return out;
    };
    const auto join = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // In the second case green and red both cover levels 0 to 20, so only the weights decide the
    // axis. After the split on green each box still holds red 0 and 80 equally often, and the mean
    // level 10 times 4 gives the red 40 in both entries.
    const std::vector<Case> cases = {
        // Red levels 0, 10 and 40 (6-bit), three pixels each: the split plane stops below the last level,
        // and the lower box's colour is its mean level 5, times 4.
        {"red only",
         join({repeat({0, 0, 0}, 3), repeat({0, 0, 40}, 3), repeat({0, 0, 160}, 3)}),
         2,
         {{0, 0, 20}, {0, 0, 160}, {255, 255, 255}},
         {0, 0, 0, 0, 0, 0, 1, 1, 1}},
        // The same spread on red and green: green weighs 3481 against 900 and is split first.
        {"green before red",
         join({repeat({0, 0, 0}, 2), repeat({0, 0, 80}, 2), repeat({0, 80, 0}, 2), repeat({0, 80, 80}, 2)}),
         2,
         {{0, 0, 40}, {0, 80, 40}},
         {0, 0, 0, 0, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PalQuant* q = PalInit(nullptr);
        Qimg img = Make(int32_t(c.pixels.size() / 3), 1, 24, c.pixels);
        PalCountColors(q, &img);
        PalReduce(q, c.wanted);
        // Remapping in place turns the 24-bit image into an 8-bit one. From here on totalBytes
        // counts one index per pixel, so the comparison of indices below checks the size as well.
        PalRemap(q, &img, &img);
        for (size_t e = 0; e < c.entries.size(); ++e)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(img.palette[3 * e + k], c.entries[e][k]) << "entry " << e;
        EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + img.totalBytes), c.indices);
        PalDone(q);
        ImgFree(&img);
    }
}

TEST(PaletteReduction, CountsSaturateInsteadOfWrapping) {
    PalQuant* q = PalInit(nullptr);
    const int cell = 1 + 64 * 2 + 4096 * 3;
    // Starts the cell one step below the limit: the first of the three pixels reaches INT32_MAX
    // and the other two would overflow a plain increment.
    q->hist[cell] = INT32_MAX - 1;
    Qimg img = Make(3, 1, 24, {12, 8, 4, 12, 8, 4, 12, 8, 4});
    PalCountColors(q, &img);
    EXPECT_EQ(q->hist[cell], INT32_MAX);
    // Counting adds to what the histogram already holds, so this second image meets a full cell
    // through the 8-bit path. Its entry 9 starts at palette byte 27 and has the same colour as the
    // pixels above.
    Qimg eight = Make(5, 1, 8, Bytes(5, 9));
    eight.palette[27] = 12, eight.palette[28] = 8, eight.palette[29] = 4;
    PalCountColors(q, &eight);
    EXPECT_EQ(q->hist[cell], INT32_MAX);
    PalReduce(q, 256);
    // A full cell must still count as one colour after the reduction.
    EXPECT_EQ(q->distinct, 1);
    PalDone(q);
    ImgFree(&img);
    ImgFree(&eight);
}

// A photo-like picture: smooth light, shapes and noise from a fixed generator.
Qimg Photo(int32_t w, int32_t h) {
    Qimg img{};
    ImgAlloc(&img, w, h, 24, __LINE__, "Test.photo");
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps in a defined way, so the sequence is the same on each
            // machine. The noise is taken from the upper bits, as the low bits of such a generator
            // repeat quickly, and ranges from -6 to 6.
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 13) - 6;
            const double fx = double(x) / w, fy = double(y) / h;
            const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.05;
            int r = int(220 * fy + 30 * std::sin(9 * fx)) + noise;
            int g = int(disc ? 200 - 90 * fx : 140 * fx + 40 * fy) + noise;
            int b = int(disc ? 40 : 230 - 170 * fy + 20 * std::cos(7 * fx * fy)) + noise;
            uint8_t* p = img.pixPtr + 3 * (int64_t(y) * w + x);
            // Without the clamp the cast would wrap. At the top left corner blue is 230 + 20 =
            // 250, and noise of 6 makes it 256, which would turn into 0.
            p[0] = uint8_t(std::clamp(b, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(r, 0, 255));
        }
    return img;
}

// Returns the peak signal-to-noise ratio in decibels, where higher means closer. The source must
// be 24-bit and of the same size as the 8-bit image. The limit of 30 used below allows a mean
// squared error of about 65, or roughly 8 steps per channel.
double Psnr(const Qimg& src, const Qimg& eight) {
    double sum = 0;
    const int64_t n = int64_t(src.resX) * src.resY;
    for (int64_t i = 0; i < n; ++i) {
        const auto c = Colour(eight, i);
        for (int k = 0; k < 3; ++k) {
            const double d = double(src.pixPtr[3 * i + k]) - c[k];
            sum += d * d;
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / double(3 * n)));
}

uint32_t Crc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(PaletteReduction, PhotoToTwoHundredFiftySixColoursTheSameEachRun) {
    Qimg photo = Photo(320, 240);
    std::vector<uint32_t> crcs;
    for (int run = 0; run < 2; ++run) {
        Qimg eight{};
        ImgConvBpp(&photo, &eight, 8);
        ASSERT_EQ(eight.bpp, 8);
        std::set<int> used(eight.pixPtr, eight.pixPtr + eight.totalBytes);
        EXPECT_EQ(used.size(), 256u) << "a photo fills the whole palette";
        EXPECT_GT(Psnr(photo, eight), 30.0);
        // Joins both checksums in one number, so a change in either the palette or the indices
        // shows up.
        crcs.push_back(Crc(eight.palette, 768) ^ Crc(eight.pixPtr, size_t(eight.totalBytes)));
        ImgFree(&eight);
    }
    EXPECT_EQ(crcs[0], crcs[1]);
    // The grid, weights and split rules fix the result on every machine.
    EXPECT_EQ(crcs[0], 0x6b0818a3u) << std::hex << crcs[0];
    ImgFree(&photo);
}

// ---- the palette pass of the conversion loop ----

Qimg* ColourFrame(int shift) {
    // Blue is level i and green is level 63 - i, which can never be equal because 63 is odd. So
    // each pixel stays coloured after the reduction, whatever the shift does to red.
    Qimg* img = RokImgCreate();
    Bytes px;
    for (int i = 0; i < 64; ++i)
        px.insert(px.end(), {uint8_t(4 * i), uint8_t(255 - 4 * i), uint8_t((i * 40 + shift) & 255)});
    RokImgSetPixels(img, 8, 8, 24, px.data(), nullptr);
    return img;
}

TEST(PalettePass, CountsThenRemapsInColour) {
    QrokOutput* h = RokCreate();
    h->file.bpp = 8;
    h->paletteFlag = true;
    h->paletteStats = PalInit(nullptr);
    Qimg* frames[2] = {ColourFrame(0), ColourFrame(100)};
    // Status 2 makes the callback count colours and status 3 makes it remap. PalReduce has to run
    // between the two, after the last frame is counted and before the first one is remapped.
    h->status = 2;
    for (Qimg* f : frames) {
        rok::FrameFuncRec rec;
        rec.read = f;
        EXPECT_EQ(rok::RokVideoFuncCBF_(h, &rec), f);
        EXPECT_EQ(f->bpp, 24) << "counting leaves the frame as it is";
    }
    PalReduce(h->paletteStats, 256);
    h->status = 3;
    uint8_t first[768];
    for (int k = 0; k < 2; ++k) {
        rok::FrameFuncRec rec;
        rec.read = frames[k];
        Qimg* out = rok::RokVideoFuncCBF_(h, &rec);
        ASSERT_EQ(out, frames[k]);
        ASSERT_EQ(out->bpp, 8);
        if (k == 0) std::memcpy(first, out->palette, 768);
        EXPECT_EQ(std::memcmp(first, out->palette, 768), 0) << "one palette for the whole run";
        int coloured = 0;
        for (int i = 0; i < 64; ++i) {
            const auto c = Colour(*out, i);
            coloured += c[0] != c[1] || c[1] != c[2];
        }
        EXPECT_EQ(coloured, 64) << "colour, not grey";
    }
    // A frame the counting never saw still maps to its nearest entry.
    Qimg* stranger = ColourFrame(7);
    rok::FrameFuncRec rec;
    rec.read = stranger;
    Qimg* out = rok::RokVideoFuncCBF_(h, &rec);
    ASSERT_EQ(out->bpp, 8);
    // Pixel 5 has red 207, level 51, where the counted frames had 200 and 44 at that place, so its
    // exact cell was never counted. The nearest entry keeps blue within one grid level of 20.
    EXPECT_NEAR(Colour(*out, 5)[0], 20, 4);
    PalDone(h->paletteStats);
    for (Qimg* f : {frames[0], frames[1], stranger}) RokImgFree(f);
    RokFree(h);
}

struct PassLog {
    std::vector<int32_t> statuses;
    int framesInPass2 = 0;
    int sources = 0;
};
// The callbacks are plain functions that share their results through this global, so a test must
// reset it before a run.
PassLog gLog;

void Progress(QrokOutput*, int32_t status, int32_t, int32_t) {
    // Progress can report the same status many times, so only changes are stored and the list
    // reads as the order of the passes.
    if (gLog.statuses.empty() || gLog.statuses.back() != status) gLog.statuses.push_back(status);
}
void VideoSource(QrokOutput* h, int32_t) {
    // Two calls deliver a frame and the third ends the source. The remainder makes this cycle
    // start again, so the next pass receives the same two frames.
    if (gLog.sources++ % 3 == 2) return RokSourceFinished(h);
    Bytes px(16 * 16 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 5);
    RokSourceSetPixels(h, px.data(), nullptr, 16, 16, 24);
}
void VideoFunc(QrokOutput* h, Qimg*, int32_t) {
    if (RokGetStatus(h) == 2) ++gLog.framesInPass2;
}

TEST(PalettePass, RokConvertRunsAFirstPassForEightBitWriters) {
    // The process id keeps test runs at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("rok-palette-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    gLog = {};
    QrokOutput* h = RokCreate();
    RokAssignProgress(h, Progress);
    RokAssignVideoSource(h, VideoSource);
    RokAssignVideoFunc(h, VideoFunc);
    const std::string name = (dir / "out.gif").string();
    RokVideoSetFileName(h, name.c_str());
    RokVideoSetFileFormat(h, RokGetFileFmt(name.c_str()));
    // The 8-bit output depth is what calls for the palette pass here, as the source delivers
    // 24-bit frames.
    RokVideoSetFormat(h, 16, 16, 8);
    RokConvert(h);
    // This must be an assertion that stops the test, since the next check reads the second
    // element.
    ASSERT_GE(gLog.statuses.size(), 3u);
    EXPECT_EQ(gLog.statuses[1], 2) << "the palette pass comes first";
    EXPECT_GE(gLog.framesInPass2, 2) << "its frames pass through the video function";
    EXPECT_EQ(RokGetStatus(h), 0);
    EXPECT_EQ(h->paletteStats, nullptr) << "the statistics go with the run";
    RokFree(h);
    std::filesystem::remove_all(dir);
}

}  // namespace
