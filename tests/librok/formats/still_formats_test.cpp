// SGI, Sun raster, PNM and Bayer units: their codings, their files' layouts, hostile files and the Bayer
// exports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "librok/formats/fmt_bay.h"
#include "librok/formats/fmt_ras.h"
#include "librok/formats/fmt_sgi.h"
#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/format_test_support.h"

using namespace rok;
using rok::test::runMonitored;
using rok::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The stream is a temporary, so it is flushed and closed at the end of the statement, and a load
// right after the call sees the whole file.
void writeBytes(const std::string& name, const Bytes& b) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void writeText(const std::string& name, const std::string& s) {
    writeBytes(name, Bytes(s.begin(), s.end()));
}
Bytes readBytes(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Stores the value most significant byte first, the order of both SGI and Sun raster headers. It
// overwrites four existing bytes and never grows the vector, so callers resize first; 1 << 30
// becomes 0x40, 0, 0, 0.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Fills only the low byte of the 16-bit dimension, width, height and channel fields, so each must
// stay within 255. The magic 474 splits into 1 and 218, and the rest of the 512 bytes stays zero.
Bytes sgiHeader(int storage, int bpc, int dim, int x, int y, int z) {
    Bytes b(512);
    b[0] = 474 >> 8;
    b[1] = 474 & 0xFF;
    b[2] = uint8_t(storage);
    b[3] = uint8_t(bpc);
    b[5] = uint8_t(dim);
    b[7] = uint8_t(x);
    b[9] = uint8_t(y);
    b[11] = uint8_t(z);
    return b;
}

// Builds the eight big-endian words of a Sun raster header. The fifth, the data length at byte 16,
// is left at 0, so the files built here that load also show that the reader accepts a zero length.
Bytes rasHeader(uint32_t w, uint32_t h, uint32_t depth, uint32_t type, uint32_t mapType, uint32_t mapLen) {
    Bytes b(32);
    const uint32_t words[8] = {0x59A66A95, w, h, depth, 0, type, mapType, mapLen};
    for (size_t i = 0; i < 8; ++i) put32(b, 4 * i, words[i]);
    return b;
}

// A count byte below 128 repeats the next byte, 128 + n introduces n literal bytes, and 0 ends the
// line. 200 nines therefore split into runs of 126 and 74, while three different bytes become 131
// and the bytes themselves.
TEST(SgiCoding, LinesEncodeAsTheLayoutSays) {
    struct Case {
        Bytes line, packed;
    } cases[] = {
        {Bytes(200, 9), {126, 9, 74, 9, 0}},
        {{1, 2, 3}, {131, 1, 2, 3, 0}},
        {{5, 5, 1, 2}, {2, 5, 130, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        // The buffer starts larger than the coding can need and is then cut to the returned
        // length, so the comparison checks the length as well as the bytes.
        Bytes out(2 * c.line.size() + 2);
        out.resize(SGIEncodeLine(c.line.data(), c.line.size(), out.data()));
        EXPECT_EQ(out, c.packed);
    }
    // Literal packets hold at most 125 bytes.
    Bytes busy(300), out(602);
    // Alternating 0 and 1 leaves no two equal neighbours, so the encoder can't form a run and must
    // split the literals: 125, 125 and 50. The second count byte then sits at index 126, and the
    // total is 300 bytes, three counts and the end mark.
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = uint8_t(i & 1);
    out.resize(SGIEncodeLine(busy.data(), busy.size(), out.data()));
    EXPECT_EQ(out[0], 128 + 125);
    EXPECT_EQ(out[126], 128 + 125);
    EXPECT_EQ(out.size(), 300u + 3 + 1);
}

TEST(RasCoding, RunsAndEscapes) {
    Bytes sevens(300, 7), out(600);
    out.resize(RASEncode(sevens.data(), sevens.size(), out.data()));
    // A run is 128, the count less one, then the value. 255 stands for 256 bytes and 43 for 44,
    // which together make the 300.
    EXPECT_EQ(out, (Bytes{128, 255, 7, 128, 43, 7}));
    Bytes lone{1, 128, 2}, out2(6);
    out2.resize(RASEncode(lone.data(), lone.size(), out2.data()));
    // Since 128 opens a run, a single 128 in the data has to be written as 128, 0. Without that
    // escape the decoder would take the following 2 as a count.
    EXPECT_EQ(out2, (Bytes{1, 128, 0, 2}));
    Bytes back(3);
    RASDecode(out2.data(), out2.size(), back.data(), back.size());
    EXPECT_EQ(back, lone);
}

// GoogleTest builds a new fixture object for each test, so each gets its own folder and names such
// as a.sgi can be used again without clashing.
class StillFiles : public ::testing::Test {
  protected:
    // Returns the monitor's status instead of letting a failure end the test, so the same helper
    // serves files that must load and files that must be refused. The picture passed in is either
    // zeroed or left from an earlier load.
    MonStatus load(const std::string& name, Qimg* img, int format = K_AUTO) {
        return runMonitored([&] { ImgLoad(name.c_str(), img, format, nullptr); });
    }
    TempDir dir_;
};

TEST_F(StillFiles, SgiLayouts) {
    // Dimension 2: one grey channel whatever z says, rows from the bottom.
    Bytes b = sgiHeader(0, 1, 2, 3, 2, 3);
    // Six samples are enough for one channel of 3 × 2 only; if the z of 3 counted, 18 would be
    // needed and the load would fail. The first stored row, 1 2 3, is the bottom one and so comes
    // second in memory.
    b.insert(b.end(), {1, 2, 3, 4, 5, 6});
    writeBytes(dir_.file("a.sgi"), b);
    Qimg img{};
    ASSERT_FALSE(load(dir_.file("a.sgi"), &img).isSet());
    EXPECT_EQ(img.bpp, 8);
    EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + 6), (Bytes{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(img.palette[3 * 200], 200);
    // A 24-bit verbatim save is the header and three planes.
    Qimg pic{};
    ImgAlloc(&pic, 5, 4, 24, __LINE__, "test");
    std::memset(pic.pixPtr, 17, size_t(pic.totalBytes));
    const std::string out = dir_.file("b.sgi");
    ASSERT_FALSE(runMonitored([&] { ImgSave(out.c_str(), &pic, kFmtSGI, 0, 0); }).isSet());
    // The width of 5 is odd on purpose: rows padded to an even length or to four bytes would make
    // the file longer than 512 + 60 bytes.
    EXPECT_EQ(fs::file_size(out), 512u + 3 * 5 * 4);
    // Two channels: grey with alpha.
    Bytes two = sgiHeader(0, 1, 3, 2, 1, 2);
    // Channels are stored as whole planes: both grey samples first, then both alpha samples.
    // Loading interleaves them, so the first pixel takes 10 three times and 200 as its alpha.
    two.insert(two.end(), {10, 20, 200, 100});
    writeBytes(dir_.file("c.sgi"), two);
    ASSERT_FALSE(load(dir_.file("c.sgi"), &img).isSet());
    EXPECT_EQ(img.bpp, 32);
    EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + 8), (Bytes{10, 10, 10, 200, 20, 20, 20, 100}));
    ImgFree(&img);
    ImgFree(&pic);
}

TEST_F(StillFiles, RasLayouts) {
    // Width 3 at 8 bits: rows of four bytes, the fourth dropped; an all-black palette gives no map.
    Bytes b = rasHeader(3, 2, 8, 1, 0, 0);
    b.insert(b.end(), {1, 2, 3, 99, 4, 5, 6, 99});
    writeBytes(dir_.file("a.ras"), b);
    Qimg img{};
    ASSERT_FALSE(load(dir_.file("a.ras"), &img).isSet());
    EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Bytes(img.palette, img.palette + 768), Bytes(768, 0));
    const std::string out = dir_.file("b.ras");
    ASSERT_FALSE(runMonitored([&] { ImgSave(out.c_str(), &img, kFmtRAS, 0, 0); }).isSet());
    const Bytes saved = readBytes(out);
    // Two rows of three pixels, each padded to four bytes, follow the 32-byte header. A written
    // colour map would add 768 bytes.
    EXPECT_EQ(saved.size(), 32u + 8);
    EXPECT_EQ(saved[27], 0);  // map type
    Qimg back{};
    ASSERT_FALSE(load(out, &back).isSet());
    EXPECT_EQ(Bytes(back.palette, back.palette + 768), Bytes(768, 0));
    // Type 3 holds red first; 32-bit pixels start with their pad byte.
    Bytes rgb = rasHeader(1, 1, 32, 3, 0, 0);
    // The file order is pad, red, green, blue and the memory order is blue, green, red, alpha, so
    // the four bytes come out exactly reversed, with the pad byte 7 kept in the alpha place.
    rgb.insert(rgb.end(), {7, 10, 20, 30});
    writeBytes(dir_.file("c.ras"), rgb);
    ASSERT_FALSE(load(dir_.file("c.ras"), &img).isSet());
    EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + 4), (Bytes{30, 20, 10, 7}));
    ImgFree(&img);
    ImgFree(&back);
}

