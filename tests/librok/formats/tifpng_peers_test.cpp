// TIFF and PNG: round trips, agreement with ImageMagick and FFmpeg both ways, alpha, the grey range of
// 16-bit pictures, the tag reader, file information and hostile files; TIFF kinds read through libtiff's
// colour interface and damaged fax data, against ImageMagick, libtiff's tools and Pillow.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "librok/formats/registry.h"
#include "tests/librok/formats/format_test_support.h"
#include "librok/formats/uni.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"

using namespace rok;
using namespace rok::test;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The standard output of a shell command; empty when it fails.
std::vector<uint8_t> commandBytes(const std::string& cmd) {
    return commandOutput(cmd + " 2>/dev/null", true);
}

// A picture with every kind of neighbour a coder meets: gradients, noise and flat runs; 8-bit pictures
// get a palette of distinct colours, 32-bit pictures alpha from transparent to opaque.
void testPicture(Qimg* img, int32_t w, int32_t h, int32_t bpp) {
    ImgAlloc(img, w, h, bpp, __LINE__, "test.picture");
    uint32_t seed = 7;
    for (int32_t i = 0; i < 256; ++i) {
        img->palette[i * 3] = uint8_t(i);
        img->palette[i * 3 + 1] = uint8_t(255 - i);
        img->palette[i * 3 + 2] = uint8_t(i * 37);
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const uint8_t noise = uint8_t(seed >> 24);
            uint8_t* p = img->pixPtr + (size_t(y) * w + x) * size_t(img->bytesPerPixel);
            const bool flat = x < w / 4;
            for (int32_t c = 0; c < img->bytesPerPixel; ++c)
                p[c] = flat ? uint8_t(40 * c + 20) : uint8_t(x * 7 + y * 3 * c + (y % 3 == 0 ? noise : 0));
            if (bpp == 32) p[3] = uint8_t(x * 255 / (w - 1));
        }
}

// The picture as red, green, blue (and alpha) bytes, the order the peers give.
std::vector<uint8_t> asRgb(const Qimg& img, bool alpha) {
    const size_t n = size_t(img.resX) * size_t(img.resY);
    std::vector<uint8_t> out;
    out.reserve(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p =
            img.bpp == 8 ? img.palette + img.pixPtr[i] * 3 : img.pixPtr + i * size_t(img.bytesPerPixel);
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (alpha) out.push_back(img.bpp == 32 ? img.pixPtr[i * 4 + 3] : 255);
    }
    return out;
}

// Largest difference of two byte strings of the same length; 256 when the lengths differ.
int maxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

Qimg loadOrFail(const std::string& file, MonStatus* st) {
    Qimg img{};
    *st = runMonitored([&] { ImgLoad(file.c_str(), &img, K_AUTO, nullptr); });
    return img;
}

// Pixels as 1 or 0 by the writer's threshold for bilevel files.
std::vector<uint8_t> threshold(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const bool on = (rgb[i] * 9798 + rgb[i + 1] * 19235 + rgb[i + 2] * 3735) / 32768 >= 128;
        out.insert(out.end(), 3, on ? 255 : 0);
    }
    return out;
}

}  // namespace

