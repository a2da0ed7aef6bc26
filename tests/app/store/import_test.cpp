// Importing real pictures and MP3s into an album: numbering, records, skipped files and cancelling.
#include "app/store/pub.h"
#include "../music/mp3_fixture.h"
#include "temp_dir.h"

#include <QImage>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace pub;
namespace fs = std::filesystem;

namespace {

// Imports generated pictures and songs into an album in a temporary directory and checks the
// outcome in the store's records and in the files on disk. SetUp leaves one album selected; the
// tests write their sources into a second directory, so that a listing of the album folder shows
// no source files. The small BMP builders further down make pictures that are broken in a chosen
// way, which an image library would not write.
struct ImportFixture : ::testing::Test {
    TempDir dir, sources;
    AlbumStore s;

    // An album must exist before index 0 can be selected, and one must be selected before anything
    // is imported, so the order of these calls matters.
    void SetUp() override {
        s.Open(dir.str());
        s.CreateAlbum("album");
        s.LoadInfo("A");
        s.SelectAlbum(0);
    }
    fs::path album() const { return dir.path / "album"; }
    std::string source(const std::string& name) const { return (sources.path / name).string(); }
};

}  // namespace

TEST_F(ImportFixture, PicturesReuseFreeNumbersAndSkipUnreadableFiles) {
    // Names in use by something that is no copy of ours are skipped; a copy no record names goes.
    fs::create_directory(album() / "P0.jpg");
    // With the directories P0.jpg and P2.jpg in the way, the three good pictures get the numbers
    // 1, 3 and 4.
    fs::create_directory(album() / "P2.jpg");
    writeBytes(album() / "P7.jpg", {1});
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 10));
    ASSERT_TRUE(img.save(QString::fromStdString(source("first.png"))));
    ASSERT_TRUE(img.save(QString::fromStdString(source("second.jpg"))));
    writeBytes(sources.path / "broken.jpg", std::vector<uint8_t>(100, 7));
    // 250 characters in all, which still fit the 255 text bytes of the remark field, so the name
    // is expected back whole.
    std::string longName = std::string(246, 'n') + ".png";
    ASSERT_TRUE(img.save(QString::fromStdString(source(longName))));

    std::vector<std::string> seen;
    ImportResult r =
        s.ImportPictures({source("first.png"), source("broken.jpg"), source("second.jpg"), source(longName)},
                         [&](int i, int n, const std::string& p) {
                             // The callback gets a zero-based index and the total, and is called
                             // for the broken file too; returning true lets the import go on.
                             seen.push_back(std::to_string(i) + "/" + std::to_string(n));
                             return true;
                         });
    EXPECT_EQ(seen, (std::vector<std::string>{"0/4", "1/4", "2/4", "3/4"}));
    EXPECT_EQ(r.imported, 3);
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].path, source("broken.jpg"));
    EXPECT_FALSE(r.skipped[0].reason.empty());
    ASSERT_EQ(s.PicCount(), 3);
    EXPECT_EQ(s.Pics[0].FileName(), "P1.jpg");
    EXPECT_EQ(s.Pics[1].FileName(), "P3.jpg");
    EXPECT_EQ(s.Pics[2].FileName(), "P4.jpg");
    EXPECT_EQ(s.Pics[0].StayTime(), 3);
    EXPECT_EQ(s.Pics[0].Effect(), 0);
    EXPECT_EQ(s.Pics[0].Title(), "");
    EXPECT_EQ(s.Pics[0].Remark(), "first.png");
    EXPECT_EQ(s.Pics[2].Remark(), longName);
    EXPECT_EQ(QImage(QString::fromStdString(s.PicPath(1))).size(), QSize(32, 24));
    // The refused file uses up no number: second.jpg got P3 and the long name P4, so nothing
    // reaches P5.
    EXPECT_FALSE(fs::exists(album() / "P5.jpg"));
    EXPECT_FALSE(fs::exists(album() / "P7.jpg"));
    // The broken source's unfinished copy went with its failure; no temporary name is left.
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(album())) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{".lock", "MusicInfo", "P0.jpg", "P1.jpg", "P2.jpg", "P3.jpg",
                                              "P4.jpg", "PicInfo"}));
    EXPECT_EQ(fs::file_size(album() / "PicInfo"), 3 * TPicRec::Size);
}

