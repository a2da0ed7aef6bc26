// The TIFF reader: every accepted kind in both byte orders, its messages, and hostile directory chains.
#include "app/picture/picture.h"
#include "app/picture/read_tiff.h"
#include "../store/temp_dir.h"
#include "tiff_builder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Checks the TIFF reader by writing small files to a temporary directory and reading them back by
// path. image() fills a spec with the tags of a picture in one strip, a test changes the tag it is
// about, TiffBuilder makes the bytes, and load() stores them and collects the result, bitmap and
// messages. The TiffBothOrders tests run once for each byte order. rawTiff() makes the files whose
// directories or strips share bytes, which TiffBuilder's layout does not give. Some tests open the
// file again with TFileTiff to look at the directory chain itself.
TiffImageSpec image(uint32_t w, uint32_t h, uint32_t photometric, std::vector<uint32_t> bits,
                    std::vector<uint8_t> data, bool longSizes = false) {
    TiffImageSpec s;
    s.width = w;
    s.height = h;
    (longSizes ? s.longs : s.shorts)[256] = {w};
    (longSizes ? s.longs : s.shorts)[257] = {h};
    // An empty list leaves tag 258 out; Bilevel uses this to check that the depth then comes out
    // as 1.
    if (!bits.empty()) s.shorts[258] = bits;
    s.shorts[259] = {1};
    s.shorts[262] = {photometric};
    // The one strip holds all the rows, so rows per strip equals the height. The strip's offset
    // and size are left to the builder.
    s.longs[278] = {h};
    s.data = std::move(data);
    return s;
}

// Each byte tells its own position modulo 256, so a shifted or wrongly padded row shows in the
// pixels.
std::vector<uint8_t> ramp(size_t n, int step = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * step);
    return v;
}

struct Loaded {
    bool ok = false;
    tiff::TiffBitmap bmp;
    std::vector<std::string> messages;
};

// The file stays in `dir` after the call, so a test can open it again by name; a later load under
// the same name takes its place.
Loaded load(const std::vector<uint8_t>& file, const TempDir& dir, const std::string& name = "t.tif") {
    writeBytes(dir.path / name, file);
    Loaded l;
    l.ok = tiff::LoadTiff((dir.path / name).string(), l.bmp, l.messages);
    return l;
}

std::array<uint8_t, 3> rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {r, g, b};
}

// GetParam() is the byte order, true for big-endian. build() hands it to TiffBuilder and leaves
// the file as t.tif in `dir`.
class TiffBothOrders : public ::testing::TestWithParam<bool> {
  protected:
    TempDir dir;
    Loaded build(const std::vector<TiffImageSpec>& images, int loopTo = -1) {
        return load(TiffBuilder(GetParam()).build(images, loopTo), dir);
    }
};

}  // namespace

TEST_P(TiffBothOrders, Bilevel) {
    for (uint32_t photometric : {0u, 1u}) {
        // Ten pixels take two stored bytes, padded to a stride of 4, so the second row moves from
        // stored byte 2 to pixels[4].
        Loaded l = build({image(10, 2, photometric, {}, {0xA5, 0xC0, 0x0F, 0x00})});
        ASSERT_TRUE(l.ok) << photometric;
        EXPECT_EQ(l.bmp.depth, 1);
        EXPECT_EQ(l.bmp.stride, 4);
        EXPECT_EQ(l.bmp.pixels[0], 0xA5);
        EXPECT_EQ(l.bmp.pixels[4], 0x0F);
        // The bits stay as stored for both photometric values and only the palette differs: 0
        // makes a zero bit white, 1 makes it black.
        EXPECT_EQ(l.bmp.palette[0], photometric ? rgb(0, 0, 0) : rgb(255, 255, 255));
        EXPECT_EQ(l.bmp.palette[1], photometric ? rgb(255, 255, 255) : rgb(0, 0, 0));
    }
}

TEST_P(TiffBothOrders, Greyscale8RowsPaddedTo4) {
    // The last argument stores width and height as LONG in the big-endian run and as SHORT in the
    // other, so both types get read.
    Loaded l = build({image(101, 3, 1, {8}, ramp(303), GetParam())});
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.bmp.width, 101);
    EXPECT_EQ(l.bmp.depth, 8);
    EXPECT_EQ(l.bmp.stride, 104);
    ASSERT_EQ(l.bmp.pixels.size(), 312u);
    EXPECT_EQ(l.bmp.pixels[104], 101);  // second row starts with the 102nd stored byte
    // Last pixel of the third row: stored byte 2 * 101 + 100 = 302, which ramp() wrote as 302 -
    // 256 = 46.
    EXPECT_EQ(l.bmp.pixels[208 + 100], static_cast<uint8_t>(302));
    EXPECT_EQ(l.bmp.palette[200], rgb(200, 200, 200));
}

