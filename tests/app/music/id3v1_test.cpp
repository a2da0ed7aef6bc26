// ID3v1 and ID3v1.1 tags: versions, trimming, code pages and unreadable files.
#include "app/music/id3v1.h"
#include "../store/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Builds 128-byte ID3v1 blocks in memory and checks what TID3v1 reads from them, first directly
// through ReadTagBlock and then from files through LoadFromFile. The builder copies texts to given
// byte offsets and leaves the rest zero, so a test names just the fields it needs. Bytes 125 to
// 127 are written last and win over a text that reaches that far. No length is checked on the way:
// offset plus text must stay within the block.
std::vector<uint8_t> tagBlock(std::initializer_list<std::pair<int, std::string>> fields, uint8_t b125,
                              uint8_t b126, uint8_t genre = 13) {
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data(), "TAG", 3);
    for (auto& [at, text] : fields) std::memcpy(&b[at], text.data(), text.size());
    b[125] = b125;
    b[126] = b126;
    b[127] = genre;
    return b;
}

TID3v1 read(const std::vector<uint8_t>& block) {
    TID3v1 t;
    t.ReadTagBlock(block.data());
    return t;
}

}  // namespace

TEST(Id3v1, VersionAndTrackTable) {
    struct Case {
        const char* what;
        uint8_t b125, b126;
        // Version 2 means ID3v1.1. It needs a zero or space in byte 125 and a track number in byte
        // 126; a zero or space there as well leaves version 1 and track 0.
        int version, track;
        std::string comment;
    } cases[] = {
        {"v1.1 with track 7", 0, 7, 2, 7, std::string(28, 'c')},
        {"both zero", 0, 0, 1, 0, std::string(28, 'c')},
        {"both spaces", ' ', ' ', 1, 0, std::string(28, 'c')},
        {"space then track", ' ', 9, 2, 9, std::string(28, 'c')},
        {"text to the end", 'x', 'y', 1, 0, std::string(28, 'c') + "xy"},
    };
    for (const Case& c : cases) {
        // The 28 letters fill bytes 97 to 124, so bytes 125 and 126 directly continue the comment:
        // "xy" makes it 30 long.
        TID3v1 t = read(tagBlock({{97, std::string(28, 'c')}}, c.b125, c.b126));
        EXPECT_TRUE(t.HasTag) << c.what;
        EXPECT_EQ(t.TagVersion, c.version) << c.what;
        EXPECT_EQ(t.Track, c.track) << c.what;
        EXPECT_EQ(t.Comment, c.comment) << c.what;
        EXPECT_EQ(t.GenreNo, 13) << c.what;
    }
}

TEST(Id3v1, FieldsTrimmedAndDecoded) {
    TID3v1 t = read(tagBlock({{3, "Title  \x01"},
                              {33, "\xB8\xE8\xCA\xD6"},  // GBK
                              {63, std::string("ab\0cd", 5)},
                              {93, "2024"},
                              {97, "Beyonc\xE9"}},  // not GBK: Latin-1
                             0, 0));
    EXPECT_EQ(t.Title, "Title");
    EXPECT_EQ(t.Artist, "歌手");
    // Trimming works at the end of a field, so a zero between letters stays. The explicit length 5
    // is needed because a plain literal would stop at that zero.
    EXPECT_EQ(t.Album, std::string("ab\0cd", 5));
    EXPECT_EQ(t.Year, "2024");
    // The zero byte after E9 cannot complete a GBK pair, so the text is read as Latin-1 and E9
    // becomes C3 A9 in UTF-8.
    EXPECT_EQ(t.Comment, "Beyonc\xC3\xA9");
}

TEST(Id3v1, FilesWithAndWithoutTags) {
    TempDir dir;
    std::vector<uint8_t> audio(500, 0xFF);
    std::vector<uint8_t> tagged = audio;
    auto block = tagBlock({{33, "Tux"}, {97, "remark"}}, 0, 3);
    tagged.insert(tagged.end(), block.begin(), block.end());
    writeBytes(dir.path / "tagged.mp3", tagged);
    writeBytes(dir.path / "plain.mp3", audio);
    // One byte too short to hold a tag block.
    writeBytes(dir.path / "short.mp3", std::vector<uint8_t>(127, 0));

    // One object loads all the files in turn, so the checks after plain.mp3 also prove that the
    // artist, comment and track of tagged.mp3 are cleared.
    TID3v1 t;
    EXPECT_TRUE(t.LoadFromFile((dir.path / "tagged.mp3").string()));
    EXPECT_TRUE(t.HasTag);
    EXPECT_EQ(t.Artist, "Tux");
    EXPECT_EQ(t.Comment, "remark");
    EXPECT_EQ(t.Track, 3);

    EXPECT_TRUE(t.LoadFromFile((dir.path / "plain.mp3").string()));  // read, but no tag
    EXPECT_FALSE(t.HasTag);
    EXPECT_EQ(t.Artist, "");
    EXPECT_EQ(t.Comment, "");
    EXPECT_EQ(t.Track, 0);
    EXPECT_EQ(t.GenreNo, 255);
    EXPECT_EQ(t.TagVersion, 1);

    EXPECT_FALSE(t.LoadFromFile((dir.path / "short.mp3").string()));
    EXPECT_FALSE(t.LoadFromFile((dir.path / "missing.mp3").string()));
    EXPECT_FALSE(t.LoadFromFile(dir.path.string()));  // a folder
    EXPECT_FALSE(t.HasTag);
}