namespace {

// Appends the low bytes of x, least significant first, as BMP headers store numbers: x = 8 in 2
// bytes gives 08 00.
void putLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// An 8 × 4 BMP of 8-bit pixels, stored plain (compression 0) or run-length coded (1), with `colours`
// palette entries: 1 red, 2 blue, every other black.
std::vector<uint8_t> bmp8(uint32_t compression, uint32_t colours, const std::vector<uint8_t>& data) {
    // The pixels start after the 14-byte file header, the 40-byte info header and four bytes per
    // palette entry: 66 for 3 colours, 1078 for 256.
    const uint32_t dataAt = 14 + 40 + colours * 4;
    std::vector<uint8_t> b = {'B', 'M'};
    putLe(b, dataAt + uint32_t(data.size()), 4);
    putLe(b, 0, 4);
    putLe(b, dataAt, 4);
    for (uint32_t v : {40u, 8u, 4u}) putLe(b, v, 4);
    putLe(b, 1, 2);
    putLe(b, 8, 2);
    for (uint32_t v : {compression, uint32_t(data.size()), 2835u, 2835u, colours, 0u}) putLe(b, v, 4);
    // Palette entries lie on disk as blue, green, red and a spare byte, so 0x00FF0000 written low
    // byte first is red.
    for (uint32_t i = 0; i < colours; ++i) putLe(b, i == 1 ? 0x00FF0000u : i == 2 ? 0x000000FFu : 0u, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A full palette of 256 entries makes each possible pixel index valid, so only the run-length
// codes can be at fault.
std::vector<uint8_t> rle8Bmp(const std::vector<uint8_t>& codes) {
    return bmp8(1, 256, codes);
}

// Rows of the picture bottom up: the lower two red, the upper two blue.
std::vector<uint8_t> rleRows(int rows) {
    std::vector<uint8_t> codes;
    // The pair 8, n paints a whole row with index n, and 0, 0 ends the line. Six rows therefore
    // run two past the picture's height of 4.
    for (int r = 0; r < rows; ++r) codes.insert(codes.end(), {8, uint8_t(r < 2 ? 1 : 2), 0, 0});
    return codes;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(ImportFixture, PicturesThatCannotBeReadWholeAreRefusedWithTheirReason) {
    // The run-length code that ends the bitmap.
    const std::vector<uint8_t> end = {0, 1};
    const std::string bmpReason = "BMP 图片数据已损坏或不完整，无法正确读取";
    const std::string cutReason = "图片数据不完整：文件在图片结束之前就结束了";
    // Large enough that a cut at two thirds falls in the picture data.
    QImage photo(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, 90));
    ASSERT_TRUE(photo.save(QString::fromStdString(source("whole.jpg")), "JPEG", 90));
    std::vector<uint8_t> jpeg = readBytes(source("whole.jpg"));
    jpeg.resize(jpeg.size() * 2 / 3);
    writeBytes(sources.path / "cut-short.jpg", jpeg);
    ASSERT_TRUE(photo.save(QString::fromStdString(source("whole-rgb.bmp")), "BMP"));
    std::vector<uint8_t> bmp = readBytes(source("whole-rgb.bmp"));
    bmp.resize(bmp.size() * 2 / 3);
    // The jump code 0, 2, 50, 50 moves far outside the 8 x 4 picture before it paints. The BMP
    // under a .jpg name expects the BMP reason, so the content decides and not the extension. The
    // plain BMP has only 3 palette entries but pixels of index 7.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"rows-below.bmp", rle8Bmp(joined(rleRows(6), end)), bmpReason},
        {"jump-out.bmp", rle8Bmp({0, 2, 50, 50, 8, 1, 0, 1}), bmpReason},
        {"rows-below-named.jpg", rle8Bmp(joined(rleRows(6), end)), bmpReason},
        {"index-past-palette.bmp", bmp8(0, 3, std::vector<uint8_t>(32, 7)), bmpReason},
        {"cut-short.bmp", bmp, bmpReason},
        {"cut-short.jpg", jpeg, cutReason},
    };
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(album())) names.insert(e.path().filename().string());
        names.erase(".lock");
        return names;
    };
    const std::set<std::string> empty = {"MusicInfo", "PicInfo"};
    // A temporary an import killed halfway left behind (no running import holds it) goes with the next
    // import, even one that imports nothing.
    writeBytes(album() / ".import-KILLED.jpg", {0xFF, 0xD8});
    writeBytes(sources.path / "noise.jpg", std::vector<uint8_t>(100, 7));
    EXPECT_EQ(s.ImportPictures({source("noise.jpg")}).imported, 0);
    EXPECT_EQ(entries(), empty);

