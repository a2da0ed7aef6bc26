// BMP, TGA and PCX: round trips at every depth, the files' layout, other writers' forms, hostile files,
// file information and alpha.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "librok/formats/registry.h"
#include "librok/frame/rok.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace still;

namespace {

// One row of the round-trip table. The extension alone picks the format when saving, while format
// is named when loading. back differs from bpp where the file holds another depth: a 16-bit BMP
// and a 32-bit PCX both come back at 24 bits.
struct Written {
    const char* ext;
    int32_t format;
    int32_t bpp;    // of the picture saved
    int32_t codec;  // TGA: run-length coding
    int32_t back;   // depth read back
};

std::string caseName(const Written& c) {
    return std::string(c.ext) + " " + std::to_string(c.bpp) + " bits, codec " + std::to_string(c.codec);
}

}  // namespace

// Every depth each format stores comes back as it was; 16-bit pictures are stored at 24 bits with their
// colours.
TEST(StillRoundTrip, EveryDepthComesBackExact) {
    TempDir dir;
    const Written cases[] = {
        {"bmp", kFmtBMP, 8, 0, 8},   {"bmp", kFmtBMP, 15, 0, 15}, {"bmp", kFmtBMP, 16, 0, 24},
        {"bmp", kFmtBMP, 24, 0, 24}, {"bmp", kFmtBMP, 32, 0, 32}, {"tga", kFmtTGA, 8, 0, 8},
        {"tga", kFmtTGA, 8, 1, 8},   {"tga", kFmtTGA, 15, 0, 15}, {"tga", kFmtTGA, 15, 1, 15},
        {"tga", kFmtTGA, 24, 0, 24}, {"tga", kFmtTGA, 24, 1, 24}, {"tga", kFmtTGA, 32, 0, 32},
        {"tga", kFmtTGA, 32, 1, 32}, {"pcx", kFmtPCX, 8, 0, 8},   {"pcx", kFmtPCX, 24, 0, 24},
        {"pcx", kFmtPCX, 32, 0, 24},
    };
    for (const Written& c : cases) {
        // The smallest picture, an odd width and a long row. At 24 bits a row of 5 pixels is 15
        // bytes and needs padding in a BMP, and 300 pixels are more than one TGA packet of 128 or
        // one PCX run of 63 can cover.
        for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {300, 7}}) {
            SCOPED_TRACE(caseName(c) + " " + std::to_string(w) + "x" + std::to_string(h));
            Qimg src{}, back{}, expected{};
            Pattern(&src, w, h, c.bpp);
            const std::string file = dir.file(std::string("p.") + c.ext);
            int64_t size = 0;
            ASSERT_FALSE(
                runMonitored([&] { size = ImgSave(file.c_str(), &src, K_AUTO, 0, c.codec); }).isSet());
            // The value ImgSave returns must be the length of the file on disk, headers and
            // padding included.
            EXPECT_EQ(size, int64_t(fs::file_size(file)));
            ASSERT_FALSE(runMonitored([&] { ImgLoad(file.c_str(), &back, c.format, nullptr); }).isSet());
            EXPECT_EQ(back.bpp, c.back);
            ASSERT_EQ(back.resX, w);
            ASSERT_EQ(back.resY, h);
            // Rgb gives the raw 5-6-5 fields of a 16-bit picture, so the source cannot be compared
            // with a 24-bit result directly. It is first brought to the depth read back with
            // ImgConvBpp.
            if (c.back != c.bpp) {
                ImgConvBpp(&src, &expected, c.back);
                EXPECT_EQ(Rgb(back), Rgb(expected));
            } else {
                // With equal depths the whole buffer must match, which at 32 bits includes the
                // fourth byte of each pixel.
                EXPECT_EQ(0, std::memcmp(back.pixPtr, src.pixPtr, size_t(src.totalBytes)));
                // 768 bytes are 256 entries of three, so entries that no pixel uses must survive
                // too.
                if (c.bpp == 8) {
                    EXPECT_EQ(0, std::memcmp(back.palette, src.palette, 768));
                }
            }
            ImgFree(&src);
            ImgFree(&back);
            ImgFree(&expected);
        }
    }
}

