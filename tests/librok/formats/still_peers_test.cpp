// SGI, Sun raster, PNM and XPM against ImageMagick and FFmpeg (and Pillow for run-length Sun raster): our
// files read back by us and by them, and their files read by us, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/format_test_support.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using rok::test::run;
using rok::test::runMonitored;
using rok::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs of equal bytes beside busy pixels, so that both kinds of run-length packet occur; alpha varies too.
void picture(Qimg* img, int w, int h, int bits) {
    ImgAlloc(img, w, h, bits, __LINE__, "test.picture");
    const int bpp = img->bytesPerPixel;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->pixPtr + (size_t(y) * w + x) * bpp;
            const bool flat = x < w / 3;
            for (int c = 0; c < bpp; ++c)
                p[c] = flat ? uint8_t(40 * c + y) : uint8_t(x * 7 + y * 13 + c * 91);
            if (bpp == 4) p[3] = uint8_t(x * 255 / (w - 1));
        }
    if (bits == 8) ImgGreyPalette(img);
}

// Red, green, blue of every pixel from the top, palette pictures through their palette.
std::vector<uint8_t> rgbOf(const Qimg& img) {
    std::vector<uint8_t> out;
    const size_t n = size_t(img.resX) * img.resY;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p =
            img.bpp == 8 ? img.palette + 3 * img.pixPtr[i] : img.pixPtr + i * img.bytesPerPixel;
        out.insert(out.end(), {p[2], p[1], p[0]});
    }
    return out;
}

// The samples of a binary 8-bit P6 file.
std::vector<uint8_t> ppmSamples(const std::string& ppm, int* w, int* h) {
    int maxValue = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", w, h, &maxValue, &used) != 3 || maxValue != 255) return {};
    return std::vector<uint8_t>(ppm.begin() + used + 1, ppm.end());
}

std::vector<uint8_t> imageMagickRgb(const std::string& file, int* w, int* h) {
    return ppmSamples(run("convert '" + file + "' -depth 8 ppm:- 2>/dev/null"), w, h);
}

std::vector<uint8_t> ffmpegRgb(const std::string& file) {
    const std::string s =
        run("ffmpeg -nostdin -loglevel error -i '" + file + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    return std::vector<uint8_t>(s.begin(), s.end());
}

void writePpm(const std::string& name, const Qimg& img) {
    std::ofstream f(name, std::ios::binary);
    f << "P6\n" << img.resX << " " << img.resY << "\n255\n";
    const std::vector<uint8_t> rgb = rgbOf(img);
    f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

struct WriteCase {
    const char* ext;
    int format, bits, option;
    bool ffmpeg;  // FFmpeg reads the format
    int storedBits;
    // ImageMagick reads the file as the layout says: it takes byte-run coded RAS as red first and
    // refuses 32-bit RAS, which FFmpeg and the layout read as blue first.
    bool imageMagick = true;
};

// Every depth and coding each writer stores.
const WriteCase kWrites[] = {
    {"sgi", kFmtSGI, 24, 0, true, 24},         {"sgi", kFmtSGI, 24, 1, true, 24},
    {"sgi", kFmtSGI, 32, 0, true, 32},         {"sgi", kFmtSGI, 32, 1, true, 32},
    {"sgi", kFmtSGI, 8, 1, true, 24},          {"ras", kFmtRAS, 8, 0, true, 8},
    {"ras", kFmtRAS, 8, 1, true, 8, false},    {"ras", kFmtRAS, 24, 0, true, 24},
    {"ras", kFmtRAS, 24, 1, true, 24, false},  {"ras", kFmtRAS, 32, 0, false, 32, false},
    {"ras", kFmtRAS, 32, 1, false, 32, false}, {"ppm", kFmtPNM, 24, 1, true, 24},
    {"ppm", kFmtPNM, 24, 0, true, 24},         {"ppm", kFmtPNM, 8, 1, true, 24},
    {"xpm", kFmtXPM, 24, 0, true, 24},         {"xpm", kFmtXPM, 8, 0, true, 24},
};

class StillPeers : public ::testing::TestWithParam<WriteCase> {
  protected:
    TempDir dir_;
};

TEST_P(StillPeers, OurFileReadsBackAndPeersAgree) {
    const WriteCase& c = GetParam();
    Qimg src{}, back{};
    // Few colours for XPM, whose table grows with each one.
    const int w = c.format == kFmtXPM ? 24 : 67, h = c.format == kFmtXPM ? 10 : 23;
    picture(&src, w, h, c.bits);
    const std::string name = dir_.file("ours." + std::string(c.ext));
    ASSERT_FALSE(runMonitored([&] { ImgSave(name.c_str(), &src, c.format, 0, c.option); }).isSet());
    ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, c.format, nullptr); }).isSet());
    ASSERT_EQ(back.resX, w);
    ASSERT_EQ(back.resY, h);
    EXPECT_EQ(back.bpp, c.storedBits);
    const std::vector<uint8_t> want = rgbOf(src);
    EXPECT_EQ(rgbOf(back), want);
    if (c.bits == 32 && back.bpp == 32) {
        for (size_t i = 0; i < size_t(w) * h; ++i)
            ASSERT_EQ(back.pixPtr[4 * i + 3], src.pixPtr[4 * i + 3]) << i;
    }

    int iw = 0, ih = 0;
    if (c.imageMagick) {
        EXPECT_EQ(imageMagickRgb(name, &iw, &ih), want) << "ImageMagick on " << name;
    }
    if (c.ffmpeg) {
        EXPECT_EQ(ffmpegRgb(name), want) << "FFmpeg on " << name;
    }
    ImgFree(&src);
    ImgFree(&back);
}