// Every depth and compression the writers store, read back by the library, ImageMagick and FFmpeg.
TEST(TiffPngPeers, OurFilesReadTheSameEverywhere) {
    TempDir dir;
    struct Case {
        const char* name;
        int32_t bpp, codec;
        int tolerance;  // the format's own loss
        bool bilevel;
        int peerTolerance;  // beyond it, where a peer reads the file its own way
        bool ffmpeg;
    } cases[] = {
        {"p8.png", 8, 6, 0, false, 0, true},
        {"p24.png", 24, 0, 0, false, 0, true},
        {"p24z.png", 24, 9, 0, false, 0, true},
        {"p32.png", 32, 6, 0, false, 0, true},
        // The colour map holds each colour times 256; ImageMagick scales it by 65535, 255 becoming 254.
        {"t8.tif", 8, 1, 0, false, 1, true},
        {"t8lzw.tif", 8, 5, 0, false, 1, true},
        {"t24.tif", 24, 1, 0, false, 0, true},
        {"t24lzw.tif", 24, 5, 0, false, 0, true},
        {"t24pb.tif", 24, 32773, 0, false, 0, true},
        {"t24zip.tif", 24, 32946, 0, false, 0, true},
        {"t32lzw.tif", 32, 5, 0, false, 0, true},
        // FFmpeg takes the JPEG data of an RGB file for YCbCr.
        {"t24jpg.tif", 24, 7, 60, false, 0, false},
        {"t1g3.tif", 24, 3, 0, true, 0, true},
        {"t1g4.tif", 24, 4, 0, true, 0, true},
        {"t1rle.tif", 24, 2, 0, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        Qimg src{};
        testPicture(&src, 67, 41, c.bpp);
        ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &src, K_AUTO, 0, c.codec); }).isSet());
        const bool alpha = c.bpp == 32;
        std::vector<uint8_t> expect = asRgb(src, alpha);
        if (c.bilevel) expect = threshold(expect);
        MonStatus st;
        Qimg back = loadOrFail(file, &st);
        ASSERT_FALSE(st.isSet()) << MonErrorText(st.cls, st.code);
        EXPECT_EQ(back.bpp, c.bilevel ? 8 : c.bpp);
        EXPECT_LE(maxDiff(asRgb(back, alpha), expect), c.tolerance) << "librok";
        const char* fmt = alpha ? "rgba" : "rgb";
        EXPECT_LE(maxDiff(commandBytes("convert '" + file + "' -depth 8 " + fmt + ":-"), expect),
                  c.tolerance + c.peerTolerance)
            << "convert";
        const std::string pix = alpha ? "rgba" : "rgb24";
        if (c.ffmpeg) {
            EXPECT_LE(maxDiff(commandBytes("ffmpeg -nostdin -loglevel error -i '" + file +
                                           "' -f rawvideo -pix_fmt " + pix + " -"),
                              expect),
                      c.tolerance)
                << "ffmpeg";
        }
        ImgFree(&src);
        ImgFree(&back);
    }
}

