// BMP, TGA and PCX against the real programs: ImageMagick and FFmpeg read our files with our pixels, we
// read ImageMagick's files with its pixels, and TGA origins and grey files read as ImageMagick, FFmpeg and
// Pillow read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "librok/formats/registry.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace still;

namespace {

// The pixels of a binary PPM with a maxval of 255, empty when it is not one.
Bytes ppmPixels(const Bytes& ppm, int32_t* w, int32_t* h) {
    std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P6" || maxval != 255 || !in) return {};
    const size_t start = size_t(in.tellg()) + 1;
    if (ppm.size() < start + size_t(*w) * size_t(*h) * 3) return {};
    return Bytes(ppm.begin() + long(start), ppm.begin() + long(start + size_t(*w) * size_t(*h) * 3));
}

// ImageMagick 6 reads a bottom-left TGA without turning it (it only records the orientation) and writes
// its rows top-first under a bottom-left descriptor: -auto-orient turns both the way the format says.
Bytes imagemagick(const std::string& file, int32_t* w, int32_t* h) {
    return ppmPixels(Run("convert '" + file + "' -auto-orient -depth 8 ppm:- 2>/dev/null"), w, h);
}

Bytes ffmpeg(const std::string& file) {
    return Run("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

void writePpm(const std::string& name, const Qimg& img) {
    Bytes b;
    const std::string head = "P6\n" + std::to_string(img.resX) + " " + std::to_string(img.resY) + "\n255\n";
    b.assign(head.begin(), head.end());
    const Bytes rgb = Rgb(img);
    b.insert(b.end(), rgb.begin(), rgb.end());
    WriteBytes(name, b);
}

// 32-bit pictures made opaque, so that the peers' pictures have nothing to blend.
void opaque(Qimg* img) {
    if (img->bpp == 32)
        for (int64_t i = 3; i < img->totalBytes; i += 4) img->pixPtr[i] = 255;
}

}  // namespace

TEST(StillPeers, ImageMagickAndFfmpegReadOurFiles) {
    TempDir dir;
    struct Case {
        const char* ext;
        int32_t bpp, codec;
    } cases[] = {
        {"bmp", 8, 0},  {"bmp", 15, 0}, {"bmp", 24, 0}, {"bmp", 32, 0}, {"tga", 8, 0},
        {"tga", 8, 1},  {"tga", 15, 0}, {"tga", 15, 1}, {"tga", 24, 0}, {"tga", 24, 1},
        {"tga", 32, 0}, {"tga", 32, 1}, {"pcx", 8, 0},  {"pcx", 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.bpp) + " bits, codec " +
                     std::to_string(c.codec));
        Qimg img{};
        Pattern(&img, 37, 23, c.bpp);
        opaque(&img);
        const std::string file = dir.file(std::string("ours.") + c.ext);
        ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &img, K_AUTO, 0, c.codec); }).isSet());
        const Bytes ours = Rgb(img);
        int32_t w = 0, h = 0;
        const Bytes im = imagemagick(file, &w, &h);
        ASSERT_FALSE(im.empty());
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        EXPECT_EQ(Reduce(im, c.bpp), ours) << "ImageMagick";
        EXPECT_EQ(Reduce(ffmpeg(file), c.bpp), ours) << "FFmpeg";
        ImgFree(&img);
    }
}

TEST(StillPeers, WeReadImageMagickFiles) {
    TempDir dir;
    Qimg colour{}, pal{}, few{};
    Pattern(&colour, 37, 23, 24);
    Pattern(&pal, 37, 23, 8);
    Pattern(&few, 37, 23, 8);
    for (int64_t i = 0; i < few.totalBytes; ++i) few.pixPtr[i] &= 15;
    const std::string colourSrc = dir.file("colour.ppm"), palSrc = dir.file("pal.ppm"),
                      fewSrc = dir.file("few.ppm");
    writePpm(colourSrc, colour);
    writePpm(palSrc, pal);
    writePpm(fewSrc, few);
    struct Case {
        const char* out;
        std::string args;  // source and options
        int32_t bpp;       // as we load it
    } cases[] = {
        {"tc.bmp", colourSrc + " -type TrueColor", 24},
        {"bmp3:tc3.bmp", colourSrc + " -type TrueColor", 24},
        {"pal.bmp", palSrc + " -type Palette", 8},
        {"bmp2:os2.bmp", palSrc + " -type Palette -compress None", 8},
        {"rle.bmp", palSrc + " -type Palette -compress RLE", 8},
        {"four.bmp", fewSrc + " -type Palette", 8},
        {"mono.bmp", colourSrc + " -monochrome", 8},
        {"alpha.bmp", colourSrc + " -alpha set -type TrueColorAlpha", 32},
        {"565.bmp", colourSrc + " -define bmp:subtype=RGB565", 16},
        {"555.bmp", colourSrc + " -define bmp:subtype=RGB555", 15},
        {"tc.tga", colourSrc + " -type TrueColor -compress None", 24},
        {"rle.tga", colourSrc + " -type TrueColor -compress RLE", 24},
        {"pal.tga", palSrc + " -type Palette -compress None", 8},
        {"palrle.tga", palSrc + " -type Palette -compress RLE", 8},
        {"alpha.tga", colourSrc + " -alpha set -type TrueColorAlpha", 32},
        {"tc.pcx", colourSrc + " -type TrueColor", 24},
        {"pal.pcx", palSrc + " -type Palette", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + (" from " + c.args));
        std::string out = c.out;
        const size_t colon = out.find(':');
        const std::string file = dir.file(colon == std::string::npos ? out : out.substr(colon + 1));
        const std::string target = colon == std::string::npos ? file : out.substr(0, colon + 1) + file;
        ASSERT_EQ(std::system(("convert " + c.args + " '" + target + "'").c_str()), 0);
        Qimg img{};
        const MonStatus st = runMonitored([&] { ImgLoad(file.c_str(), &img, K_AUTO, nullptr); });
        ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code << " " << MonErrorText(st.cls, st.code);
        EXPECT_EQ(img.bpp, c.bpp);
        int32_t w = 0, h = 0;
        const Bytes im = imagemagick(file, &w, &h);
        ASSERT_EQ(w, img.resX);
        ASSERT_EQ(h, img.resY);
        EXPECT_EQ(Reduce(im, img.bpp), Rgb(img));
        ImgFree(&img);
    }
    ImgFree(&colour);
    ImgFree(&pal);
    ImgFree(&few);
}