INSTANTIATE_TEST_SUITE_P(Formats, StillPeers, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& i) {
                             return std::string(i.param.ext) + std::to_string(i.param.bits) + "_" +
                                    std::to_string(i.param.option);
                         });

// Run-length files as the format's other readers take them: the header's length word is the length of the
// coded data, so ImageMagick and Pillow read every pixel whether the coding shrinks the rows or grows them
// (a lone 128 and a pair take more room coded). Rows are of an even length: for odd ones ImageMagick and
// Pillow leave the pad byte out of the coded rows. ImageMagick reads 24-bit run-length data red first.
// Files with the picture's size in the length word still load.
TEST(RasPeers, RunLengthFilesReadAsWritten) {
    TempDir dir;
    struct Case {
        const char* what;
        int w, h, bits;
        bool grows;
    } cases[] = {
        {"8 bits, coding shrinks", 40, 23, 8, false},
        {"8 bits, coding grows", 40, 23, 8, true},
        {"24 bits, coding shrinks", 38, 17, 24, false},
        {"24 bits, coding grows", 38, 17, 24, true},
    };
    const std::string name = dir.file("rle.ras");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qimg src{}, back{};
        picture(&src, c.w, c.h, c.bits);
        // Runs of 16 equal bytes, or a 128 before each pair of equal bytes.
        for (int32_t i = 0; i < src.totalBytes; ++i)
            src.pixPtr[i] = !c.grows ? uint8_t(i / 16 * 5) : i % 3 == 0 ? 128 : uint8_t((i / 3) * 7 % 127);
        ASSERT_FALSE(runMonitored([&] { ImgSave(name.c_str(), &src, kFmtRAS, 0, 1); }).isSet());
        std::vector<uint8_t> file = still::ReadBytes(name);
        ASSERT_GT(file.size(), 32u);
        const size_t map = c.bits == 8 ? 768 : 0, raw = size_t(c.w) * (c.bits / 8) * c.h;
        const size_t coded = file.size() - 32 - map;
        EXPECT_EQ(c.grows, coded > raw);
        EXPECT_EQ(size_t(file[16]) << 24 | size_t(file[17]) << 16 | size_t(file[18]) << 8 | file[19], coded);
        const std::vector<uint8_t> want = rgbOf(src);
        EXPECT_EQ(still::PillowPixels(name), want) << "Pillow";
        int iw = 0, ih = 0;
        std::vector<uint8_t> im = imageMagickRgb(name, &iw, &ih);
        if (c.bits == 24)
            for (size_t i = 0; i + 2 < im.size(); i += 3) std::swap(im[i], im[i + 2]);
        EXPECT_EQ(im, want) << "ImageMagick";
        file[16] = uint8_t(raw >> 24);
        file[17] = uint8_t(raw >> 16);
        file[18] = uint8_t(raw >> 8);
        file[19] = uint8_t(raw);
        still::WriteBytes(name, file);
        ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, kFmtRAS, nullptr); }).isSet());
        EXPECT_EQ(rgbOf(back), want);
        ImgFree(&src);
        ImgFree(&back);
    }
}