TEST_P(TiffBothOrders, Greyscale4Ramp) {
    Loaded black = build({image(4, 1, 1, {4}, {0x01, 0x23})});
    ASSERT_TRUE(black.ok);
    EXPECT_EQ(black.bmp.depth, 4);
    EXPECT_EQ(black.bmp.palette[15], rgb(255, 255, 255));
    // Sixteen levels spread over 0 to 255 lie 255 / 15 = 17 apart.
    EXPECT_EQ(black.bmp.palette[1], rgb(17, 17, 17));
    EXPECT_EQ(black.bmp.palette[0], rgb(0, 0, 0));
    EXPECT_EQ(black.bmp.palette[16], rgb(16, 16, 16));  // beyond the ramp: identity
    Loaded white = build({image(4, 1, 0, {4}, {0x01, 0x23})});
    ASSERT_TRUE(white.ok);
    EXPECT_EQ(white.bmp.palette[0], rgb(255, 255, 255));
    // With photometric 0 the ramp runs backwards, so entry 14 is (15 - 14) * 17 = 17.
    EXPECT_EQ(white.bmp.palette[14], rgb(17, 17, 17));
}

TEST_P(TiffBothOrders, PaletteUsesHighBytes) {
    for (uint32_t bits : {4u, 8u}) {
        uint32_t n = 1u << bits;
        TiffImageSpec s =
            image(4, 1, 3, {bits},
                  bits == 8 ? std::vector<uint8_t>{0, 1, 2, 255} : std::vector<uint8_t>{0x01, 0xF0});
        // The map holds all the reds, then all the greens, then all the blues: 48 values for 4
        // bits, 768 for 8.
        std::vector<uint32_t> map(3 * n);
        for (uint32_t i = 0; i < n; ++i) {
            // Entry 1 is 0x01FF and must give 1. Entry 0 is 65535 so that it gives 255, which
            // cannot be mistaken for its index.
            map[i] = i == 0 ? 65535 : i * 256 + 0xFF;  // red: high byte i, low byte ignored
            map[n + i] = 0x1200;
            map[2 * n + i] = 0x3400 + i;
        }
        s.shorts[320] = map;
        Loaded l = build({s});
        ASSERT_TRUE(l.ok) << bits;
        EXPECT_EQ(l.bmp.depth, static_cast<int>(bits));
        EXPECT_EQ(l.bmp.palette[0], rgb(255, 0x12, 0x34));
        EXPECT_EQ(l.bmp.palette[1], rgb(1, 0x12, 0x34));
        EXPECT_EQ(l.bmp.palette[n - 1], rgb(static_cast<uint8_t>(n - 1), 0x12, 0x34));
    }
}