TEST_F(StillFiles, PnmHeadersAndSamples) {
    struct Case {
        // A std::string, because some samples are zero bytes. Those cases pass their length
        // explicitly, 11 and 19, as a plain literal would be cut at the first zero.
        std::string text;
        Bytes pixels;  // the picture's bytes (grey, or blue, green, red)
    } cases[] = {
        {"P5 2 1 15\n\x01\x0f", {16, 240}},
        {std::string("P5 2 1 1\n\x00\x01", 11), {0, 1}},
        {"P2\n2 # a comment\n1\n255\n7 200", {7, 200}},
        {"P2\n2\n1\n255\n7 200", {7, 200}},
        {"P3 1 1 65535 65535 0 257", {1, 0, 255}},
        {std::string("P6 1 1 65535\n\x01\x01\x00\x00\xff\xff", 19), {255, 0, 1}},
    };
    // With a maximum of 15 samples are multiplied by 16, so 15 gives 240 and not 255, while with a
    // maximum of 1 they stay 0 and 1. Samples of a 65535 maximum keep their high byte: 257 gives
    // 1.
    for (const Case& c : cases) {
        writeText(dir_.file("a.pnm"), c.text);
        Qimg img{};
        ASSERT_FALSE(load(dir_.file("a.pnm"), &img).isSet()) << c.text;
        EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + img.totalBytes), c.pixels) << c.text;
        ImgFree(&img);
    }
    // An ASCII save: the header, then one sample per line.
    Qimg pic{};
    ImgAlloc(&pic, 1, 1, 24, __LINE__, "test");
    // Memory holds blue, green, red, so these three different values show that the writer turns
    // the order round: the text lists 100, 20, 3.
    pic.pixPtr[0] = 3, pic.pixPtr[1] = 20, pic.pixPtr[2] = 100;
    const std::string out = dir_.file("b.ppm");
    ASSERT_FALSE(runMonitored([&] { ImgSave(out.c_str(), &pic, kFmtPNM, 0, 0); }).isSet());
    const Bytes saved = readBytes(out);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "P3\n1 1\n255\n100\n20\n3\n");
    ImgFree(&pic);
}