struct PeerCase {
    const char* ext;
    const char* options;  // ImageMagick's output options
    int bits;             // the picture we expect
    bool grey = false;    // a grey source, so that a grey file holds the same values
};

const PeerCase kPeerFiles[] = {
    {"sgi", "-type TrueColor -compress None", 24},
    {"sgi", "-type TrueColor -compress RLE", 24},
    {"sgi", "-type TrueColorAlpha -compress RLE", 32},
    {"sgi", "-type Grayscale -compress RLE", 8, true},
    {"sgi", "-type Grayscale -compress None", 8, true},
    {"ras", "-type TrueColor", 24},
    {"ras", "-colors 16 -type Palette", 8},
    {"ras", "-type TrueColor -compress RLE", 24},
    {"ppm", "-compress None", 24},
    {"ppm", "", 24},
    {"ppm", "-depth 16", 24},
    {"ppm", "-depth 16 -compress None", 24},
    {"pgm", "-type Grayscale", 8, true},
    {"pgm", "-type Grayscale -compress None", 8, true},
    {"pgm", "-type Grayscale -depth 16", 8, true},
    {"xpm", "", 24},
};

class PeerFiles : public ::testing::TestWithParam<PeerCase> {
  protected:
    TempDir dir_;
};

TEST_P(PeerFiles, TheirFileReadsExactly) {
    const PeerCase& c = GetParam();
    Qimg src{}, back{};
    picture(&src, c.ext == std::string("xpm") ? 24 : 61, c.ext == std::string("xpm") ? 10 : 19, 24);
    if (c.grey) {
        for (int32_t i = 0; i < src.totalBytes; i += 3) src.pixPtr[i + 1] = src.pixPtr[i + 2] = src.pixPtr[i];
    }
    const std::string source = dir_.file("source.ppm"), name = dir_.file("theirs." + std::string(c.ext));
    writePpm(source, src);
    std::string alpha = c.bits == 32 ? " -alpha set -channel A -fx 'i/(w-1)' +channel" : "";
    ASSERT_EQ(std::system(("convert '" + source + "'" + alpha + " " + c.options + " '" + name + "'").c_str()),
              0);
    ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, K_AUTO, nullptr); }).isSet()) << c.options;
    EXPECT_EQ(back.bpp, c.bits) << c.options;
    // Exactly what ImageMagick reads from its own file (its XPM writer merges close colours).
    int iw = 0, ih = 0;
    EXPECT_EQ(rgbOf(back), imageMagickRgb(name, &iw, &ih)) << c.ext << " " << c.options;
    if (c.bits == 32) {
        const std::string a = run("convert '" + name + "' -alpha extract -depth 8 ppm:- 2>/dev/null");
        const std::vector<uint8_t> mask = ppmSamples(a, &iw, &ih);
        ASSERT_EQ(mask.size(), size_t(back.resX) * back.resY * 3);
        for (size_t i = 0; i < size_t(back.resX) * back.resY; ++i)
            ASSERT_EQ(back.pixPtr[4 * i + 3], mask[3 * i]) << i;
    }
    ImgFree(&src);
    ImgFree(&back);
}

INSTANTIATE_TEST_SUITE_P(Formats, PeerFiles, ::testing::ValuesIn(kPeerFiles),
                         [](const ::testing::TestParamInfo<PeerCase>& i) {
                             std::string n = std::string(i.param.ext) + "_" + std::to_string(i.index);
                             return n;
                         });

}  // namespace