// Three 24-bit pixels take 9 bytes and are padded to 12. With 14 bytes of file header and 40 of
// info header the pixels begin at 54, so the two rows end the file at 78. In memory the top row
// comes first, which puts the bottom row at pixPtr + 9 and its padding at file bytes 63 to 65.
TEST(StillLayout, BmpRowsArePaddedToFourBytes) {
    TempDir dir;
    Qimg img{};
    Pattern(&img, 3, 2, 24);
    const std::string file = dir.file("p.bmp");
    ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &img, kFmtBMP, 0, 0); }).isSet());
    const Bytes b = ReadBytes(file);
    ASSERT_EQ(b.size(), 54u + 2 * 12);
    EXPECT_EQ(b[28], 24);
    // The bottom row first, then three zero bytes.
    EXPECT_EQ(0, std::memcmp(b.data() + 54, img.pixPtr + 9, 9));
    EXPECT_EQ(b[63], 0);
    EXPECT_EQ(b[65], 0);
    ImgFree(&img);
}

// One row of 200 equal pixels needs two run packets, since a packet covers at most 128. The count
// byte is 128 plus the length less one: 128 pixels give 255, the other 72 give 199. Each packet is
// that byte and one 3-byte pixel, so the second starts at 18 + 4 = 22.
TEST(StillLayout, TgaRunsAreCutAt128Pixels) {
    TempDir dir;
    Qimg img{};
    ImgAlloc(&img, 200, 1, 24, __LINE__, "test.row");
    std::memset(img.pixPtr, 9, size_t(img.totalBytes));
    const std::string file = dir.file("p.tga");
    ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &img, kFmtTGA, 0, 1); }).isSet());
    const Bytes b = ReadBytes(file);
    ASSERT_EQ(b.size(), 18u + 4 + 4);
    // Type 10 is run-length coded true colour; the uncompressed form would be type 2.
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(b[18], 128 + 127);
    EXPECT_EQ(b[22], 128 + 71);
    ImgFree(&img);
}

// In PCX data a byte with its two top bits set is a run count, so a pixel of 192 or more cannot
// stand alone. The value 200 is therefore written as a run of one, 0xC0 + 1 = 193, followed by
// 200. The one-pixel line is filled up to two bytes, and the palette follows as the marker 12 and
// 768 bytes, giving 128 + 3 + 769.
TEST(StillLayout, PcxHighSingleByteAndOddWidthPlanes) {
    TempDir dir;
    Qimg grey{}, colour{}, back{};
    ImgAlloc(&grey, 1, 1, 8, __LINE__, "test.one");
    grey.pixPtr[0] = 200;
    const std::string file = dir.file("p.pcx");
    ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &grey, kFmtPCX, 0, 0); }).isSet());
    Bytes b = ReadBytes(file);
    ASSERT_EQ(b.size(), 128u + 3 + 769);
    EXPECT_EQ(b[128], 193);
    EXPECT_EQ(b[129], 200);
    EXPECT_EQ(b[130], 0);  // the padding byte of the even line
    EXPECT_EQ(b[131], 12);

    // Five pixels are rounded up to 6 bytes in each of the three planes, so a stored line decodes
    // to 18 bytes. The loader has to take the width from the header and skip each plane's sixth
    // byte, or the colours would shift.
    Pattern(&colour, 5, 2, 24);
    ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &colour, kFmtPCX, 0, 0); }).isSet());
    b = ReadBytes(file);
    EXPECT_EQ(b[65], 3);
    EXPECT_EQ(b[66], 6);  // bytes per plane line
    ASSERT_FALSE(runMonitored([&] { ImgLoad(file.c_str(), &back, kFmtPCX, nullptr); }).isSet());
    EXPECT_EQ(back.resX, 5);
    EXPECT_EQ(Rgb(back), Rgb(colour));
    ImgFree(&grey);
    ImgFree(&colour);
    ImgFree(&back);
}