// Our files with the descriptor's origin bits changed: rows from the bottom or the top, pixels from the
// left or the right, plain and run-length coded, read as ImageMagick, FFmpeg and Pillow read them.
TEST(StillPeers, TgaOriginsReadAsThePeersRead) {
    TempDir dir;
    const std::string file = dir.file("origin.tga");
    for (const int32_t bpp : {8, 24, 32})
        for (const int32_t codec : {0, 1})
            for (const uint8_t origin : {0x00, 0x10, 0x20, 0x30}) {
                SCOPED_TRACE(std::to_string(bpp) + " bits, codec " + std::to_string(codec) + ", descriptor " +
                             std::to_string(origin));
                Qimg img{}, back{};
                Pattern(&img, 37, 23, bpp);
                opaque(&img);
                ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &img, K_AUTO, 0, codec); }).isSet());
                Bytes b = ReadBytes(file);
                b[17] = uint8_t((b[17] & 0xCF) | origin);
                WriteBytes(file, b);
                ASSERT_FALSE(runMonitored([&] { ImgLoad(file.c_str(), &back, K_AUTO, nullptr); }).isSet());
                const Bytes ours = Rgb(back);
                int32_t w = 0, h = 0;
                EXPECT_EQ(imagemagick(file, &w, &h), ours) << "ImageMagick";
                EXPECT_EQ(ffmpeg(file), ours) << "FFmpeg";
                EXPECT_EQ(PillowPixels(file), ours) << "Pillow";
                ImgFree(&img);
                ImgFree(&back);
            }
}

// Grey files (types 3 and 11) as ImageMagick and Pillow write them load as 8-bit grey pictures with the
// pixels both read.
TEST(StillPeers, GreyTgaFromImageMagickAndPillow) {
    TempDir dir;
    Qimg src{};
    Pattern(&src, 37, 23, 8);
    const std::string source = dir.file("grey.pgm");
    const std::string head = "P5\n37 23\n255\n";
    Bytes pgm(head.begin(), head.end());
    pgm.insert(pgm.end(), src.pixPtr, src.pixPtr + src.totalBytes);
    WriteBytes(source, pgm);
    const Bytes grey(pgm.begin() + long(head.size()), pgm.end());
    ImgFree(&src);
    const std::string out = dir.file("grey.tga");
    const std::string pillowSave = "Image.open(sys.argv[1]).save(sys.argv[2], rle=sys.argv[3] == \"1\")";
    struct Case {
        const char* what;
        std::string command;
        uint8_t type;
    } cases[] = {
        {"ImageMagick", "convert '" + source + "' -type Grayscale -compress None '" + out + "'", 3},
        {"ImageMagick RLE", "convert '" + source + "' -type Grayscale -compress RLE '" + out + "'", 11},
        {"Pillow", "", 3},
        {"Pillow RLE", "", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(out);
        if (c.command.empty())
            Pillow(pillowSave, "'" + source + "' '" + out + "' " + (c.type == 11 ? "1" : "0"));
        else
            ASSERT_EQ(std::system(c.command.c_str()), 0);
        const Bytes file = ReadBytes(out);
        ASSERT_GT(file.size(), 18u);
        ASSERT_EQ(file[2], c.type);
        Qimg img{};
        const MonStatus st = runMonitored([&] { ImgLoad(out.c_str(), &img, K_AUTO, nullptr); });
        ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code;
        EXPECT_EQ(img.bpp, 8);
        // ImageMagick stores its rows top first under a bottom-left descriptor: only Pillow's come back as
        // given.
        if (c.command.empty()) {
            EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + img.totalBytes), grey);
        }
        int32_t w = 0, h = 0;
        EXPECT_EQ(Rgb(img), imagemagick(out, &w, &h)) << "ImageMagick";
        EXPECT_EQ(Rgb(img), PillowPixels(out)) << "Pillow";
        ImgFree(&img);
    }
}