// Files ImageMagick writes, in every kind the formats hold, load with the same pixels.
TEST(TiffPngPeers, PeerFilesLoadExactly) {
    TempDir dir;
    const std::string source = dir.file("source.png");
    // A source with many colours and graded alpha, drawn by ImageMagick itself.
    const std::string draw =
        "convert -seed 1 -size 53x37 plasma: '(' -size 37x53 gradient: -rotate 90 ')' -alpha off "
        "-compose CopyOpacity -composite -depth 8 '" +
        source + "'";
    ASSERT_EQ(std::system(draw.c_str()), 0);
    struct Case {
        const char* name;
        const char* options;
        int32_t bpp;
    } cases[] = {
        {"tc.png", "-alpha off PNG24:", 24},
        {"tca.png", "PNG32:", 32},
        {"pal.png", "-alpha off -colors 200 PNG8:", 8},
        {"grey.png", "-alpha off -type Grayscale", 8},
        // 8-bit values widened: the 16-bit files hold what both readers agree on.
        {"grey16.png", "-alpha off -colorspace Gray -depth 8 -depth 16", 8},
        {"rgb16.png", "-alpha off PNG48:", 24},
        {"grey1.png", "-alpha off -threshold 50% -type Bilevel", 8},
        {"tc.tif", "-alpha off -type TrueColor -compress None", 24},
        {"lzw.tif", "-alpha off -type TrueColor -compress LZW", 24},
        {"rle.tif", "-alpha off -type TrueColor -compress RLE", 24},
        {"zip.tif", "-alpha off -type TrueColor -compress Zip", 24},
        {"tca.tif", "-type TrueColorAlpha -compress LZW", 32},
        {"pal.tif", "-alpha off -colors 200 -depth 8 -type Palette", 8},
        {"grey.tif", "-alpha off -type Grayscale", 8},
        {"rgb16.tif", "-alpha off -depth 16", 24},
        {"msb.tif", "-alpha off -type TrueColor -endian MSB", 24},
        {"tiled.tif", "-alpha off -type TrueColor -define tiff:tile-geometry=16x16", 24},
        {"bilevel.tif", "-alpha off -threshold 50% -type Bilevel -compress Group4", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        const std::string options = c.options;
        const bool prefix = options.back() == ':';
        ASSERT_EQ(std::system(("convert '" + source + "' " +
                               (prefix ? options.substr(0, options.rfind(' ') + 1) : options) + " '" +
                               (prefix ? options.substr(options.rfind(' ') + 1) : "") + file + "'")
                                  .c_str()),
                  0);
        MonStatus st;
        Qimg img = loadOrFail(file, &st);
        ASSERT_FALSE(st.isSet()) << MonErrorText(st.cls, st.code) << " " << MonCurrentErrorText();
        EXPECT_EQ(img.bpp, c.bpp);
        const bool alpha = c.bpp == 32;
        EXPECT_EQ(maxDiff(asRgb(img, alpha),
                          commandBytes("convert '" + file + "' -depth 8 " + (alpha ? "rgba" : "rgb") + ":-")),
                  0);
        ImgFree(&img);
    }
}

// An output of 8 bits makes a palette file in every still writer: the picture goes through the palette
// reduction, and ImageMagick reads the file as a palette picture with the pixels we read.
TEST(TiffPngPeers, EightBitOutputWritesAPaletteFile) {
    TempDir dir;
    constexpr int32_t kW = 67, kH = 41;
    Qimg src{};
    testPicture(&src, kW, kH, 24);
    const std::vector<uint8_t> source = asRgb(src, false);
    struct Case {
        const char* name;
        int peerTolerance;
    } cases[] = {{"o.png", 0},
                 {"o.tif", 1 /* the colour map's 255 read as 254 */},
                 {"o.bmp", 0},
                 {"o.tga", 0},
                 {"o.pcx", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        Qimg* img = RokImgCreate();
        RokImgSetPixels(img, kW, kH, 24, src.pixPtr, nullptr);
        QrokOutput* h = RokCreate();
        RokVideoSetFileName(h, file.c_str());
        RokVideoSetFormat(h, kW, kH, 8);
        EXPECT_EQ(RokWriteImage(h, img), 0) << RokGetErrorStr();
        RokWriteClose(h);
        RokFree(h);
        RokImgFree(img);
        MonStatus st;
        Qimg back = loadOrFail(file, &st);
        ASSERT_FALSE(st.isSet()) << MonErrorText(st.cls, st.code);
        EXPECT_EQ(back.bpp, 8);
        const std::vector<uint8_t> ours = asRgb(back, false);
        // 256 colours for a noisy picture: close on average (a grey ramp or a palette out of order is not).
        ASSERT_EQ(ours.size(), source.size());
        double sum = 0;
        for (size_t i = 0; i < ours.size(); ++i) sum += std::abs(int(ours[i]) - int(source[i]));
        EXPECT_LT(sum / double(source.size()), 10.0);
        const std::vector<uint8_t> kind = commandBytes("identify -format '%r' '" + file + "'");
        EXPECT_EQ(std::string(kind.begin(), kind.end()).rfind("PseudoClass", 0), 0u);
        // -auto-orient: ImageMagick turns bottom-up TGA rows only when asked.
        EXPECT_LE(maxDiff(commandBytes("convert '" + file + "' -auto-orient -depth 8 rgb:-"), ours),
                  c.peerTolerance);
        ImgFree(&back);
    }
    ImgFree(&src);
}

// Transparency reaches the host through the reading handle, from PNG and TIFF files alike.
TEST(TiffPngPeers, AlphaReachesReadAlpha) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"rgba.png", "PNG32:"},
        {"greya.png", "-colorspace Gray PNG:"},  // grey with alpha
        {"trns.png", "-type PaletteAlpha PNG8:"},
        {"rgba.tif", "TIFF:"},
        {"greya.tif", "-colorspace Gray TIFF:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        // Left half fully transparent, right half opaque.
        const std::string cmd =
            std::string(
                "convert -size 8x4 xc:'rgba(200,100,50,1)' -region 4x4+0+0 -alpha transparent "
                "+region ") +
            c.options + "'" + file + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        QrokInput* in = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(in, nullptr);
        Qimg* alpha = RokImgCreate();
        ASSERT_EQ(RokReadAlpha(in, 0, alpha), 0);
        int32_t w = 0, h = 0, bpp = 0, total = 0;
        RokImgGetInfo(alpha, &w, &h, &bpp, &total, nullptr, nullptr);
        ASSERT_EQ(w * h, 32);
        std::vector<uint8_t> a(static_cast<size_t>(total));
        RokImgGetPixels(alpha, a.data(), nullptr);
        EXPECT_EQ(a[0], 0);
        EXPECT_EQ(a[7], 255);
        RokImgFree(alpha);
        RokReadClose(in);
    }
}

