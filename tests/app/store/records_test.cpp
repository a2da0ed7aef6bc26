// Byte layout of the three record files: hand-built fixtures read and written back unchanged.
#include "app/store/pub.h"
#include "platform/codepage.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace pub;

namespace {

// Pins the byte layout of the album, picture and song records: fixtures are written to disk byte
// by byte, loaded through AlbumStore, read through the accessors, and saved again to be compared
// with the original bytes. Texts are stored as a length byte followed by GBK or GB18030 bytes, so
// the later tests cover the conversions, the cut at a field's end and the reload of texts outside
// GBK. The picture and music lists belong to the current album, so openWithAlbum selects one
// before those lists are loaded.
const std::vector<uint8_t> kCeShi = {0xB2, 0xE2, 0xCA, 0xD4};   // "测试" in GBK
const std::vector<uint8_t> kBiaoTi = {0xB1, 0xEA, 0xCC, 0xE2};  // "标题"
const std::vector<uint8_t> kGeShou = {0xB8, 0xE8, 0xCA, 0xD6};  // "歌手"

// Overwrites in place and never grows the record, so rec must already reach at + bytes.size().
void put(std::vector<uint8_t>& rec, size_t at, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), rec.begin() + at);
}

// The length goes into one byte, so the text may have 255 bytes at most; whatever follows it in
// the field is left as it was.
void putText(std::vector<uint8_t>& rec, size_t at, const std::string& ascii) {
    rec[at] = static_cast<uint8_t>(ascii.size());
    std::copy(ascii.begin(), ascii.end(), rec.begin() + at + 1);
}

// A store opened on `dir` with one album "a" current, its folder made by hand.
AlbumStore openWithAlbum(const TempDir& dir) {
    std::filesystem::create_directory(dir.path / "a");
    AlbumStore s;
    s.Open(dir.str());
    TAlbumRec r;
    r.setAlbumName("a");
    s.Albums.push_back(r);
    // The folder and the catalogue are on disk before the album is selected; the tests then put
    // their list files into the folder and load them.
    s.SaveInfo("A");
    s.SelectAlbum(0);
    return s;
}

}  // namespace

TEST(Records, CatalogueWithGbkNameClampedLengthAndPartialTail) {
    TempDir dir;
    // A record is one length byte and 90 text bytes. The filler 0xAA after the 4-byte name would
    // show it if saving cleared the unused part.
    std::vector<uint8_t> rec1(91, 0xAA), rec2(91, 'x');
    rec1[0] = 4;
    put(rec1, 1, kCeShi);
    rec2[0] = 200;  // longer than the field: read as 90
    std::vector<uint8_t> file = rec1;
    file.insert(file.end(), rec2.begin(), rec2.end());
    std::vector<uint8_t> withTail = file;
    withTail.insert(withTail.end(), 40, 0x55);  // not a multiple of 91
    writeBytes(dir.path / "Album", withTail);

    AlbumStore s;
    s.Open(dir.str());
    s.LoadInfo("a");
    ASSERT_EQ(s.AlbumCount(), 2);
    EXPECT_EQ(s.CurAlbum, 0);
    EXPECT_EQ(s.Albums[0].AlbumName(), "测试");
    EXPECT_EQ(s.Albums[1].AlbumName(), std::string(90, 'x'));
    s.SaveInfo("A");
    // The second record is expected back with its length byte still 200, since the limit of 90
    // applies to reading only.
    EXPECT_EQ(readBytes(dir.path / "Album"), file);  // bytes after the texts survive; the partial tail goes
}

TEST(Records, PictureRecordRoundTrip) {
    TempDir dir;
    AlbumStore s = openWithAlbum(dir);
    // Layout by offset: stay time 0, effect 4, title 8, remark 45, file name 301, padding 322. A
    // text field starts with its length byte, so the title's 36 bytes run from 9 to 44.
    std::vector<uint8_t> rec(324, 0);
    put(rec, 0, {5, 0, 0, 0});
    put(rec, 4, {17, 0, 0, 0});
    rec[8] = 4;
    put(rec, 9, kBiaoTi);
    rec[20] = 0x7E;  // a byte after the title
    putText(rec, 45, "beach.jpg");
    putText(rec, 301, "P0.jpg");
    rec[322] = 0x11;
    rec[323] = 0x22;  // padding as found
    std::vector<uint8_t> file = rec;
    // All bits set is -1 as a signed 32-bit number, so the second record tests the sign.
    put(rec, 0, {0xFF, 0xFF, 0xFF, 0xFF});
    file.insert(file.end(), rec.begin(), rec.end());
    writeBytes(dir.path / "a" / "PicInfo", file);

    s.LoadInfo("P");
    ASSERT_EQ(s.PicCount(), 2);
    EXPECT_EQ(s.CurPic, 0);
    const TPicRec& p = s.Pics[0];
    EXPECT_EQ(p.StayTime(), 5);
    EXPECT_EQ(p.Effect(), 17);
    EXPECT_EQ(p.Title(), "标题");
    EXPECT_EQ(p.Remark(), "beach.jpg");
    EXPECT_EQ(p.FileName(), "P0.jpg");
    EXPECT_EQ(s.Pics[1].StayTime(), -1);
    s.SaveInfo("P");
    EXPECT_EQ(readBytes(dir.path / "a" / "PicInfo"), file);
}