namespace {

// A BMP with the given bits, compression, info header size and height, colour table and data.
Bytes bmpFile(int32_t w, int32_t h, int bits, uint32_t compression, const Bytes& table, const Bytes& data,
              uint32_t headerSize = 40) {
    Bytes b(14 + headerSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The offset of the pixels counts the table, so whatever is passed as table lies between
    // header and data. That also serves for bit-field masks: three masks after a 40-byte header
    // put the pixels at 14 + 40 + 12 = 66.
    Put32(b, 10, uint32_t(14 + headerSize + table.size()));
    Put32(b, 14, headerSize);
    // The 12-byte OS/2 header holds its sides in 16 bits and has no compression field, so the
    // compression argument has no effect here.
    if (headerSize == 12) {
        Put16(b, 18, uint32_t(w));
        Put16(b, 20, uint32_t(h));
        Put16(b, 22, 1);
        Put16(b, 24, uint32_t(bits));
    } else {
        Put32(b, 18, uint32_t(w));
        // A negative height, which marks top-down rows, is stored as its two's complement: -2
        // becomes 0xFFFFFFFE.
        Put32(b, 22, uint32_t(h));
        Put16(b, 26, 1);
        Put16(b, 28, uint32_t(bits));
        Put32(b, 30, compression);
    }
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), data.begin(), data.end());
    // The file size goes in last, when table and data have been appended.
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

// A file built in memory and the picture it must load as. The bytes of rgb are red, green, blue,
// while the 24-bit pixels and the colour tables in the files are blue first, so the expected
// triples look reversed.
struct Decoded {
    const char* name;
    Bytes file;
    int32_t bpp;
    Bytes rgb;  // top row first
};

// Writes the bytes to a file and loads it without naming a format. A failed ASSERT leaves only
// this helper, so the caller's loop still runs the cases after it; the trace names the one that
// failed. Each case overwrites the same d file.
void expectDecoded(const TempDir& dir, const Decoded& c, const char* ext) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(std::string("d.") + ext);
    WriteBytes(file, c.file);
    Qimg img{};
    const MonStatus st = runMonitored([&] { ImgLoad(file.c_str(), &img, K_AUTO, nullptr); });
    ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code;
    EXPECT_EQ(img.bpp, c.bpp);
    EXPECT_EQ(Rgb(img), c.rgb);
    ImgFree(&img);
}

// Two entries of four bytes, black and white, the fourth byte being unused. The hostile cases rely
// on there being just two: index 2 is already outside.
const Bytes kTwoColours = {0, 0, 0, 0, 255, 255, 255, 0};

}  // namespace

