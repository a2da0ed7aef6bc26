// Masks of file lists: splitting, matching and the order of the files found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "librok/engine/file_masks.h"

namespace {

namespace fs = std::filesystem;
using namespace rok;

// A private folder whose names cover the awkward cases: upper case, brackets, a semicolon and a
// missing extension.
class MaskDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rok-masks-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        for (const char* n : {"b.mp3", "A.MP3", "c.jpg", "a.jpg", "x[1].mp3", "semi;colon.mp3", "noext"})
            std::ofstream(dir_ / n) << "x";
        // A folder that matches *.mp3, to prove that expansion returns files only.
        fs::create_directory(dir_ / "d.mp3");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const char* n) const { return (dir_ / n).string(); }
    fs::path dir_;
};

TEST(FileSpec, SplitTrimsAndDropsEmptyPieces) {
    EXPECT_EQ(SplitFileSpec("  a.mp3 ; ;b.jpg;  "), (std::vector<std::string>{"a.mp3", "b.jpg"}));
    EXPECT_TRUE(SplitFileSpec("   ").empty());
}

// Matching ignores case and must cover the whole name, so a.mp3x fails *.mp3. *.* also accepts a
// name without a dot, and brackets are ordinary characters, not a set: x[1].mp3 does not match
// x1.mp3.
TEST(FileSpec, MaskMatching) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {{"*.mp3", "SONG.MP3", true}, {"*.*", "noext", true},         {"?.jpg", "a.jpg", true},
                 {"?.jpg", "ab.jpg", false},  {"x[1].mp3", "x[1].mp3", true}, {"x[1].mp3", "x1.mp3", false},
                 {"*.mp3", "a.mp3x", false}};
    for (const Case& c : cases) EXPECT_EQ(MaskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

// Sorting happens within each mask, so both pictures precede A.MP3. The semicolon splits the spec
// only; a file found through a mask may contain one.
TEST_F(MaskDir, EachMaskSortedThenTheNext) {
    const std::vector<std::string> got = ExpandFileSpec(P("*.jpg") + ";" + P("*.mp3"), false);
    const std::vector<std::string> want = {P("a.jpg"), P("c.jpg"),          P("A.MP3"),
                                           P("b.mp3"), P("semi;colon.mp3"), P("x[1].mp3")};
    EXPECT_EQ(got, want);  // the folder d.mp3 is not a file
}

// With the flag set the whole string is one path, neither split nor expanded. *.mp3 therefore
// finds nothing, as no file has that exact name, and a folder is still rejected.
TEST_F(MaskDir, LiteralPathKeepsSpecialCharacters) {
    EXPECT_EQ(ExpandFileSpec(P("semi;colon.mp3"), true), std::vector<std::string>{P("semi;colon.mp3")});
    EXPECT_EQ(ExpandFileSpec(P("x[1].mp3"), true), std::vector<std::string>{P("x[1].mp3")});
    EXPECT_TRUE(ExpandFileSpec(P("*.mp3"), true).empty());
    EXPECT_TRUE(ExpandFileSpec(P("d.mp3"), true).empty());
}

TEST_F(MaskDir, PlainNameWithoutWildcards) {
    EXPECT_EQ(ExpandFileSpec(P("c.jpg"), false), std::vector<std::string>{P("c.jpg")});
    // A plain name is checked for existence as well, so a missing file gives an empty list instead
    // of an entry that fails later.
    EXPECT_TRUE(ExpandFileSpec(P("missing.jpg"), false).empty());
}

}  // namespace