// Hostile and broken files end in the format's error, never in a crash or a huge allocation.
TEST_F(StillFiles, BadFilesGiveTheirErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        // The expected error class and the code within it. Both are compared, since the same code
        // number occurs under both MonClass::Image and MonClass::File.
        int32_t cls, code;
    };
    // One row of one channel needs one start entry at byte 512 and one length entry at 516, so
    // coded data could begin at 520 at the earliest.
    Bytes sgiRle = sgiHeader(1, 1, 3, 4, 1, 1);
    sgiRle.resize(520);
    put32(sgiRle, 512, 1 << 30);  // line start outside the file
    put32(sgiRle, 516, 4);
    Bytes sgiCut = sgiHeader(1, 1, 3, 4, 1, 1);
    sgiCut.resize(524);
    put32(sgiCut, 512, 520);
    put32(sgiCut, 516, 4);
    sgiCut[520] = 0x84;  // a literal of 4 with 3 bytes left in the line
    // Promises 255 × 255 × 3 = 195,075 sample bytes but ends with the header.
    Bytes sgiBig = sgiHeader(0, 1, 3, 255, 255, 3);
    Bytes sgi16 = sgiHeader(0, 2, 3, 1, 1, 1);
    sgi16.resize(520);
    Bytes rasRle = rasHeader(100, 100, 8, 2, 0, 0);
    // Two literal bytes, then a 128 whose count is cut off by the end of the file.
    rasRle.insert(rasRle.end(), {1, 2, 128});
    // The claimed picture takes 30000 × 30000 × 4 = 3.6 billion bytes, more than a signed 32-bit
    // size can hold, while the coded data is a single run of 256 bytes.
    Bytes rasHuge = rasHeader(30000, 30000, 32, 2, 0, 0);
    rasHuge.insert(rasHuge.end(), {128, 255, 1});
    Bytes rasMap = rasHeader(1, 1, 8, 1, 1, 1u << 30);
    Bytes rasDepth = rasHeader(1, 1, 1, 1, 0, 0);
    rasDepth.resize(40);
    const std::string pnmShort = "P6 100 100 255\n\x01\x02";
    // One sample short of three. Text that runs out is an Image error with code 9, whereas missing
    // binary samples, as in the string above, are a File error with code 3.
    const std::string pnmAsciiShort = "P2 3 1 255\n1 2";
    const std::string pnmZero = "P5 1 1 0\n\x01";
    const std::string pnmHead = "P5 1";
    const std::string pnmBig = "P6 30000 30000 255\n";
    Case cases[] = {
        {"magic.sgi", Bytes(600, 1), MonClass::Image, 2},
        {"short.sgi", Bytes{1, 218, 0}, MonClass::File, 3},
        {"start.sgi", sgiRle, MonClass::Image, 3},
        {"cut.sgi", sgiCut, MonClass::Image, 3},
        {"big.sgi", sgiBig, MonClass::File, 3},
        {"wide.sgi", sgi16, MonClass::Image, 1},
        {"magic.ras", Bytes(40, 1), MonClass::Image, 2},
        {"escape.ras", rasRle, MonClass::Image, 3},
        {"huge.ras", rasHuge, MonClass::Image, 3},
        {"map.ras", rasMap, MonClass::File, 3},
        {"depth.ras", rasDepth, MonClass::Image, 1},
        {"short.ppm", Bytes(pnmShort.begin(), pnmShort.end()), MonClass::File, 3},
        {"ascii.pgm", Bytes(pnmAsciiShort.begin(), pnmAsciiShort.end()), MonClass::Image, 9},
        {"zero.pgm", Bytes(pnmZero.begin(), pnmZero.end()), MonClass::Image, 2},
        {"head.pgm", Bytes(pnmHead.begin(), pnmHead.end()), MonClass::Image, 9},
        {"big.ppm", Bytes(pnmBig.begin(), pnmBig.end()), MonClass::File, 3},
        {"bits.pnm", Bytes{'P', '1', ' ', '1', ' ', '1', ' ', '1'}, MonClass::Image, 1},
        {"arb.pnm", Bytes{'P', '7', '\n'}, MonClass::Image, 1},
        {"magic.pnm", Bytes{'Q', '6', '\n'}, MonClass::Image, 2},
        {"small.bay", Bytes(74751, 0), MonClass::Image, 2},
        {"bad.xpm", Bytes{'/', '*', ' ', 'X', 'P', 'M'}, MonClass::Image, 8},
    };
    for (const Case& c : cases) {
        writeBytes(dir_.file(c.name), c.bytes);
        Qimg img{};
        const MonStatus st = load(dir_.file(c.name), &img);
        EXPECT_EQ(st.cls, c.cls) << c.name;
        EXPECT_EQ(st.code, c.code) << c.name;
        // Runs after failed loads too, which is why the picture is zeroed before each one.
        ImgFree(&img);
    }
}