// Forms other writers make: 1 and 4 bits, run-length codes with jumps, top-down rows, OS/2 headers, bit
// fields.
TEST(StillForms, BmpVariantsDecode) {
    TempDir dir;
    // Entry i is the grey i * 16, so an expected value shows its index: 80 is index 5.
    Bytes grey16;
    for (int i = 0; i < 16; ++i)
        grey16.insert(grey16.end(), {uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16), 0});
    const uint8_t W = 255, Z = 0;
    // Pixels that the codes do not reach keep index 0: in RLE8 the one jumped over, in RLE4 the
    // fourth, as the run 3, 0x12 alternates 1, 2, 1 and stops. In the padding case the width is 3,
    // so a run of four loses one pixel and the literal 2, 3, 4, 5 loses its 5. OS/2 table entries
    // have three bytes, so entry 1 is 10, 20, 30 and reads as red 30, green 20, blue 10.
    const Decoded cases[] = {
        // 1 bit, two rows bottom-up: the top row is 1 0 1.
        {"1 bit",
         bmpFile(3, 2, 1, 0, kTwoColours, {0x40, 0, 0, 0, 0xA0, 0, 0, 0}),
         8,
         {W, W, W, Z, Z, Z, W, W, W, Z, Z, Z, W, W, W, Z, Z, Z}},
        {"4 bits", bmpFile(3, 1, 4, 0, grey16, {0x12, 0x30, 0, 0}), 8, {16, 16, 16, 32, 32, 32, 48, 48, 48}},
        // RLE8: bottom row a run of 2 and a literal of 3 odd-padded; end of line; a jump of one over the
        // first pixel of the top row, then a run; end of bitmap.
        {"RLE8",
         bmpFile(5, 2, 8, 1, grey16, {2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 4, 5, 0, 1}),
         8,
         {0,  0,  0,  80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80,  //
          16, 16, 16, 16, 16, 16, 32, 32, 32, 48, 48, 48, 64, 64, 64}},
        {"RLE4",
         bmpFile(4, 1, 4, 2, grey16, {3, 0x12, 0, 1}),
         8,
         {16, 16, 16, 32, 32, 32, 16, 16, 16, 0, 0, 0}},
        // Codes that run into the row padding, as one writer makes them: the padding is dropped.
        {"RLE8 into the padding",
         bmpFile(3, 2, 8, 1, grey16, {4, 1, 0, 0, 0, 4, 2, 3, 4, 5, 0, 1}),
         8,
         {32, 32, 32, 48, 48, 48, 64, 64, 64, 16, 16, 16, 16, 16, 16, 16, 16, 16}},
        {"top-down", bmpFile(1, -2, 24, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 24, {3, 2, 1, 6, 5, 4}},
        {"OS/2", bmpFile(2, 1, 8, 0, {0, 0, 0, 10, 20, 30}, {1, 0, 0, 0}, 12), 8, {30, 20, 10, 0, 0, 0}},
    };
    for (const Decoded& c : cases) expectDecoded(dir, c, "bmp");

    // Bit fields: 5-6-5 stays 16 bits; 32 bits with the alpha mask keep their alpha.
    Bytes masks565(12), fields(16);
    Put32(masks565, 0, 0xF800);
    Put32(masks565, 4, 0x07E0);
    Put32(masks565, 8, 0x001F);
    // The two pixels are the little-endian words 0xF81F and 0x07E0. The first has red and blue
    // full at 31, the second green full at 63, and Rgb returns these fields unscaled.
    Bytes f = bmpFile(2, 1, 16, 3, masks565, {0x1F, 0xF8, 0xE0, 0x07});
    WriteBytes(dir.file("f.bmp"), f);
    Qimg img{}, alpha{};
    ASSERT_FALSE(runMonitored([&] { ImgLoad(dir.file("f.bmp").c_str(), &img, K_AUTO, nullptr); }).isSet());
    EXPECT_EQ(img.bpp, 16);
    EXPECT_EQ(Rgb(img), (Bytes{31, 0, 31, 0, 63, 0}));
    // A fifth-version header with masks in it: alpha in the low byte, red on top.
    Bytes v5 = bmpFile(1, 1, 32, 3, {}, {0x80, 0x11, 0x22, 0x33}, 124);
    // In this 124-byte header the masks are part of the header, in the order red, green, blue,
    // alpha from byte 54. The pixel bytes 80 11 22 33 form 0x33221180, so red is 0x33, green 0x22,
    // blue 0x11 and alpha 0x80.
    Put32(v5, 54, 0xFF000000);
    Put32(v5, 58, 0x00FF0000);
    Put32(v5, 62, 0x0000FF00);
    Put32(v5, 66, 0x000000FF);
    WriteBytes(dir.file("v5.bmp"), v5);
    ASSERT_FALSE(runMonitored([&] { ImgLoad(dir.file("v5.bmp").c_str(), &img, K_AUTO, &alpha); }).isSet());
    EXPECT_EQ(img.bpp, 32);
    EXPECT_EQ(Rgb(img), (Bytes{0x33, 0x22, 0x11}));
    EXPECT_EQ(alpha.pixPtr[0], 0x80);
    // Bit fields without an alpha mask: the fourth byte is not alpha.
    Bytes masks888(12);
    Put32(masks888, 0, 0xFF0000);
    Put32(masks888, 4, 0xFF00);
    Put32(masks888, 8, 0xFF);
    WriteBytes(dir.file("x.bmp"), bmpFile(1, 1, 32, 3, masks888, {1, 2, 3, 0x10}));
    ASSERT_FALSE(runMonitored([&] { ImgLoad(dir.file("x.bmp").c_str(), &img, K_AUTO, &alpha); }).isSet());
    EXPECT_EQ(Rgb(img), (Bytes{3, 2, 1}));
    // The pixel's fourth byte is 0x10, which none of the three masks covers. The alpha picture
    // must come out opaque, neither 0x10 nor the 0x80 of the file loaded before.
    EXPECT_EQ(alpha.pixPtr[0], 255);
    ImgFree(&img);
    ImgFree(&alpha);
}