TEST(Records, MusicRecordRoundTrip) {
    TempDir dir;
    AlbumStore s = openWithAlbum(dir);
    // Layout by offset: play time 0, file name 4, song name 25, singer 281, remark 312, and one
    // padding byte at 343.
    std::vector<uint8_t> rec(344, 0);
    put(rec, 0, {183, 0, 0, 0});
    putText(rec, 4, "M0.mp3");
    putText(rec, 25, "song.mp3");
    rec[281] = 4;
    put(rec, 282, kGeShou);
    putText(rec, 312, "live");
    rec[343] = 0x33;
    writeBytes(dir.path / "a" / "MusicInfo", rec);

    s.LoadInfo("M");
    ASSERT_EQ(s.MusicCount(), 1);
    const TMusicRec& m = s.Musics[0];
    EXPECT_EQ(m.PlayTime(), 183);
    EXPECT_EQ(m.FileName(), "M0.mp3");
    EXPECT_EQ(m.SongName(), "song.mp3");
    EXPECT_EQ(m.Singer(), "歌手");
    EXPECT_EQ(m.Remark(), "live");
    s.SaveInfo("M");
    EXPECT_EQ(readBytes(dir.path / "a" / "MusicInfo"), rec);
}

TEST(Records, NewRecordsLayFieldsAtTheirOffsets) {
    TPicRec p;
    p.setStayTime(3);
    p.setTitle("标题");
    p.setRemark("r");
    p.setFileName("P7.jpg");
    EXPECT_EQ(p.bytes[0], 3);
    // The length counts stored bytes: the two characters take 4 in GBK, against 6 in UTF-8.
    EXPECT_EQ(p.bytes[8], 4);
    EXPECT_EQ(std::vector<uint8_t>(p.bytes.begin() + 9, p.bytes.begin() + 13), kBiaoTi);
    EXPECT_EQ(p.bytes[45], 1);
    EXPECT_EQ(p.bytes[46], 'r');
    EXPECT_EQ(p.bytes[301], 6);
    EXPECT_EQ(p.bytes[302], 'P');

    TMusicRec m;
    m.setSinger("歌手");
    m.setRemark("c");
    EXPECT_EQ(m.bytes[281], 4);
    EXPECT_EQ(m.bytes[312], 1);
    EXPECT_EQ(m.bytes[313], 'c');
}

// Twenty two-byte characters make 40 bytes, and 18 of them fill the 36 exactly. With an a in
// front, 17 fit in 1 + 34 = 35 bytes; the next would end at 37, so one byte stays free.
TEST(Records, TextsAreCutToTheFieldWithoutSplittingACharacter) {
    struct Case {
        std::string text;
        size_t bytes;
    } cases[] = {
        {std::string(20, 'a'), 20},
        {std::string(40, 'a'), 36},
        {[] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "标";
             return s;
         }(),
         36},
        {[] {
             std::string s = "a";
             for (int i = 0; i < 20; ++i) s += "标";
             return s;
         }(),
         35},
    };
    for (const Case& c : cases) {
        TPicRec p;
        p.setTitle(c.text);
        EXPECT_EQ(p.bytes[8], c.bytes) << c.text;
        std::string back;
        EXPECT_TRUE(codepage::gb18030ToUtf8(p.getTextBytes(8, 36), back)) << c.text;
        EXPECT_EQ(c.text.compare(0, back.size(), back), 0);
    }
}

TEST(Records, ZeroByteFileGivesEmptyListAndNoCurrent) {
    TempDir dir;
    AlbumStore s = openWithAlbum(dir);
    EXPECT_EQ(s.PicCount(), 0);
    EXPECT_EQ(s.CurPic, -1);
    writeBytes(dir.path / "a" / "PicInfo", {});
    s.LoadInfo("P");
    EXPECT_EQ(s.PicCount(), 0);
    EXPECT_EQ(s.CurPic, -1);
}