    std::vector<std::string> list;
    for (const Case& c : cases) {
        writeBytes(source(c.name), c.bytes);
        list.push_back(source(c.name));
    }
    // Referee: Pillow refuses these as well. On run-length codes that write outside the picture the
    // referees differ (Pillow reads rows below it, ImageMagick a jump out of it): the library's reader,
    // which refuses both, decides.
    for (const char* name : {"cut-short.jpg", "cut-short.bmp", "jump-out.bmp"})
        EXPECT_NE(std::system(("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                               "Image.open(sys.argv[1]).load()' '" +
                               source(name) + "' 2>/dev/null")
                                  .c_str()),
                  0)
            << name;
    const ImportResult refused = s.ImportPictures(list);
    EXPECT_EQ(refused.imported, 0);
    EXPECT_EQ(s.PicCount(), 0);
    // Keyed by path, so the order of the skipped files does not matter; a file that was not
    // skipped yields an empty reason and fails the comparison.
    std::map<std::string, std::string> reasons;
    for (const SkippedFile& f : refused.skipped) reasons[f.path] = f.reason;
    for (const Case& c : cases) EXPECT_EQ(reasons[source(c.name)], c.reason) << c.name;
    EXPECT_EQ(entries(), empty);
    // The same run-length codes kept within the picture import, bottom rows first, as ImageMagick reads them.
    writeBytes(sources.path / "whole.bmp", rle8Bmp(joined(rleRows(4), end)));
    ASSERT_EQ(std::system(("convert '" + source("whole.bmp") + "' '" + source("referee.png") + "'").c_str()),
              0);
    const ImportResult r = s.ImportPictures({source("whole.bmp")});
    ASSERT_EQ(r.imported, 1);
    const QImage copy(QString::fromStdString(s.PicPath(0)));
    const QImage referee(QString::fromStdString(source("referee.png")));
    ASSERT_EQ(copy.size(), QSize(8, 4));
    // Column 4 of the top and the bottom row, away from the edge between blue and red. The referee
    // must match exactly; the album's copy gets a margin of 40 for lossy coding.
    for (int y : {0, 3}) {
        EXPECT_EQ(referee.pixel(4, y), y == 0 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
        EXPECT_NEAR(qRed(copy.pixel(4, y)), qRed(referee.pixel(4, y)), 40) << y;
        EXPECT_NEAR(qBlue(copy.pixel(4, y)), qBlue(referee.pixel(4, y)), 40) << y;
    }
}

TEST_F(ImportFixture, CancellingKeepsWhatWasImported) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (const char* n : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(img.save(QString::fromStdString(source(n))));
    ImportResult r = s.ImportPictures({source("a.png"), source("b.png"), source("c.png")},
                                      [](int i, int, const std::string&) { return i < 2; });
    // The callback returns false at index 2, before c.png is imported, so a.png and b.png are in.
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.imported, 2);
    // A second store reads the directory afresh, which shows that the two records had reached the
    // disk and not just the first store's memory.
    AlbumStore again;
    again.Open(dir.str());
    again.LoadInfo("A");
    again.SelectAlbum(0);
    EXPECT_EQ(again.PicCount(), 2);
}

TEST_F(ImportFixture, MusicCarriesLengthTagAndSourceName) {
    // The length is kept in whole seconds, cut and not rounded: 183.9 becomes 183, and 1.5 below
    // becomes 1.
    ASSERT_TRUE(makeMp3(source("long.mp3"), 183.9,
                        "-ac 1 -b:a 32k -write_id3v1 1 -metadata artist=Tux -metadata comment=snowy"));
    ASSERT_TRUE(makeMp3(source("plain.mp3"), 1.5));
    // A run of 0x33 contains no 0xFF byte, with which an MPEG audio frame must begin, so there is
    // no frame to find.
    writeBytes(sources.path / "junk.mp3", std::vector<uint8_t>(3000, 0x33));
    // A directory takes the name M0.mp3, so the songs become M1 and M2; the junk between them uses
    // up no number.
    fs::create_directory(album() / "M0.mp3");

    ImportResult r = s.ImportMusic({source("long.mp3"), source("junk.mp3"), source("plain.mp3")});
    EXPECT_EQ(r.imported, 2);
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].path, source("junk.mp3"));
    ASSERT_EQ(s.MusicCount(), 2);
    const TMusicRec& m = s.Musics[0];
    EXPECT_EQ(m.PlayTime(), 183);
    EXPECT_EQ(m.FileName(), "M1.mp3");
    EXPECT_EQ(m.SongName(), "long.mp3");
    EXPECT_EQ(m.Singer(), "Tux");
    EXPECT_EQ(m.Remark(), "snowy");
    EXPECT_EQ(s.Musics[1].PlayTime(), 1);
    EXPECT_EQ(s.Musics[1].FileName(), "M2.mp3");
    EXPECT_EQ(s.Musics[1].Singer(), "");
    EXPECT_EQ(readBytes(album() / "M1.mp3"), readBytes(source("long.mp3")));
    EXPECT_FALSE(fs::exists(album() / "M3.mp3"));
    EXPECT_EQ(fs::file_size(album() / "MusicInfo"), 2 * TMusicRec::Size);

    auto rows = s.MusicRows();
    EXPECT_EQ(rows[0].playTime, "183");
    EXPECT_EQ(rows[0].singer, "Tux");
}