// A Bayer file of a given size with its trailer.
Bytes bayerFile(size_t size, const char* tag, uint8_t colourType, const char* camera, uint8_t speed,
                uint8_t fill) {
    // The trailer is the last 1024 bytes, so with a tag the size must be at least that. A null tag
    // writes no trailer and leaves the fill throughout.
    Bytes b(size, fill);
    if (tag) {
        uint8_t* t = b.data() + size - 1024;
        std::memset(t, 0, 12);
        std::memcpy(t, camera, std::strlen(camera));
        // Goes in after the camera letters, at byte 3, so those may take three bytes at most. A
        // tag of five characters such as "BAY 2" ends just before the colour type at byte 8.
        std::memcpy(t + 3, tag, std::strlen(tag));
        t[8] = colourType;
        t[11] = speed;
    }
    return b;
}

TEST_F(StillFiles, BayerFilesAndTheirInformation) {
    struct Case {
        // The sizes are width × height plus the trailer, as in 512 × 384 + 1024 = 197632; 640 ×
        // 480 has no trailer. The case with 5 extra bytes shows that the size needn't match
        // exactly and that the trailer is found from the end.
        size_t size;
        const char* tag;
        uint8_t colourType;
        const char* camera;
        int32_t width, height, bpp, pattern;
        const char* name;
        double fps;
    } cases[] = {
        {307200, nullptr, 0, "", 640, 480, 24, 2, "(color)", 0},
        {197632, "100K", 1, "EK", 512, 384, 24, 3, "HRC (color)", 250},
        {197632 + 5, "BAY 2", 2, "ML", 512, 384, 8, 4, "HG (monochrome)", 30},
        {1697536, "BAY 2", 1, "HG", 1504, 1128, 24, 1, "HG (color)", 30},
    };
    for (const Case& c : cases) {
        const std::string name = dir_.file("a.bay");
        writeBytes(name, bayerFile(c.size, c.tag, c.colourType, c.camera, 1, 77));
        FFInfoRec rec;
        ASSERT_FALSE(runMonitored([&] { FFInfo(name.c_str(), K_AUTO, &rec, nullptr); }).isSet()) << c.size;
        EXPECT_EQ(rec.format, kFmtBAY);
        EXPECT_EQ(rec.width, c.width);
        EXPECT_EQ(rec.height, c.height);
        EXPECT_EQ(rec.bitsPerPixel, c.bpp);
        // For Bayer files the compression field carries the filter pattern number, with 4 for the
        // monochrome block order.
        EXPECT_EQ(rec.compression, c.pattern);
        EXPECT_EQ(rec.compressionName, c.name);
        EXPECT_EQ(rec.fps, c.fps);
        // A flat raw picture is flat in every component, edges included.
        Qimg img{};
        ASSERT_FALSE(load(name, &img).isSet());
        EXPECT_EQ(img.bpp, c.bpp);
        const size_t bytes = size_t(img.totalBytes);
        EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + bytes), Bytes(bytes, 77)) << c.size;
        ImgFree(&img);
    }
    // An unknown tag gives code 2, like a wrong magic in the other formats. A known tag with an
    // unknown colour type gives code 1, like an unsupported depth.
    writeBytes(dir_.file("b.bay"), bayerFile(197632, "BAY 3", 1, "ML", 1, 0));
    Qimg img{};
    EXPECT_EQ(load(dir_.file("b.bay"), &img).code, 2);
    writeBytes(dir_.file("c.bay"), bayerFile(197632, "BAY 2", 9, "ML", 1, 0));
    EXPECT_EQ(load(dir_.file("c.bay"), &img).code, 1);
}