// 16-bit grey is scaled over its own range, or over the range the host sets.
TEST(TiffPngPeers, SixteenBitGreyFollowsTheGreyRange) {
    TempDir dir;
    const std::string file = dir.file("grey16.tif");
    {
        TIFF* t = TIFFOpen(file.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        uint16_t row[3] = {1000, 2275, 3550};
        ASSERT_EQ(TIFFWriteScanline(t, row, 0, 0), 1);
        TIFFClose(t);
    }
    struct Case {
        int32_t lo, hi;
        uint8_t expect[3];
    } cases[] = {
        {K_AUTO, K_AUTO, {0, 128, 255}},
        {0, 65535, {4, 9, 14}},
        {0, K_AUTO, {72, 163, 255}},
        {2275, 2275, {3, 8, 13}},  // no scale: the high byte
    };
    for (const Case& c : cases) {
        RokTiffSet16to8bitGrayRange(c.lo, c.hi);
        MonStatus st;
        Qimg img = loadOrFail(file, &st);
        ASSERT_FALSE(st.isSet());
        ASSERT_EQ(img.bpp, 8);
        EXPECT_EQ(std::vector<uint8_t>(img.pixPtr, img.pixPtr + 3),
                  std::vector<uint8_t>(c.expect, c.expect + 3))
            << c.lo << ".." << c.hi;
        ImgFree(&img);
    }
    RokTiffSet16to8bitGrayRange(K_AUTO, K_AUTO);
}

// The tag reader gives the first directory's values as ImageMagick wrote them, in either byte order.
TEST(TiffPngPeers, TagReaderGivesTheTagsWritten) {
    TempDir dir;
    for (const char* endian : {"LSB", "MSB"}) {
        SCOPED_TRACE(endian);
        const std::string file = dir.file(std::string("tags") + endian + ".tif");
        ASSERT_EQ(std::system(("convert -size 300x7 xc:red -endian " + std::string(endian) +
                               " -compress LZW -density 72 -units PixelsPerInch '" + file + "'")
                                  .c_str()),
                  0);
        uint8_t buf[16] = {};
        int32_t n = RokTiffGetTag(file.c_str(), 256, buf, sizeof buf);  // width, short or long
        ASSERT_TRUE(n == 2 || n == 4);
        EXPECT_EQ(buf[0] | buf[1] << 8, 300);
        n = RokTiffGetTag(file.c_str(), 259, buf, sizeof buf);  // compression
        EXPECT_EQ(n, 2);
        EXPECT_EQ(buf[0] | buf[1] << 8, 5);
        EXPECT_EQ(RokTiffGetTag(file.c_str(), 282, nullptr, 0), 0);   // no room: nothing
        EXPECT_EQ(RokTiffGetTag(file.c_str(), 282, nullptr, 64), 8);  // resolution: a rational
        ASSERT_EQ(RokTiffGetTag(file.c_str(), 282, buf, sizeof buf), 8);
        uint32_t num = 0, den = 0;
        std::memcpy(&num, buf, 4);
        std::memcpy(&den, buf + 4, 4);
        ASSERT_NE(den, 0u);
        EXPECT_EQ(num / den, 72u);
        EXPECT_EQ(RokTiffGetTag(file.c_str(), 33432, buf, sizeof buf), 0);  // copyright: absent
    }
    EXPECT_EQ(RokTiffGetTag(dir.file("absent.tif").c_str(), 256, nullptr, 4), 0);
    RokClearErrors();
}

// The writer's own rules: an unknown compression is none, the fax compressions write one bit a pixel.
TEST(TiffPngPeers, WriterCompressionRules) {
    TempDir dir;
    Qimg src{};
    testPicture(&src, 21, 5, 24);
    struct Case {
        int32_t codec;
        uint16_t compression, bits;
        tmsize_t rowBytes;
    } cases[] = {{6, 1, 8, 63}, {99999, 1, 8, 63}, {3, 3, 1, 3}, {5, 5, 8, 63}};
    for (const Case& c : cases) {
        const std::string file = dir.file("c" + std::to_string(c.codec) + ".tif");
        ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &src, kFmtTIFF, 0, c.codec); }).isSet());
        TIFF* t = TIFFOpen(file.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint16_t compression = 0, bits = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        EXPECT_EQ(compression, c.compression) << c.codec;
        EXPECT_EQ(bits, c.bits) << c.codec;
        EXPECT_EQ(TIFFScanlineSize(t), c.rowBytes) << c.codec;
        TIFFClose(t);
    }
    ImgFree(&src);
}