namespace {

// Builds a TGA of an 18-byte header, colour map and pixel data, with nothing checked, so a caller
// can state a map length or size the bytes do not back. mapFirst is the pixel value that selects
// the first stored entry. In descriptor, 0x20 means rows from the top and 0x10 pixels from the
// right.
Bytes tgaFile(int type, int depth, int descriptor, int w, int h, const Bytes& map, int mapFirst, int mapLen,
              int entryBits, const Bytes& data) {
    Bytes b(18, 0);
    b[1] = map.empty() ? 0 : 1;
    b[2] = uint8_t(type);
    Put16(b, 3, uint32_t(mapFirst));
    Put16(b, 5, uint32_t(mapLen));
    b[7] = uint8_t(entryBits);
    Put16(b, 12, uint32_t(w));
    Put16(b, 14, uint32_t(h));
    b[16] = uint8_t(depth);
    b[17] = uint8_t(descriptor);
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace

TEST(StillForms, TgaOriginsMapsAndPackets) {
    TempDir dir;
    Bytes map16;  // 16 entries of 5-5-5 from index 16: entry i is red i
    for (int i = 0; i < 16; ++i) map16.insert(map16.end(), {uint8_t(0), uint8_t(i << 2)});
    // With the map starting at 16, pixel 17 is entry 1 and pixel 31 entry 15; their 5-bit reds 1
    // and 15 become 8 and 120. In the RLE case 0x82 repeats a pixel three times, filling the
    // bottom row and the left of the top one, and the literal takes the last place. 0x85 asks for
    // six pixels where two fit, and the other four are dropped.
    const Decoded cases[] = {
        {"bottom-up", tgaFile(2, 24, 0, 1, 2, {}, 0, 0, 0, {1, 2, 3, 4, 5, 6}), 24, {6, 5, 4, 3, 2, 1}},
        {"top-down", tgaFile(2, 24, 0x20, 1, 2, {}, 0, 0, 0, {1, 2, 3, 4, 5, 6}), 24, {3, 2, 1, 6, 5, 4}},
        {"map from 16", tgaFile(1, 8, 0x20, 2, 1, map16, 16, 16, 16, {17, 31}), 8, {8, 0, 0, 120, 0, 0}},
        // A run crossing the row, then a literal, bottom-up.
        {"RLE",
         tgaFile(10, 24, 0, 2, 2, {}, 0, 0, 0, {0x82, 1, 2, 3, 0, 4, 5, 6}),
         24,
         {3, 2, 1, 6, 5, 4, 3, 2, 1, 3, 2, 1}},
        {"RLE cut at the end",
         tgaFile(10, 24, 0x20, 2, 1, {}, 0, 0, 0, {0x85, 1, 2, 3}),
         24,
         {3, 2, 1, 3, 2, 1}},
    };
    for (const Decoded& c : cases) expectDecoded(dir, c, "tga");

    Qimg img{};
    // Taken by position: the map case must stay third in the table.
    WriteBytes(dir.file("m.tga"), cases[2].file);
    ASSERT_FALSE(runMonitored([&] { ImgLoad(dir.file("m.tga").c_str(), &img, K_AUTO, nullptr); }).isSet());
    // Byte 2 of a palette entry is red. The 16 stored entries land at 16 to 31 and the rest of the
    // palette must be zero; entry 16 is zero as well because its red is 0, hence i > 16.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(img.palette[3 * i + 2] != 0, i > 16 && i < 32) << "entry " << i;
    ImgFree(&img);
}

// The descriptor's origin bits: rows from the bottom or the top, pixels from the left or the right, in
// plain and run-length files; grey files are 8-bit pictures with the grey ramp.
TEST(StillForms, TgaRightToLeftAndGrey) {
    TempDir dir;
    // Stored pixels 1 to 4 of a 2 × 2 picture, as red, green, blue.
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes p1 = {3, 2, 1}, p2 = {6, 5, 4}, p3 = {9, 8, 7}, p4 = {12, 11, 10};
    // Joins pixels into the expected bytes, left to right from the top row.
    auto rows = [](std::initializer_list<Bytes> pixels) {
        Bytes out;
        for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The same four pixels as one literal packet, and as a run of two then a literal of two.
    const Bytes literal = {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 0x81 is a run of two and 0x01 a literal of two, since the low seven bits hold the count less
    // one.
    const Bytes runThenLiteral = {0x81, 1, 2, 3, 0x01, 7, 8, 9, 10, 11, 12};
    // For bottom right the file's first row is the bottom one, stored from the right: p1, p2 show
    // as p2, p1 below and p3, p4 as p4, p3 above. Packets are unpacked in stored order and only
    // then placed, so the run-length cases turn the same way. A grey file may still carry a map,
    // whose three bytes must be skipped to reach the pixels 7 and 200.
    const Decoded cases[] = {
        {"bottom right", tgaFile(2, 24, 0x10, 2, 2, {}, 0, 0, 0, stored), 24, rows({p4, p3, p2, p1})},
        {"top right", tgaFile(2, 24, 0x30, 2, 2, {}, 0, 0, 0, stored), 24, rows({p2, p1, p4, p3})},
        {"RLE bottom right", tgaFile(10, 24, 0x10, 2, 2, {}, 0, 0, 0, literal), 24, rows({p4, p3, p2, p1})},
        {"RLE top right", tgaFile(10, 24, 0x30, 2, 2, {}, 0, 0, 0, runThenLiteral), 24,
         rows({p1, p1, p4, p3})},
        {"mapped right to left",
         tgaFile(1, 8, 0x30, 3, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 3, 24, {0, 1, 2}), 8,
         rows({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}})},
        {"grey", tgaFile(3, 8, 0x20, 3, 1, {}, 0, 0, 0, {0, 128, 255}), 8,
         rows({{0, 0, 0}, {128, 128, 128}, {255, 255, 255}})},
        {"grey with a map before the pixels", tgaFile(3, 8, 0x20, 2, 1, Bytes{9, 9, 9}, 0, 1, 24, {7, 200}),
         8, rows({{7, 7, 7}, {200, 200, 200}})},
        {"grey RLE bottom right", tgaFile(11, 8, 0x10, 2, 2, {}, 0, 0, 0, {0x81, 7, 0x01, 9, 200}), 8,
         rows({{200, 200, 200}, {9, 9, 9}, {7, 7, 7}, {7, 7, 7}})},
    };
    for (const Decoded& c : cases) expectDecoded(dir, c, "tga");

    Qimg img{};
    // Also by position: the plain grey case is the sixth.
    WriteBytes(dir.file("g.tga"), cases[5].file);
    ASSERT_FALSE(runMonitored([&] { ImgLoad(dir.file("g.tga").c_str(), &img, K_AUTO, nullptr); }).isSet());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Bytes(img.palette + 3 * i, img.palette + 3 * i + 3), Bytes(3, uint8_t(i))) << "entry " << i;
    ImgFree(&img);
}

// Broken and hostile files end with the format's error and a clear text; nothing is allocated for
// pictures the file cannot hold.
TEST(StillHostile, RefusedWithTheirError) {
    TempDir dir;
    // A header for 4 × 2 pixels in three planes of 8 bits. The fields at 8 and 10 hold the last
    // column and row, not the size, so 3 and 1 are written. At 4 bytes per plane line the picture
    // needs 4 * 3 * 2 = 24 decoded bytes.
    Bytes pcx(128, 0);
    pcx[0] = 10;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[65] = 3;
    Put16(pcx, 8, 3);  // 4 × 2
    Put16(pcx, 10, 1);
    Put16(pcx, 66, 4);
    Bytes pcxTruncated = pcx;
    // Two runs of five give 10 of the 24 bytes needed.
    pcxTruncated.insert(pcxTruncated.end(), {0xC5, 1, 0xC5, 2});
    Bytes pcxHuge = pcx;
    // 30000 × 30000 in three planes is 2.7 billion bytes. A two-byte code yields at most 63, so
    // 2000 bytes of data cannot come near it.
    Put16(pcxHuge, 8, 29999);
    Put16(pcxHuge, 10, 29999);
    Put16(pcxHuge, 66, 30000);
    pcxHuge.insert(pcxHuge.end(), 2000, 0xFF);
    // The plane line is cut to 2 bytes while the picture stays 4 pixels wide.
    Bytes pcxNarrowLine = pcxTruncated;
    Put16(pcxNarrowLine, 66, 2);
    Bytes pcxFourPlanes = pcx;
    pcxFourPlanes[65] = 4;

    // In this table 7/2 is a file that is not the format or lacks its header, 7/1 a form that is
    // not supported, 7/3 codes that end early or leave the picture, 7/9 sizes or indices beyond
    // what the file holds, and 5/5 sides outside the allowed range. A huge picture with one TGA
    // packet is thus 7/9, while four pixels whose second packet has no data are 7/3.
    struct Case {
        const char* name;
        const char* ext;
        Bytes file;
        int32_t cls, code;
    } cases[] = {
        {"BMP without magic",
         "bmp",
         {'X', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         7,
         2},
        {"BMP header cut", "bmp", {'B', 'M', 0, 0}, 7, 2},
        {"BMP 2 bits", "bmp", bmpFile(4, 1, 2, 0, kTwoColours, {0, 0, 0, 0}), 7, 1},
        {"BMP JPEG inside", "bmp", bmpFile(4, 1, 24, 4, {}, Bytes(16, 0)), 7, 1},
        {"BMP rows past the end", "bmp", bmpFile(20000, 20000, 24, 0, {}, Bytes(64, 0)), 7, 9},
        {"BMP index past the table", "bmp", bmpFile(2, 1, 8, 0, kTwoColours, {1, 2, 0, 0}), 7, 9},
        {"BMP 8 bits without table", "bmp", bmpFile(2, 1, 8, 0, {}, {0, 0, 0, 0}), 7, 9},
        {"BMP literal past the data", "bmp", bmpFile(8, 1, 8, 1, kTwoColours, {0, 6, 1, 1}), 7, 3},
        {"BMP jump out of the picture", "bmp", bmpFile(4, 2, 8, 1, kTwoColours, {0, 2, 1, 3, 1, 1}), 7, 3},
        {"BMP run below the last row", "bmp", bmpFile(2, 1, 8, 1, kTwoColours, {0, 0, 2, 1}), 7, 3},
        {"BMP zero width", "bmp", bmpFile(0, 4, 24, 0, {}, Bytes(16, 0)), 5, 5},
        {"BMP sides past any picture", "bmp", bmpFile(0x7FFFFFFF, -0x7FFFFFFF, 32, 0, {}, Bytes(16, 0)), 5,
         5},
        {"TGA sides past any picture", "tga", tgaFile(2, 24, 0, 60000, 2, {}, 0, 0, 0, Bytes(16, 0)), 5, 5},
        {"TGA type 32", "tga", tgaFile(32, 8, 0, 2, 2, {}, 0, 0, 0, Bytes(4, 0)), 7, 2},
        {"TGA grey of 16 bits", "tga", tgaFile(3, 16, 0, 2, 2, {}, 0, 0, 0, Bytes(8, 0)), 7, 1},
        {"TGA header cut", "tga", Bytes(17, 0), 7, 2},
        {"TGA 64 bits", "tga", tgaFile(2, 64, 0, 1, 1, {}, 0, 0, 0, Bytes(8, 0)), 7, 1},
        {"TGA map past the end", "tga", tgaFile(1, 8, 0, 1, 1, Bytes(6, 0), 0, 256, 24, {}), 7, 9},
        {"TGA pixels past the end", "tga", tgaFile(2, 24, 0, 2000, 2000, {}, 0, 0, 0, Bytes(100, 0)), 7, 9},
        {"TGA packets past the end", "tga", tgaFile(10, 24, 0, 30000, 30000, {}, 0, 0, 0, {0xFF, 1, 2, 3}), 7,
         9},
        {"TGA packets end early", "tga", tgaFile(10, 8, 0, 4, 1, {}, 0, 0, 0, {0x81, 1, 0x05}), 7, 3},
        {"TGA index outside the map", "tga", tgaFile(1, 8, 0, 2, 1, Bytes(6, 0), 3, 2, 24, {3, 9}), 7, 9},
        {"PCX wrong maker", "pcx", Bytes(200, 0), 7, 2},
        {"PCX four planes", "pcx", pcxFourPlanes, 7, 1},
        {"PCX data ends early", "pcx", pcxTruncated, 7, 3},
        {"PCX picture past the file", "pcx", pcxHuge, 7, 9},
        {"PCX line narrower than the picture", "pcx", pcxNarrowLine, 7, 9},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file(std::string("h.") + c.ext);
        WriteBytes(file, c.file);
        Qimg img{};
        const MonStatus st = runMonitored([&] { ImgLoad(file.c_str(), &img, K_AUTO, nullptr); });
        EXPECT_EQ(st.cls, c.cls) << c.name;
        EXPECT_EQ(st.code, c.code) << c.name;
        EXPECT_FALSE(MonErrorText(st.cls, st.code).empty()) << c.name;
        // A refused load must leave no pixels behind, even when it fails partway through decoding,
        // and no file open.
        EXPECT_EQ(img.pixPtr, nullptr) << c.name;
        EXPECT_EQ(FOpenCount(), 0) << c.name;
        ImgFree(&img);
    }
}

TEST(StillDispatch, BayerIsNotWritten) {
    Qimg img{};
    Pattern(&img, 2, 2, 24);
    EXPECT_EQ(runMonitored([&] { ImgSave("/nonexistent/x.bay", &img, kFmtBAY, 0, 0); }).code, 2);
    ImgFree(&img);
}

// Each file is described as its own format, with its depth and compression.
TEST(StillInfo, FilesDescribeThemselves) {
    TempDir dir;
    // codec matters only to TGA here: PCX is saved with 0 and still reports run-length coding. A
    // 15-bit picture must be reported as 15 bits, not as the 16 its pixels occupy.
    struct Case {
        const char* name;
        int32_t bpp, codec;
        const char* desc;
        const char* compression;
        int32_t bits;
    } cases[] = {
        {"a.bmp", 8, 0, "BMP/DIB, Windows Device Independent Bitmap", "Uncompressed, full frames", 8},
        {"b.bmp", 24, 0, "BMP/DIB, Windows Device Independent Bitmap", "Uncompressed, full frames", 24},
        {"a.tga", 15, 1, "TGA, Truevision Targa", "Run Length Encoding (RLE)", 15},
        {"b.tga", 32, 0, "TGA, Truevision Targa", "Uncompressed, full frames", 32},
        {"a.pcx", 8, 0, "PCX, Zsoft Paintbrush", "Run Length Encoding (RLE)", 8},
        {"b.pcx", 24, 0, "PCX, Zsoft Paintbrush", "Run Length Encoding (RLE)", 24},
    };
    for (const Case& c : cases) {
        Qimg img{};
        Pattern(&img, 7, 5, c.bpp);
        const std::string file = dir.file(c.name);
        ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &img, K_AUTO, 0, c.codec); }).isSet());
        RokFileInfo info{};
        RokGetFileInfo(file.c_str(), 0, &info, nullptr, 0);
        EXPECT_STREQ(info.formatDesc, c.desc) << c.name;
        EXPECT_STREQ(info.videoCompressionName, c.compression) << c.name;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(info.width, 7) << c.name;
        EXPECT_EQ(info.height, 5) << c.name;
        EXPECT_EQ(info.frameCount, 1) << c.name;
        EXPECT_EQ(info.videoDecodable, -1) << c.name;
        // The format found for the file must be the one its name gives in the table of readable
        // formats.
        EXPECT_EQ(RokGetFileFmt(file.c_str()), FFGetFormatFromName(c.name, FFTable::Read)) << c.name;
        ImgFree(&img);
    }
}