TEST(Codepage, ConversionsAndCuts) {
    std::string out;
    EXPECT_TRUE(codepage::utf8ToGb18030("测试", out));
    EXPECT_EQ(out, std::string("\xB2\xE2\xCA\xD4"));
    EXPECT_TRUE(codepage::utf8ToGb18030("\xF0\x9F\x98\x80", out));  // an emoji has a four-byte form
    EXPECT_EQ(out, std::string("\x94\x39\xFC\x36"));
    EXPECT_FALSE(codepage::utf8ToGb18030("a\xFF", out));  // not UTF-8
    // One ? replaces the whole emoji, not each of its bytes. The literal is split because the b
    // would otherwise be read as part of the hex escape.
    EXPECT_EQ(codepage::utf8ToGbkLossy("a\xF0\x9F\x98\x80"
                                       "b"),
              "a?b");
    EXPECT_FALSE(codepage::gb18030ToUtf8("\xB2", out));  // a lone lead byte
    EXPECT_TRUE(codepage::gbkToUtf8("\xB2\xE2", out));
    EXPECT_EQ(out, "测");
    EXPECT_EQ(codepage::gb18030ToUtf8Lossy("a\xFF"
                                           "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(codepage::latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
    // Each cut gives the longest run of whole characters within max: with max 4, the four-byte
    // character after the a would end at 5, so just the a remains.
    struct Cut {
        std::string bytes;
        size_t max, expected;
    } cuts[] = {
        {"\xB2\xE2\xCA\xD4", 3, 2},  {"a\xB2\xE2", 2, 1}, {"a\x94\x39\xFC\x38", 4, 1},
        {"a\x94\x39\xFC\x38", 5, 5}, {"\x80\x80", 1, 1},  // GBK's one-byte euro sign
    };
    for (const Cut& c : cuts) EXPECT_EQ(codepage::gb18030PrefixLength(c.bytes, c.max), c.expected) << c.max;
    EXPECT_EQ(codepage::utf8ToGb18030Field("测试", 3), "\xB2\xE2");
    EXPECT_EQ(codepage::utf8ToGb18030Field("a🎉", 4), "a");
}

TEST(Records, TextsBeyondGbkSurviveASaveAndAReload) {
    const std::string texts[] = {"Zoë Ærøskøbing 🎉", "Ünïcödé", "€5 测试", "Ελληνικά русский"};
    for (const std::string& t : texts) {
        TempDir dir;
        // The test makes the folder itself, named with the UTF-8 text, because it fills the
        // catalogue without CreateAlbum.
        std::filesystem::create_directory(dir.path / t);
        AlbumStore s;
        s.Open(dir.str());
        TAlbumRec a;
        a.setAlbumName(t);
        s.Albums.push_back(a);
        s.SaveInfo("A");
        s.LoadInfo("A");
        s.SelectAlbum(0);
        TPicRec p;
        p.setTitle(t);
        s.Pics.push_back(p);
        s.SaveInfo("P");

        AlbumStore again;
        again.Open(dir.str());
        again.LoadInfo("A");
        ASSERT_EQ(again.AlbumCount(), 1);
        EXPECT_EQ(again.Albums[0].AlbumName(), t);
        again.SelectAlbum(0);
        ASSERT_EQ(again.PicCount(), 1);
        EXPECT_EQ(again.Pics[0].Title(), t);
    }
}

TEST(Records, GbkTextsKeepTheirBytes) {
    // Every text GBK could hold is written as before, the euro sign's single byte too.
    struct Case {
        std::string utf8, bytes;
    } cases[] = {{"测试", "\xB2\xE2\xCA\xD4"}, {"Café", "Caf\xA8\xA6"}, {"5€", "5\x80"}, {"ab", "ab"}};
    for (const Case& c : cases) {
        TPicRec p;
        p.setTitle(c.utf8);
        EXPECT_EQ(p.getTextBytes(8, TPicRec::TitleWidth), c.bytes) << c.utf8;
        // The way back is tested from raw bytes, apart from setTitle, so matching errors in the
        // two directions cannot hide each other.
        TPicRec q;
        q.setTextBytes(8, TPicRec::TitleWidth, c.bytes);
        EXPECT_EQ(q.Title(), c.utf8);
    }
}

// A stored dwell time out of range is used at the nearest limit; the record keeps what it holds.
TEST(Records, DwellTimesOutOfRangeAreUsedAtTheNearestLimit) {
    const struct {
        int32_t stored, used;
    } cases[] = {{3, 3},           {1, 1},       {3600, 3600},       {0, 1},
                 {-7, 1},          {3601, 3600}, {2000000000, 3600}, {INT32_MIN, 1},
                 {INT32_MAX, 3600}};
    for (const auto& c : cases) {
        TPicRec rec;
        rec.setStayTime(c.stored);
        // Copied before the call, so that a getter that wrote the limited value back would be
        // noticed: 3601 must be used as 3600 yet stay 3601.
        const auto before = rec.bytes;
        EXPECT_EQ(rec.UsedStayTime(), c.used) << c.stored;
        EXPECT_EQ(rec.StayTime(), c.stored);
        EXPECT_EQ(rec.bytes, before);
    }
}