// Each file is described as its own format, with its compression and depth.
TEST(TiffPngPeers, FileInfoNamesTheFormat) {
    TempDir dir;
    const char* png = "PNG, Portable Network Graphics";
    const char* tiff = "TIFF, Tagged Image File Format";
    const char* deflate = "Deflate compression (modified LZ77)";
    struct Case {
        const char* name;
        const char* options;
        const char* prefix;  // the format ImageMagick writes, whatever the name says
        int32_t format;
        const char* description;
        const char* compression;
        int32_t bits, bytes;
    } cases[] = {
        {"a.png", "", "PNG24:", kFmtPNG, png, deflate, 24, 3},
        {"b.png", "", "PNG32:", kFmtPNG, png, deflate, 32, 4},
        {"c.png", "", "PNG8:", kFmtPNG, png, deflate, 8, 1},
        {"d.png", "-colorspace Gray -depth 16", "", kFmtPNG, png, deflate, 16, 2},
        {"e.tif", "-compress LZW", "", kFmtTIFF, tiff, "Variable-Length-Code LZW (Lempel-Ziv & Welch)", 24,
         3},
        {"f.tif", "-compress RLE", "", kFmtTIFF, tiff, "Macintosh RLE (PackBits)", 24, 3},
        {"g.tif", "-compress None", "", kFmtTIFF, tiff, "Uncompressed", 24, 3},
        {"h.tif", "-threshold 50% -type Bilevel -compress Group4", "", kFmtTIFF, tiff,
         "CCITT Group 4 fax encoding", 8, 1},
        {"i.tif", "-depth 16 -compress Zip", "", kFmtTIFF, tiff, "", 24, 3},  // shown as 8-bit samples
        // Named for another format: found by its content.
        {"j.bmp", "", "PNG24:", kFmtPNG, png, deflate, 24, 3},
        {"k.mpg", "-compress None", "TIFF:", kFmtTIFF, tiff, "Uncompressed", 24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        ASSERT_EQ(std::system((std::string("convert -size 30x20 gradient:red-blue -depth 8 ") + c.options +
                               " '" + c.prefix + file + "'")
                                  .c_str()),
                  0);
        RokFileInfo info{};
        RokGetFileInfo(file.c_str(), 0, &info, nullptr, 0);
        EXPECT_STREQ(info.formatDesc, c.description);
        // Codes without a name of their own get the default.
        EXPECT_STREQ(info.videoCompressionName, *c.compression ? c.compression : "Uncompressed, full frames");
        EXPECT_EQ(info.width, 30);
        EXPECT_EQ(info.height, 20);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        EXPECT_EQ(info.bytesPerPixel, c.bytes);
        EXPECT_EQ(info.frameCount, 1);
        EXPECT_EQ(info.hasVideo, -1);
        EXPECT_EQ(info.videoDecodable, -1);
        UniInfoRec rec;
        ASSERT_TRUE(UniInfo(file.c_str(), &rec, 0, 0, nullptr));
        EXPECT_EQ(rec.format, c.format);
        EXPECT_EQ(rec.kind, kKindStill);
    }
    RokClearErrors();
}

// Broken and hostile files give an error, never a crash, a hang or a huge allocation.
TEST(TiffPngPeers, HostileFilesFailCleanly) {
    TempDir dir;
    Qimg src{};
    testPicture(&src, 64, 64, 24);
    const std::string png = dir.file("good.png"), tif = dir.file("good.tif");
    ASSERT_FALSE(runMonitored([&] { ImgSave(png.c_str(), &src, K_AUTO, 0, 6); }).isSet());
    ASSERT_FALSE(runMonitored([&] { ImgSave(tif.c_str(), &src, K_AUTO, 0, 1); }).isSet());
    ImgFree(&src);
    const std::vector<uint8_t> goodPng = readBytes(png), goodTif = readBytes(tif);
    auto put32be = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // Offsets of the first directory's entries in our own little-endian file.
    auto tiffEntry = [](std::vector<uint8_t>& b, uint16_t tag) -> uint8_t* {
        const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
        const uint16_t n = uint16_t(b[ifd] | b[ifd + 1] << 8);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* e = &b[ifd + 2 + i * 12];
            if ((e[0] | e[1] << 8) == tag) return e;
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"trunc.png", {goodPng.begin(), goodPng.begin() + long(goodPng.size() / 2)}});
    cases.push_back({"head.png", {goodPng.begin(), goodPng.begin() + 20}});
    std::vector<uint8_t> huge = goodPng;
    put32be(huge, 16, 0x7FFFFFFF);  // width, without fixing the CRC
    cases.push_back({"hugecrc.png", huge});
    std::vector<uint8_t> flipped = goodPng;
    flipped[flipped.size() / 2] ^= 0x55;
    cases.push_back({"flipped.png", flipped});
    cases.push_back({"empty.png", {}});
    cases.push_back({"trunc.tif", {goodTif.begin(), goodTif.begin() + long(goodTif.size() / 2)}});
    std::vector<uint8_t> farStrips = goodTif;
    if (uint8_t* e = tiffEntry(farStrips, 273)) {  // strip offsets: the first far past the end
        const uint32_t at = e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24;
        farStrips[at + 3] = 0x7F;
    }
    cases.push_back({"farstrips.tif", farStrips});
    std::vector<uint8_t> wide = goodTif;
    if (uint8_t* e = tiffEntry(wide, 256)) {
        e[8] = 0xFF;
        e[9] = 0xFF;
        if (e[2] == 4) e[10] = 0x0F;
    }
    cases.push_back({"wide.tif", wide});
    cases.push_back({"text.tif", {'I', 'I', 42, 0, 255, 255, 255, 255}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        writeBytes(file, c.bytes);
        MonStatus st;
        Qimg img = loadOrFail(file, &st);
        EXPECT_TRUE(st.isSet());
        ImgFree(&img);
        RokFileInfo info{};
        RokGetFileInfo(file.c_str(), 0, &info, nullptr, 0);
        RokClearErrors();
    }
    MonClearWarning();
}

namespace {

// The picture Pillow decodes from the file's first page, as red, green, blue (and alpha) bytes.
std::vector<uint8_t> pillowBytes(const std::string& file, bool alpha) {
    return commandBytes(std::string("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                    "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"") +
                        (alpha ? "RGBA" : "RGB") + "\").tobytes())' '" + file + "'");
}

// The picture libtiff's own converter makes of the file's first page, as red, green and blue bytes.
std::vector<uint8_t> tiff2rgbaBytes(const std::string& file) {
    const std::string out = file + ".rgba.tif";
    return commandBytes("tiff2rgba -c none '" + file + "' '" + out + "' && convert '" + out +
                        "[0]' -alpha off -depth 8 rgb:-");
}

// A shell command with each name of `names` replaced by its value, single-quoted; where names begin
// alike, the first listed wins.
std::string fill(const std::string& cmd, const std::vector<std::pair<std::string, std::string>>& names) {
    std::string out;
    for (size_t i = 0; i < cmd.size();) {
        auto hit = std::find_if(names.begin(), names.end(),
                                [&](const auto& n) { return cmd.compare(i, n.first.size(), n.first) == 0; });
        if (hit == names.end()) {
            out += cmd[i++];
            continue;
        }
        out += "'" + hit->second + "'";
        i += hit->first.size();
    }
    return out;
}

// Runs a command made by fill(): empty when it succeeds, else the command, to be shown.
std::string runFilled(const std::string& cmd, const std::vector<std::pair<std::string, std::string>>& names) {
    const std::string line = fill(cmd, names);
    return std::system(line.c_str()) == 0 ? std::string() : line;
}

}  // namespace

// 1-bit palette files, of one page or several, load as pictures of the file's two colours: its first
// page, as ImageMagick and Pillow show it.
TEST(TiffPngPeers, OneBitPaletteFilesLoad) {
    TempDir dir;
    const std::string src = dir.file("src.png"), src2 = dir.file("src2.png");
    ASSERT_EQ(runFilled("convert -seed 3 -size 45x29 plasma: DST", {{"DST", src}}), "");
    ASSERT_EQ(runFilled("convert -size 31x17 gradient:yellow-navy DST", {{"DST", src2}}), "");
    struct Case {
        const char* name;
        const char* make;
        int pages;
    } cases[] = {
        {"one.tif", "convert SRC -colors 2 -type Palette -depth 1 -compress None DST", 1},
        {"msb.tif", "convert SRC -colors 2 -type Palette -depth 1 -compress None -endian MSB DST", 1},
        {"pages.tif", "convert SRC SRC2 -colors 2 -type Palette -depth 1 -compress None DST", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        ASSERT_EQ(runFilled(c.make, {{"SRC2", src2}, {"SRC", src}, {"DST", file}}), "");
        // Every page is a 1-bit palette page.
        ASSERT_EQ(
            std::stoi(run("tiffinfo '" + file + "' 2>/dev/null | grep -c 'Bits/Sample: 1\\|palette color'")),
            2 * c.pages);
        MonStatus st;
        Qimg img = loadOrFail(file, &st);
        if (st.isSet()) {
            ADD_FAILURE() << MonErrorText(st.cls, st.code);
            continue;
        }
        EXPECT_EQ(img.bpp, 8);
        EXPECT_EQ(img.resX, 45);
        const std::vector<uint8_t> ours = asRgb(img, false);
        EXPECT_EQ(maxDiff(ours, commandBytes("convert '" + file + "[0]' -depth 8 rgb:-")), 0) << "convert";
        EXPECT_EQ(maxDiff(ours, pillowBytes(file, false)), 0) << "Pillow";
        ImgFree(&img);
    }
}

// A fax file whose data libtiff finds broken while it still hands back rows is refused as a damaged
// picture, as ImageMagick and libtiff's own reader refuse it.
TEST(TiffPngPeers, DamagedFaxFilesAreRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        uint16_t compression;
        uint32_t rowsPerStrip;
        uint8_t damage[3];  // written over the middle of the middle strip
    } cases[] = {
        {"g4.tif", COMPRESSION_CCITTFAX4, 64, {0x13, 0x57, 0x9B}},
        {"g4strips.tif", COMPRESSION_CCITTFAX4, 8, {0x13, 0x57, 0x9B}},
        {"g3.tif", COMPRESSION_CCITTFAX3, 8, {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        constexpr uint32_t kW = 96, kH = 64;
        uint64_t at = 0, length = 0;
        {
            TIFF* t = TIFFOpen(file.c_str(), "w");
            ASSERT_NE(t, nullptr);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
            if (c.compression == COMPRESSION_CCITTFAX3)
                TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
            // Rings, so that every kind of code is met.
            uint8_t row[kW / 8];
            for (uint32_t y = 0; y < kH; ++y) {
                std::memset(row, 0, sizeof row);
                for (uint32_t x = 0; x < kW; ++x)
                    if ((x * x + 3 * y * y) / 97 % 2) row[x / 8] |= uint8_t(0x80 >> (x % 8));
                ASSERT_EQ(TIFFWriteScanline(t, row, y, 0), 1);
            }
            TIFFClose(t);
            t = TIFFOpen(file.c_str(), "r");
            ASSERT_NE(t, nullptr);
            const uint32_t strip = TIFFNumberOfStrips(t) / 2;
            at = TIFFGetStrileOffset(t, strip);
            length = TIFFGetStrileByteCount(t, strip);
            TIFFClose(t);
        }
        std::vector<uint8_t> bytes = readBytes(file);
        ASSERT_GT(length, 8u);
        ASSERT_LE(at + length, bytes.size());
        std::memcpy(&bytes[at + length / 2], c.damage, sizeof c.damage);
        writeBytes(file, bytes);
        ASSERT_NE(std::system(("convert '" + file + "' rgb:- >/dev/null 2>&1").c_str()), 0) << "convert";
        ASSERT_NE(std::system(("tiffinfo -D '" + file + "' >/dev/null 2>&1").c_str()), 0) << "tiffinfo";
        Qimg* img = RokImgCreate();
        EXPECT_NE(RokSimpleReadFirstImage(file.c_str(), img), 0);
        EXPECT_STREQ(RokGetErrorStr(), "Image data corrupted.");
        RokImgFree(img);
    }
    RokClearErrors();
    MonClearWarning();
}

// Colour spaces, layouts, depths and sample pairs the reader did not take are read: the pixels libtiff's
// own converter gives, close to ImageMagick's and Pillow's; alpha is kept, and a file of several pages
// gives its first.
TEST(TiffPngPeers, OtherSampleKindsLoad) {
    TempDir dir;
    const std::string src = dir.file("src.tif"), srca = dir.file("srca.tif"), srcga = dir.file("srcga.tif"),
                      src2 = dir.file("src2.tif");
    ASSERT_EQ(runFilled("convert -seed 5 -size 37x23 plasma: -alpha off -depth 8 -compress None DST",
                        {{"DST", src}}),
              "");
    // Alpha from half to full: taking libtiff's multiplication out again loses at most one step.
    ASSERT_EQ(
        runFilled("convert SRC '(' -size 23x37 gradient:gray50-white -rotate 90 ')' -compose CopyOpacity "
                  "-composite -depth 8 -compress None DST",
                  {{"SRC", src}, {"DST", srca}}),
        "");
    ASSERT_EQ(runFilled("convert SRC -colorspace Gray DST", {{"SRC", srca}, {"DST", srcga}}), "");
    ASSERT_EQ(runFilled("convert -size 19x11 gradient:yellow-navy -depth 8 DST", {{"DST", src2}}), "");
    struct Case {
        const char* name;
        const char* make;
        int32_t bpp;
        int tolerance;  // ImageMagick and Pillow convert some colour spaces their own way
        bool pillow;    // Pillow reads the kind
        // ImageMagick misreads the kind: its reading of the source file stands in.
        const char* imSource;
    } cases[] = {
        {"cmyk.tif", "convert SRC -colorspace CMYK DST", 24, 1, true, nullptr},
        {"cmyklzw.tif", "convert SRC -colorspace CMYK -compress LZW DST", 24, 1, true, nullptr},
        {"lab16.tif", "convert SRC -colorspace Lab -depth 16 DST", 24, 32, false, nullptr},
        // libtiff shows Lab on a display model of its own.
        {"lab.tif", "convert SRC -colorspace Lab DST", 24, 32, false, nullptr},
        {"ycbcr.tif", "convert SRC -colorspace YCbCr DST", 24, 1, false, nullptr},
        {"planar.tif", "tiffcp -p separate SRC DST", 24, 0, true, nullptr},
        {"planarzip.tif", "tiffcp -p separate -c zip SRC DST", 24, 0, true, nullptr},
        {"planaralpha.tif", "tiffcp -p separate SRCA DST", 32, 1, true, nullptr},
        {"planargreyalpha.tif", "tiffcp -p separate SRCGA DST", 32, 1, false, "SRCGA"},
        {"palettealpha.tif", "convert SRCA -type PaletteAlpha DST", 32, 1, true, nullptr},
        {"grey4.tif", "convert SRC -colorspace Gray -depth 4 DST", 24, 0, true, nullptr},
        {"pages.tif", "convert SRC SRC2 -colorspace CMYK DST", 24, 1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        const std::vector<std::pair<std::string, std::string>> names = {
            {"SRCGA", srcga}, {"SRCA", srca}, {"SRC2", src2}, {"SRC", src}, {"DST", file}};
        ASSERT_EQ(runFilled(c.make, names), "");
        MonStatus st;
        Qimg img = loadOrFail(file, &st);
        if (st.isSet()) {
            ADD_FAILURE() << MonErrorText(st.cls, st.code);
            continue;
        }
        EXPECT_EQ(img.bpp, c.bpp);
        EXPECT_EQ(img.resX, 37);
        const bool alpha = c.bpp == 32;
        const std::vector<uint8_t> ours = asRgb(img, alpha);
        // libtiff's converter multiplies alpha in.
        if (!alpha) {
            EXPECT_EQ(maxDiff(ours, tiff2rgbaBytes(file)), 0) << "tiff2rgba";
        }
        const std::string imFile = c.imSource ? fill(c.imSource, names) : "'" + file + "'";
        EXPECT_LE(maxDiff(ours, commandBytes("convert " + imFile + "[0] -depth 8 " +
                                             (alpha ? "rgba" : "rgb") + ":-")),
                  c.tolerance)
            << "convert";
        if (c.pillow) {
            EXPECT_LE(maxDiff(ours, pillowBytes(file, alpha)), c.tolerance) << "Pillow";
        }
        RokFileInfo info{};
        RokGetFileInfo(file.c_str(), 0, &info, nullptr, 0);
        EXPECT_EQ(info.videoDecodable, -1);
        EXPECT_EQ(info.bitsPerPixel, c.bpp);
        ImgFree(&img);
    }
    RokClearErrors();
}