// The fourth byte of 32-bit TGA and BMP pixels reaches the reader's alpha.
TEST(StillAlpha, ThirtyTwoBitFilesCarryAlpha) {
    TempDir dir;
    for (const char* name : {"a.tga", "a.bmp"}) {
        Qimg img{};
        Pattern(&img, 4, 3, 32);
        // The values run from 0 to 220 and are all different, so a swapped pixel or a flipped row
        // would show.
        for (int i = 0; i < 12; ++i) img.pixPtr[4 * i + 3] = uint8_t(i * 20);
        const std::string file = dir.file(name);
        ASSERT_FALSE(runMonitored([&] { ImgSave(file.c_str(), &img, K_AUTO, 0, 1); }).isSet());
        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << name;
        Qimg* alpha = RokImgCreate();
        EXPECT_EQ(RokReadAlpha(r, 0, alpha), 0) << name;
        ASSERT_EQ(alpha->resX, 4);
        // The alpha picture has one byte per pixel in the order of the source, top row first. BMP
        // rows are stored from the bottom, so its alpha has to be turned along with the colours.
        for (int i = 0; i < 12; ++i) EXPECT_EQ(alpha->pixPtr[i], i * 20) << name << " pixel " << i;
        // alpha came from RokImgCreate and goes back through RokImgFree, while img is a local
        // whose contents ImgFree releases.
        RokImgFree(alpha);
        RokReadClose(r);
        ImgFree(&img);
    }
}