TEST_P(TiffBothOrders, RgbBecomesBgr) {
    // With three samples a pixel, a single bits value of 8 must be read the same as 8, 8, 8.
    for (std::vector<uint32_t> bits : {std::vector<uint32_t>{8, 8, 8}, std::vector<uint32_t>{8}}) {
        TiffImageSpec s = image(2, 2, 2, bits, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true);
        s.shorts[277] = {3};
        Loaded l = build({s});
        ASSERT_TRUE(l.ok) << bits.size();
        EXPECT_EQ(l.bmp.depth, 24);
        // Two pixels of 3 bytes make 6, padded to 8. The second row's first pixel, stored as 7, 8,
        // 9, therefore starts at pixels[8] with the 9.
        EXPECT_EQ(l.bmp.stride, 8);
        EXPECT_EQ(std::vector<uint8_t>(l.bmp.pixels.begin(), l.bmp.pixels.begin() + 6),
                  (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
        EXPECT_EQ(l.bmp.pixels[8], 9);
    }
}

TEST_P(TiffBothOrders, TwoDirectoriesEndWithTheSecond) {
    // The images differ in width and content, so the result shows which directory was kept.
    Loaded l = build({image(4, 1, 1, {8}, {1, 2, 3, 4}), image(2, 1, 1, {8}, {9, 9})});
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.bmp.width, 2);
    EXPECT_EQ(l.bmp.pixels[0], 9);
}

TEST_P(TiffBothOrders, LoopedChainTerminates) {
    // The only directory links to itself and must be counted once.
    Loaded self = build({image(4, 1, 1, {8}, {1, 2, 3, 4})}, 0);
    EXPECT_TRUE(self.ok);
    tiff::TFileTiff f;
    f.SetFileName((dir.path / "t.tif").string());
    EXPECT_EQ(f.DirectoryCount(), 1);
    // Called for the file it leaves behind: t.tif now has a second directory that links back to
    // the first, so both count and the return ends the chain.
    build({image(4, 1, 1, {8}, {1, 2, 3, 4}), image(2, 1, 1, {8}, {9, 9})}, 0);
    tiff::TFileTiff g;
    g.SetFileName((dir.path / "t.tif").string());
    EXPECT_EQ(g.DirectoryCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, TiffBothOrders, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "BigEndian" : "LittleEndian"; });

TEST(Tiff, RefusedFilesAndTheirMessages) {
    TempDir dir;
    // Cases built on this start from a picture of the kind the other tests load, then change what
    // their name says, so the message can be put down to that change.
    auto grey = [] { return image(4, 2, 1, {8}, ramp(8)); };
    struct Case {
        const char* what;
        TiffImageSpec spec;
        const char* message;  // "" for a silent failure
    };
    std::vector<Case> cases;
    {
        TiffImageSpec s = image(2, 1, 2, {8, 8, 8}, ramp(6));
        s.shorts[259] = {5};
        cases.push_back({"lzw", s, "Cant read compressed RGB Full Color Image"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts.erase(262);
        cases.push_back({"no photometric", s, "Error reading tag Photometric interpretation"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts[262] = {5};
        cases.push_back({"photometric 5", s, "Error evaluating Photometric interpretation: 5"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts.erase(256);
        cases.push_back({"no width", s, "Error reading tag Image Width"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts.erase(259);
        cases.push_back({"no compression", s, "Error reading tag Compression"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts[259] = {32773};
        cases.push_back({"packbits grey", s, "Cant read compressed Gray Scale Image"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts[262] = {3};
        cases.push_back({"palette without map", s, "Error reading tag Color Table Offset"});
    }
    {
        TiffImageSpec s = grey();
        s.shorts[258] = {16};
        cases.push_back({"16-bit grey is skipped", s, ""});
    }
    cases.push_back(
        {"rgb 8/8/16", image(2, 1, 2, {8, 8, 16}, ramp(8)), "Error: Bits Per Sample (RGB) not 8"});
    {
        TiffImageSpec s = image(2, 1, 2, {8, 8, 8}, ramp(8));
        // The bits are still 8, 8, 8, so it is the sample count of 4 that gets the picture
        // refused.
        s.shorts[277] = {4};
        cases.push_back({"rgba", s, "Error: Bits Per Sample (RGB) not 8"});
    }
    {
        TiffImageSpec s = grey();
        s.longs[278] = {0};
        cases.push_back({"rows per strip 0", s, "Error: Rows Per Strip is 0"});
    }
    {
        TiffImageSpec s = grey();
        // With one row to a strip, the strip's byte count of 3 is also the length of a row, while
        // four 8-bit pixels need 4.
        s.longs[278] = {1};
        s.data = ramp(3);  // rows of 3 bytes for a width of 4
        cases.push_back({"short rows", s, "Error: image rows shorter than Image Width"});
    }
    {
        TiffImageSpec s = grey();
        // Setting tag 273 here keeps the builder from filling in the real offset.
        s.longs[273] = {0x7FFFFFF0};
        cases.push_back({"strip beyond the end", s, "Error reading image data"});
    }
    {
        TiffImageSpec s = grey();
        // Two offsets stand against the single byte count that the builder fills in; the reader
        // gives up without a message.
        s.longs[273] = {8, 8};
        cases.push_back({"strip counts differ", s, ""});
    }
    {
        TiffImageSpec s = grey();
        // Added to the strip's offset of 8, this count would wrap round to 7 in 32 bits, so the
        // case also catches a bounds check done on such a sum.
        s.longs[279] = {0xFFFFFFFF};
        cases.push_back({"huge strip count", s, "Error reading image data"});
    }
    for (bool big : {false, true})
        for (const Case& c : cases) {
            Loaded l = load(TiffBuilder(big).build({c.spec}), dir);
            EXPECT_FALSE(l.ok) << c.what;
            EXPECT_TRUE(l.bmp.empty()) << c.what;
            if (*c.message) {
                ASSERT_FALSE(l.messages.empty()) << c.what;
                // Only the last message is compared, so the reader may report something else
                // before it.
                EXPECT_EQ(l.messages.back(), c.message) << c.what;
            } else {
                EXPECT_TRUE(l.messages.empty()) << c.what;
            }
        }
}

TEST(Tiff, NotATiffFile) {
    TempDir dir;
    // The first is 7 bytes, one short of the 8-byte header; the second is long enough but starts
    // with no known byte-order mark.
    for (auto bytes : {std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0},
                       std::vector<uint8_t>{'X', 'X', 42, 0, 8, 0, 0, 0, 0}}) {
        Loaded l = load(bytes, dir, "bad.tif");
        EXPECT_FALSE(l.ok);
        ASSERT_EQ(l.messages.size(), 1u);
        EXPECT_EQ(l.messages[0], "<" + (dir.path / "bad.tif").string() + "> is not a valid TIFF file");
    }
}

TEST(Tiff, ALaterFailureKeepsTheEarlierImage) {
    TempDir dir;
    TiffImageSpec lzw = image(2, 1, 1, {8}, {5, 5});
    lzw.shorts[259] = {5};
    // The good image comes first. The result stays true and the bitmap stays the one of width 4,
    // while the refusal of the second is still reported.
    Loaded l = load(TiffBuilder(false).build({image(4, 1, 1, {8}, {7, 7, 7, 7}), lzw}), dir);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.bmp.width, 4);
    EXPECT_EQ(l.messages, std::vector<std::string>{"Cant read compressed Gray Scale Image"});
}

TEST(Tiff, ChainIsCappedAt1024Directories) {
    TempDir dir;
    // 2000 empty directories, each pointing at the next.
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (uint32_t i = 0; i < 2000; ++i) {
        // A directory here is 6 bytes, an entry count of 0 and a 4-byte link, so the first one, at
        // offset 8, links to 14. The file ends at 12008, so three bytes are enough for a link and
        // the fourth is 0.
        uint32_t next = i + 1 < 2000 ? static_cast<uint32_t>(f.size() + 6) : 0;
        f.insert(f.end(), {0, 0, static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                           static_cast<uint8_t>(next >> 16), 0});
    }
    writeBytes(dir.path / "chain.tif", f);
    tiff::TFileTiff t;
    t.SetFileName((dir.path / "chain.tif").string());
    EXPECT_TRUE(t.Valid);
    // Reaching the cap ends the walk but leaves the file valid.
    EXPECT_EQ(t.DirectoryCount(), tiff::TFileTiff::MaxDirectories);
    tiff::TiffBitmap bmp;
    std::vector<std::string> messages;
    // None of the directories has a tag, so there is no image to load.
    EXPECT_FALSE(tiff::LoadTiff((dir.path / "chain.tif").string(), bmp, messages));
}

TEST(Tiff, LoadPictureFallsBackToTheTiffReader) {
    TempDir dir;
    // Two pixels share a byte, the high half first: 0x0F and 0x1E give 0, 15, 1, 14, and times 17
    // that makes the greys 0, 255, 17 and 238.
    writeBytes(dir.path / "g.tif", TiffBuilder(true).build({image(4, 1, 1, {4}, {0x0F, 0x1E})}));
    QImage img;
    std::string why;
    ASSERT_TRUE(pic::LoadPictureImage((dir.path / "g.tif").string(), img, &why)) << why;
    EXPECT_EQ(img.width(), 4);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(2, 0), qRgb(17, 17, 17));
    EXPECT_EQ(img.pixel(3, 0), qRgb(238, 238, 238));

    // image() writes no samples-per-pixel tag (277), so libtiff takes the default of 1, the number
    // its message names.
    TiffImageSpec lzw = image(2, 1, 2, {8, 8, 8}, ramp(6));
    lzw.shorts[259] = {5};
    writeBytes(dir.path / "lzw.tif", TiffBuilder(false).build({lzw}));
    // Compressed files go to libtiff, which refuses this one (RGB with one sample a pixel) with its reason.
    EXPECT_FALSE(pic::LoadPictureImage((dir.path / "lzw.tif").string(), img, &why));
    EXPECT_EQ(why, "Sorry, can not handle RGB image with Color channels=1");
    EXPECT_FALSE(pic::LoadPictureImage((dir.path / "missing.jpg").string(), img, &why));
}

namespace {

// A little-endian file: header, then the given directories (each a list of tag, type, count, value),
// chained in order, after `body` bytes of data starting at offset 8.
std::vector<uint8_t> rawTiff(const std::vector<uint8_t>& body,
                             const std::vector<std::vector<std::array<uint32_t, 4>>>& dirs) {
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put = [&f](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    f.insert(f.end(), body.begin(), body.end());
    if (f.size() % 2) f.push_back(0);
    // Position of the link to patch next: first the header's field at offset 4, then the last four
    // bytes of each directory.
    size_t link = 4;
    for (const auto& d : dirs) {
        const auto at = static_cast<uint32_t>(f.size());
        for (int i = 0; i < 4; ++i) f[link + i] = static_cast<uint8_t>(at >> (8 * i));
        put(static_cast<uint32_t>(d.size()), 2);
        for (const auto& e : d) {
            put(e[0], 2);
            put(e[1], 2);
            put(e[2], 4);
            // The field is written low byte first, so a SHORT lands in its first two bytes as TIFF
            // wants. Values longer than four bytes need an offset worked out by the caller, and
            // several directories may give the same one.
            put(e[3], 4);
        }
        link = f.size();
        put(0, 4);
    }
    return f;
}

}  // namespace

TEST(Tiff, OverlappingStripsCannotClaimMoreThanTheFile) {
    TempDir dir;
    // 1000 strips, all at offset 0 and each claiming the whole file: offsets then counts as LONG arrays.
    const uint32_t strips = 1000, fileSize = 8 + strips * 8 + 2 + 9 * 12 + 4;
    // The offsets fill bytes 8 to 4007 and the counts bytes 4008 to 8007. Each count is the file
    // size of 8122: header 8, arrays 8000, entry count 2, nine entries of 12 and a link of 4.
    std::vector<uint8_t> body;
    for (uint32_t i = 0; i < strips; ++i)
        for (int b = 0; b < 4; ++b) body.push_back(0);
    for (uint32_t i = 0; i < strips; ++i)
        for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(fileSize >> (8 * b)));
    auto picture = [&](uint32_t height, uint32_t rowsPerStrip) {
        return rawTiff(body, {{{256, 3, 1, 1},
                               {257, 3, 1, height},
                               {258, 3, 1, 8},
                               {259, 3, 1, 1},
                               {262, 3, 1, 1},
                               {273, 4, strips, 8},
                               {277, 3, 1, 1},
                               {278, 4, 1, rowsPerStrip},
                               {279, 4, strips, 8 + strips * 4}}});
    };
    // One pixel takes one byte of the strips, whatever they claim.
    std::vector<uint8_t> one = picture(1, 1);
    // The size was worked out before the file was made; if it were off, the strips would no longer
    // claim exactly the whole file.
    ASSERT_EQ(one.size(), fileSize);
    Loaded l = load(one, dir);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.bmp.stride, 4);
    EXPECT_EQ(l.bmp.pixels.size(), 4u);
    // The strip starts at offset 0, so its first pixel is the first byte of the header.
    EXPECT_EQ(l.bmp.pixels[0], 'I');
    // 64 rows of a whole file each are more than the file holds.
    l = load(picture(64, 1), dir);
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.bmp.empty());
    EXPECT_EQ(l.messages, std::vector<std::string>{"Error reading image data"});
}

TEST(Tiff, DirectoriesSharingTheirStripArraysEndTheChain) {
    TempDir dir;
    // 1024 directories all pointing at the same two arrays of 2000 SHORT strips.
    const uint32_t strips = 2000;
    std::vector<uint8_t> body(strips * 4, 0);
    // The chain is no longer than the cap of 1024 directories, so the cap is not what ends it.
    std::vector<std::vector<std::array<uint32_t, 4>>> dirs(1024, {{256, 3, 1, 1},
                                                                  {257, 3, 1, 1},
                                                                  {259, 3, 1, 1},
                                                                  {262, 3, 1, 1},
                                                                  {273, 3, strips, 8},
                                                                  {279, 3, strips, 8 + strips * 2}});
    writeBytes(dir.path / "shared.tif", rawTiff(body, dirs));
    tiff::TFileTiff t;
    t.SetFileName((dir.path / "shared.tif").string());
    EXPECT_TRUE(t.Valid);
    // The arrays are read again only while the directories together claim no more than the file holds.
    EXPECT_TRUE(t.Exhausted);
    const int read = t.DirectoryCount();
    // The file has 8 + 8000 + 1024 * 78 = 87880 bytes, and each directory claims 8000 for its two
    // arrays. Ten claim 80000 and an eleventh would make it 88000, so that one is still counted
    // but left without strips.
    EXPECT_EQ(read, 11);
    EXPECT_EQ(t.Directory(0)->StripCount(), static_cast<int>(strips));
    EXPECT_EQ(t.Directory(read - 1)->StripCount(), 0);
}