// Every 2 × 2 filter pattern puts each colour's own samples back where they were taken.
TEST(Bayer, PatternsAndBlockOrder) {
    // A sensor where red sites read 200, green 100 and blue 50 gives those values at every pixel.
    const uint8_t value[3] = {50, 100, 200};  // blue, green, red
    // Indexed by pattern, row parity and column parity; each entry is an index into value. Green,
    // 1, always lies on a diagonal of the block.
    const uint8_t pattern[4][2][2] = {{{0, 1}, {1, 2}}, {{1, 2}, {0, 1}}, {{2, 1}, {1, 0}}, {{1, 0}, {2, 1}}};
    for (int p = 0; p < 4; ++p) {
        // An even and an odd width, with an odd height, make the right edge end on either column
        // of the block, so the border handling is tried in both positions.
        for (int w : {6, 7}) {
            const int h = 5;
            Bytes raw(size_t(w * h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) raw[size_t(y * w + x)] = value[pattern[p][y & 1][x & 1]];
            Bytes px(raw.size() * 3);
            BayDecode(raw.data(), px.data(), w, true, p, h);
            // Each colour is constant over the sensor, so averaging samples of one colour returns
            // it exactly. A single sample taken from a site of another colour would shift the
            // result away from 50, 100, 200.
            for (size_t i = 0; i < raw.size(); ++i)
                ASSERT_EQ(Bytes(px.begin() + 3 * i, px.begin() + 3 * i + 3), Bytes(value, value + 3))
                    << "pattern " << p << " width " << w << " pixel " << i;
        }
    }
    // Block order: each four bytes are the top and bottom pairs of a 2 × 2 block.
    const Bytes blocks{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes grey(8);
    // The first block, 1 2 3 4, puts 1 2 in the top row and 3 4 below it; the second does the same
    // two columns further right.
    BayDecode(blocks.data(), grey.data(), 4, false, 4, 2);
    EXPECT_EQ(grey, (Bytes{1, 2, 5, 6, 3, 4, 7, 8}));
}

TEST(BayerExports, LoadConvertAndTrailer) {
    TempDir dir;
    const std::string name = dir.file("raw.bin");
    Bytes file = bayerFile(197632, "BAY 2", 1, "RO", 2, 33);
    writeBytes(name, file);
    char buf[1024] = {};
    EXPECT_EQ(RokBayerGetHdr(name.c_str(), buf, 12), 12);
    EXPECT_EQ(std::string(buf, 2), "RO");
    // A request beyond the trailer is cut to its 1024 bytes, which is also the size of buf. The
    // 1000-byte file below is too short to have a trailer and gives 0 with an error set.
    EXPECT_EQ(RokBayerGetHdr(name.c_str(), buf, 5000), 1024);
    const std::string other = dir.file("other.bin");
    writeBytes(other, Bytes(1000, 0));
    EXPECT_EQ(RokBayerGetHdr(other.c_str(), buf, 12), 0);
    EXPECT_NE(RokGetError(), 0);

    Qimg* img = RokImgCreate();
    EXPECT_EQ(RokBayerLoad(img, name.c_str(), 100, 50, 2, 1), 0);
    EXPECT_EQ(img->resX, 100);
    EXPECT_EQ(img->bpp, 24);
    // A million pixels need more raw bytes than the 197,632 in the file. The failure is both
    // returned and kept for RokGetError.
    const int32_t tooBig = RokBayerLoad(img, name.c_str(), 1000, 1000, 2, 1);
    EXPECT_NE(tooBig, 0);
    EXPECT_EQ(tooBig, RokGetError());
    EXPECT_EQ(RokBayerLoad(img, name.c_str(), 10, 10, 4, 0), 0);
    EXPECT_EQ(img->bpp, 8);
    const Bytes raw(9 * 3, 90);
    RokBayerToImg(img, raw.data(), 9, 3, 0, 0);
    // RokGetError must be back at 0 here, although the oversized load failed earlier: an old
    // failure doesn't stick after calls that succeed.
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_EQ(img->resX, 9);
    EXPECT_EQ(Bytes(img->pixPtr, img->pixPtr + img->totalBytes), Bytes(9 * 3 * 3, 90));
    // 7 lies outside the patterns 0 to 4, so the conversion is refused; here the outcome is read
    // through RokGetError.
    RokBayerToImg(img, raw.data(), 9, 3, 7, 0);
    EXPECT_NE(RokGetError(), 0);
    RokImgFree(img);
}

// Each of these files is described as its own format, with its coding and depth.
TEST_F(StillFiles, FileInformation) {
    Qimg pic{};
    ImgAlloc(&pic, 8, 6, 32, __LINE__, "test");
    std::memset(pic.pixPtr, 5, size_t(pic.totalBytes));
    struct Case {
        const char* ext;
        // The bits are those stored in the file, not those of the 32-bit source: PNM and XPM have
        // no alpha here and report 24. The option picks the coding, 1 for run-length or binary and
        // 0 for plain or ASCII.
        int32_t format, option, bits;
        const char* compression;
    } cases[] = {
        {"sgi", kFmtSGI, 1, 32, "Run Length Encoding (RLE)"},
        {"sgi", kFmtSGI, 0, 32, "Uncompressed, full frames"},
        {"ras", kFmtRAS, 1, 32, "Run Length Encoding (RLE)"},
        {"ppm", kFmtPNM, 1, 24, "Binary encoded"},
        {"ppm", kFmtPNM, 0, 24, "Ascii encoded"},
        {"xpm", kFmtXPM, 0, 24, "Uncompressed, full frames"},
    };
    for (const Case& c : cases) {
        const std::string name = dir_.file(std::string("a.") + c.ext);
        ASSERT_FALSE(runMonitored([&] { ImgSave(name.c_str(), &pic, c.format, 0, c.option); }).isSet());
        RokFileInfo info{};
        RokGetFileInfo(name.c_str(), 0, &info, nullptr, 0);
        EXPECT_EQ(RokGetFileFmt(name.c_str()), c.format);
        EXPECT_EQ(info.width, 8) << c.ext;
        EXPECT_EQ(info.height, 6) << c.ext;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.ext;
        EXPECT_TRUE(info.videoDecodable) << c.ext;
        EXPECT_EQ(std::string(info.videoCompressionName), c.compression) << c.ext;
        // Looks for the read table's description anywhere within formatDesc, so the text may hold
        // more around it. The entry is dereferenced unchecked, so each format listed above needs
        // one in that table.
        EXPECT_NE(std::string(info.formatDesc).find(FFGetEntry(c.format, FFTable::Read)->description),
                  std::string::npos)
            << info.formatDesc;
    }
    ImgFree(&pic);
}

}  // namespace
