// Album store operations: moving, browsing, deleting, numbering, album names, creation and deletion.
#include "app/store/helpers.h"
#include "app/store/lock.h"
#include "app/store/pub.h"
#include "temp_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace pub;
namespace fs = std::filesystem;

namespace {

// Runs AlbumStore against a real temporary folder and compares its in-memory records with the
// files it leaves behind. The fixture opens the store there, creates one album, reads the
// catalogue back and selects the album, so a fixture test begins with an empty, selected album.
// Such a test usually adds pictures as a record plus a file, calls a store operation, then checks
// the titles, CurPic, the files or the inode of PicInfo. A second AlbumStore on the same folder
// plays another reader or writer, and goes through Open, LoadInfo("A") and SelectAlbum before its
// picture records are used. The plain tests make their own TempDir for names, numbering, and
// creating and deleting folders.
struct StoreFixture : ::testing::Test {
    // Declared before the store, so it is destroyed after it: the folder outlives the AlbumStore
    // working in it.
    TempDir dir;
    AlbumStore s;

    void SetUp() override {
        s.Open(dir.str());
        s.CreateAlbum("a");
        s.LoadInfo("A");
        s.SelectAlbum(0);
    }

    fs::path album() const { return dir.path / "a"; }

    // Pictures P0.jpg.. with titles "t0".., their files present.
    void addPictures(int n) {
        for (int i = 0; i < n; ++i) {
            TPicRec p;
            p.setTitle("t" + std::to_string(i));
            p.setFileName("P" + std::to_string(i) + ".jpg");
            s.Pics.push_back(p);
            writeBytes(album() / ("P" + std::to_string(i) + ".jpg"), {1});
        }
        // -1 stands for no selection, which is the state of an empty album.
        s.CurPic = n ? 0 : -1;
        // Changes start from the records on disk, so the pictures must be in PicInfo before a test
        // moves or deletes one.
        s.SaveInfo("P");
    }

    // Joined without a separator, so one comparison such as "t1t0t2" checks both the order and the
    // number of records.
    std::string titles() const {
        std::string t;
        for (const auto& p : s.Pics) t += p.Title();
        return t;
    }

    // A save puts a new file in place of PicInfo, which gives it another inode; an equal inode
    // before and after therefore shows that nothing was saved. If stat fails, the zeroed struct
    // makes this return 0.
    ino_t picInfoInode() const {
        struct stat st {};
        stat((album() / "PicInfo").c_str(), &st);
        return st.st_ino;
    }
};

}  // namespace

TEST_F(StoreFixture, MovesKeepBoundsAndSaveOnlyWhenSomethingMoved) {
    addPictures(3);
    ino_t before = picInfoInode();
    EXPECT_EQ(s.MovePic(0, true), -1);   // first up
    EXPECT_EQ(s.MovePic(2, false), -1);  // last down
    EXPECT_EQ(picInfoInode(), before);   // nothing written
    EXPECT_EQ(titles(), "t0t1t2");

    EXPECT_EQ(s.MovePic(-1, false), 1);  // no selection: down swaps the first two
    EXPECT_EQ(titles(), "t1t0t2");
    EXPECT_EQ(s.CurPic, 1);
    // Row 2 moves up past t0: t1 t0 t2 becomes t1 t2 t0, and the result is the row where the moved
    // picture now stands.
    EXPECT_EQ(s.MovePic(2, true), 1);
    EXPECT_EQ(titles(), "t1t2t0");

    // A fresh store has only the files to go by, so this shows that the new order reached the disk
    // and not just the memory of s.
    AlbumStore reread;
    reread.Open(dir.str());
    reread.LoadInfo("A");
    reread.SelectAlbum(0);
    ASSERT_EQ(reread.PicCount(), 3);
    EXPECT_EQ(reread.Pics[2].Title(), "t0");
}

TEST_F(StoreFixture, MovingWithFewerThanTwoRecordsDoesNothing) {
    addPictures(1);
    EXPECT_EQ(s.MovePic(0, false), -1);
    // With no selection a move down swaps the first two records, so it needs two of them just as a
    // move from row 0 does.
    EXPECT_EQ(s.MovePic(-1, false), -1);
}

// No selection (-1) counts as row 0 here: with three rows the next one is 1, not 0, and there is
// no previous one. A result of -1 means that there is no row to go to, which covers an empty list
// and a list of one.
TEST(Browse, NeighbourRowBounds) {
    struct Case {
        int count, selected;
        bool previous;
        int expected;
    } cases[] = {
        {1, 0, false, -1}, {0, -1, false, -1}, {3, 0, true, -1},  {3, 1, true, 0},   {3, 2, true, 1},
        {3, 2, false, -1}, {3, 1, false, 2},   {3, -1, false, 1}, {3, -1, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeighbourRow(c.count, c.selected, c.previous), c.expected)
            << c.count << " " << c.selected << " " << c.previous;
}

TEST_F(StoreFixture, BrowsingChangesOnlyTheCurrentIndex) {
    addPictures(3);
    ino_t before = picInfoInode();
    EXPECT_EQ(s.BrowsePic(-1, false), 1);
    EXPECT_EQ(s.CurPic, 1);
    EXPECT_EQ(s.BrowsePic(0, true), -1);
    // A refused step leaves the selection where it was; the -1 is only the return value and must
    // not end up in CurPic.
    EXPECT_EQ(s.CurPic, 1);
    EXPECT_EQ(picInfoInode(), before);
    EXPECT_EQ(s.PicPath(1), album().string() + "/P1.jpg");
}

TEST_F(StoreFixture, DeletingTheLastOfThreeMakesTheNewLastCurrent) {
    addPictures(3);
    // DeletePic returns the row that is current afterwards. Row 2 no longer exists once two
    // records are left, so the selection falls back to row 1.
    EXPECT_EQ(s.DeletePic(2), 1);
    EXPECT_EQ(s.CurPic, 1);
    EXPECT_FALSE(fs::exists(album() / "P2.jpg"));
    EXPECT_TRUE(fs::exists(album() / "P1.jpg"));
    // PicInfo is nothing but fixed-size records, so its length divided by TPicRec::Size is the
    // number of pictures.
    EXPECT_EQ(fs::file_size(album() / "PicInfo"), 2 * TPicRec::Size);
    // Here a record follows the deleted one: t1 moves up into row 0, and the index stays 0.
    EXPECT_EQ(s.DeletePic(0), 0);
    EXPECT_EQ(titles(), "t1");
}

TEST_F(StoreFixture, DeletingTheOnlyPictureEmptiesTheFile) {
    addPictures(1);
    fs::remove(album() / "P0.jpg");  // a file already gone is no error
    EXPECT_EQ(s.DeletePic(0), -1);
    EXPECT_EQ(s.CurPic, -1);
    EXPECT_EQ(s.PicCount(), 0);
    // An album without pictures keeps a PicInfo of length zero, unlike the catalogue, which is
    // removed along with the last album.
    EXPECT_EQ(fs::file_size(album() / "PicInfo"), 0u);
    EXPECT_EQ(s.DeletePic(-1), -1);  // nothing selected
}

TEST_F(StoreFixture, DeleteAllNeedsConfirmation) {
    addPictures(2);
    EXPECT_EQ(s.DeleteAllPicsQuestion(), "本相册共有2张图片，确定全部都删除吗？");
    // The answer to the question is passed in as the argument; false must leave the records as
    // they were.
    EXPECT_FALSE(s.DeleteAllPics(false));
    EXPECT_EQ(s.PicCount(), 2);
    EXPECT_TRUE(s.DeleteAllPics(true));
    EXPECT_EQ(s.PicCount(), 0);
    EXPECT_EQ(s.CurPic, -1);
    EXPECT_FALSE(fs::exists(album() / "P0.jpg"));
    EXPECT_EQ(fs::file_size(album() / "PicInfo"), 0u);
    EXPECT_EQ(s.DeleteAllMusicQuestion(), "本相册共有0首音乐，确定全部都删除吗？");
}

TEST_F(StoreFixture, RecordFileNamesOutsideTheAlbumAreNeverTouched) {
    writeBytes(dir.path / "victim", {1});
    TPicRec evil;
    evil.setFileName("../victim");
    // The records go into Pics directly, which lets the test store a file name that leads out of
    // the album folder.
    s.Pics.push_back(evil);
    TPicRec shared;
    shared.setFileName("P0.jpg");
    s.Pics.push_back(shared);
    // Two records naming one file: the file may go only when the last of them is deleted.
    s.Pics.push_back(shared);
    s.SaveInfo("P");
    writeBytes(album() / "P0.jpg", {1});
    // An empty path is the answer for a name the store refuses, so a caller has to be ready for
    // it.
    EXPECT_EQ(s.PicPath(0), "");
    // The record itself is still removed although its file is left alone, so the next call on row
    // 0 meets the first P0.jpg record.
    s.DeletePic(0);
    EXPECT_TRUE(fs::exists(dir.path / "victim"));
    s.DeletePic(0);  // another record still names P0.jpg
    EXPECT_TRUE(fs::exists(album() / "P0.jpg"));
    s.DeletePic(0);
    EXPECT_FALSE(fs::exists(album() / "P0.jpg"));
}

// A name counts only if it is exactly the prefix, decimal digits, a dot and the extension, with
// case respected; -1 stands for anything else. The last case has fourteen digits, which would fit
// an int64_t, so the accepted numbers end well below the range of the type.
TEST(RecordFileNumber, AcceptsOnlyTheStoresOwnNames) {
    struct Case {
        const char* name;
        int64_t number;
    } cases[] = {{"P0.jpg", 0},
                 {"P12.jpg", 12},
                 {"P.jpg", -1},
                 {"P1.jpg.exe", -1},
                 {"../P1.jpg", -1},
                 {"P-1.jpg", -1},
                 {"p1.jpg", -1},
                 {"M1.mp3", -1},
                 {"P1.JPG", -1},
                 {"", -1},
                 {"P1 .jpg", -1},
                 {"P1/../x.jpg", -1},
                 {"P99999999999999.jpg", -1}};
    for (const Case& c : cases) EXPECT_EQ(RecordFileNumber(c.name, "P", "jpg"), c.number) << c.name;
    EXPECT_EQ(RecordFileNumber("M3.mp3", "M", "mp3"), 3);
}

TEST(NextFreeNumber, ReusesGapsAndSkipsNumbersInUse) {
    TempDir dir;
    EXPECT_EQ(NextFreeNumber(dir.path.string(), "P", "jpg"), "0");
    writeBytes(dir.path / "P0.jpg", {});
    writeBytes(dir.path / "P2.jpg", {});
    // 0 and 2 are taken, so the gap at 1 is used before 3.
    EXPECT_EQ(NextFreeNumber(dir.path.string(), "P", "jpg"), "1");
    EXPECT_EQ(NextFreeNumber(dir.str(), "P", "jpg"), "1");  // trailing slash not doubled
    writeBytes(dir.path / "P1.jpg", {});
    EXPECT_EQ(NextFreeNumber(dir.str(), "P", "jpg"), "3");
    // The set adds numbers that are in use without a file: 0 to 2 are on disk, 3 and 4 in the set,
    // which leaves 5.
    EXPECT_EQ(NextFreeNumber(dir.str(), "P", "jpg", {3, 4}), "5");
    fs::create_symlink("nowhere", dir.path / "P5.jpg");  // a dangling link still takes the name
    EXPECT_EQ(NextFreeNumber(dir.str(), "P", "jpg", {3, 4}), "6");
}

TEST(AlbumName, HostileNamesAreRefused) {
    TempDir dir;
    writeBytes(dir.path / "taken", {});
    // 46 characters of three UTF-8 bytes each. They are refused, while 45 of them (135 bytes) are
    // accepted below although 91 plain letters are too many, so the length limit does not count
    // UTF-8 bytes.
    std::string longCjk;
    for (int i = 0; i < 46; ++i) longCjk += "相";
    // The name with a NUL inside is built with an explicit length, as a plain literal would end at
    // the NUL and test just "a". "Album" and ".lock" are names the store itself uses in the data
    // folder, and "taken" is a file created above.
    const std::string refused[] = {
        "",      ".",     "..",     "a/b",   "a\\b",    "a:b",   "a*b",
        "a?b",   "a|b",   "a\"b",   "a<b",   "a>b",     "a\nb",  std::string("a\0b", 3),
        "a\x7f", " a",    "a ",     "Album", "BackPic", "taken", std::string(91, 'x'),
        longCjk, ".lock", "caf\xE9"};
    for (const std::string& n : refused) EXPECT_NE(CheckAlbumName(n, dir.str()), "") << n;
    // substr(3) drops one whole character and leaves 45. ".hidden" shows that a leading dot alone
    // is no reason to refuse a name.
    const std::string accepted[] = {
        "家庭相册",         "Holiday 2024", std::string(90, 'x'), longCjk.substr(3), ".hidden",
        "Zoë Ærøskøbing 🎉", "Café",         "\xF0\x9F\x98\x80"};
    for (const std::string& n : accepted) EXPECT_EQ(CheckAlbumName(n, dir.str()), "") << n;
    // The message names the character at fault.
    const std::pair<std::string, std::string> named[] = {{"a/b", "cannot contain /"},
                                                         {"a\x01z", "U+0001"},
                                                         {"a\xC2\x85z", "U+0085"},
                                                         {"a\tz", "a tab"},
                                                         {"caf\xE9", "byte 0xE9"}};
    for (const auto& [n, says] : named) EXPECT_NE(CheckAlbumName(n).find(says), std::string::npos) << n;
}

TEST(AlbumStore, CreateMakesFolderFilesThenCatalogue) {
    TempDir dir;
    AlbumStore s;
    s.Open(dir.str());
    // Creation trims the surrounding blanks first, whereas CheckAlbumName refuses them when given
    // the name untrimmed.
    s.CreateAlbum("  家庭相册 ");
    EXPECT_TRUE(fs::is_directory(dir.path / "家庭相册"));
    EXPECT_EQ(fs::file_size(dir.path / "家庭相册" / "PicInfo"), 0u);
    EXPECT_EQ(fs::file_size(dir.path / "家庭相册" / "MusicInfo"), 0u);
    EXPECT_EQ(fs::file_size(dir.path / "Album"), TAlbumRec::Size);
    EXPECT_THROW(s.CreateAlbum("家庭相册"), StoreError);
    // A name of its own, so that a folder someone else left beside ours cannot fail the check.
    const std::string outside = dir.path.filename().string() + "-outside";
    EXPECT_THROW(s.CreateAlbum("../" + outside), StoreError);
    EXPECT_FALSE(fs::exists(dir.path.parent_path() / outside));
    EXPECT_EQ(s.AlbumCount(), 1);
}

TEST(AlbumStore, CreateRollsBackWhenTheCatalogueCannotBeWritten) {
    TempDir dir;
    AlbumStore s;
    s.Open(dir.str());
    // A file cannot be renamed over a directory, so creation fails at its last step, when the
    // album folder already exists and has to be taken away again.
    fs::create_directory(dir.path / "Album");  // the catalogue cannot replace a folder
    EXPECT_THROW(s.CreateAlbum("b"), StoreError);
    EXPECT_FALSE(fs::exists(dir.path / "b"));
    EXPECT_EQ(s.AlbumCount(), 0);
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_TRUE(e.path().filename() == "Album" || e.path().filename() == ".lock")
            << e.path();  // no temporary file left
}

TEST(AlbumStore, DeleteStaysInsideTheDataFolder) {
    TempDir dir, outside;
    AlbumStore s;
    s.Open(dir.str());
    s.CreateAlbum("a");
    s.CreateAlbum("b");
    writeBytes(outside.path / "keep", {1});
    fs::create_symlink(outside.path, dir.path / "a" / "link");  // a link inside is removed, not followed
    TAlbumRec evil;
    evil.setAlbumName("..");
    // Pushed into the list directly, because CreateAlbum would refuse the name "..".
    s.Albums.push_back(evil);
    s.SaveInfo("A");

    s.CurAlbum = 2;
    EXPECT_THROW(s.SelectAlbum(2), StoreError);
    // Set again so that the deletion does not depend on what the refused selection left in
    // CurAlbum.
    s.CurAlbum = 2;
    s.DeleteAlbum();  // only the catalogue entry goes
    EXPECT_TRUE(fs::exists(dir.path / "a"));
    EXPECT_EQ(s.AlbumCount(), 2);

    s.CurAlbum = 0;
    s.DeleteAlbum();
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    EXPECT_TRUE(fs::exists(outside.path / "keep"));
    EXPECT_EQ(s.AlbumCount(), 1);
    // Album b has moved up into row 0, so the index stays the same and now means another album.
    EXPECT_EQ(s.CurAlbum, 0);
    EXPECT_EQ(s.Albums[0].AlbumName(), "b");

    s.DeleteAlbum();
    EXPECT_EQ(s.AlbumCount(), 0);
    EXPECT_EQ(s.CurAlbum, -1);
    EXPECT_FALSE(fs::exists(dir.path / "Album"));
}

TEST(DeleteFolder, RefusesPathsOutsideTheDataFolder) {
    TempDir dir, other;
    fs::create_directory(other.path / "x");
    std::string why;
    EXPECT_FALSE(DeleteFolder(dir.str(), other.str() + "x", &why));
    // Both scratch folders are made in the same temporary directory, so ".." plus the other one's
    // name really leads to it. A check of the leading text alone would let this path pass.
    EXPECT_FALSE(DeleteFolder(dir.str(), dir.str() + "../" + other.path.filename().string(), &why));
    EXPECT_FALSE(DeleteFolder(dir.str(), dir.str() + "..", &why));
    EXPECT_TRUE(fs::exists(other.path / "x"));
    fs::create_directories(dir.path / "y" / "z");
    EXPECT_TRUE(DeleteFolder(dir.str(), dir.str() + "y", &why)) << why;
    EXPECT_FALSE(fs::exists(dir.path / "y"));
    // A folder that is already gone counts as deleted, so repeating a deletion does no harm.
    EXPECT_TRUE(DeleteFolder(dir.str(), dir.str() + "gone", &why));
}

TEST_F(StoreFixture, InterruptedSaveLeavesTheOldFileIntact) {
    addPictures(3);
    std::vector<uint8_t> before = readBytes(album() / "PicInfo");
    // Eight records instead of three, so that the new file runs into the 1000-byte limit set
    // below.
    for (int i = 0; i < 5; ++i) s.Pics.push_back(s.Pics[0]);
    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error, which
    // the store can turn into a StoreError.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered: a process without privileges may raise it again up to the
    // hard limit, but could not restore a lowered hard one.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(s.SaveInfo("P"), StoreError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readBytes(album() / "PicInfo"), before);
    int entries = 0;
    // rfind with position 0 tests for a prefix, so this counts PicInfo itself and any temporary
    // file whose name begins with it.
    for (const auto& e : fs::directory_iterator(album()))
        entries += e.path().filename().string().rfind("PicInfo", 0) == 0;
    EXPECT_EQ(entries, 1);  // the temporary file is gone
}

TEST_F(StoreFixture, ChangesStartFromTheRecordsOnDisk) {
    addPictures(3);
    AlbumStore other;  // another window or process on the same album
    other.Open(dir.str());
    other.LoadInfo("A");
    other.SelectAlbum(0);
    // From here on s is out of date: the disk holds t1 and t2, while s still lists three records.
    other.DeletePic(0);

    // `s` still lists t0 t1 t2: its row 1 is t1, found again by its file name.
    s.DeletePic(1);
    EXPECT_EQ(titles(), "t2");
    EXPECT_FALSE(fs::exists(album() / "P1.jpg"));
    // Row 0 on disk is t2 by now. Going by the index alone would change the wrong picture, so an
    // edit whose record is gone throws instead.
    EXPECT_THROW(other.EditPic(0, [](TPicRec& p) { p.setTitle("gone"); }), StoreError);  // its row 0 was t1
    other.LoadInfo("P");
    other.EditPic(0, [](TPicRec& p) { p.setTitle("x"); });
    // s has not seen the title "x" yet. It survives because the edit reads the records again
    // before it sets the stay time.
    s.EditAllPics([](TPicRec& p) { p.setStayTime(9); });
    ASSERT_EQ(s.PicCount(), 1);
    EXPECT_EQ(s.Pics[0].Title(), "x");
    EXPECT_EQ(s.Pics[0].StayTime(), 9);
}

TEST_F(StoreFixture, TheNextChangeRemovesCopiesNoRecordNames) {
    addPictures(2);
    writeBytes(album() / "P9.jpg", {1});
    writeBytes(album() / "M3.mp3", {1});
    writeBytes(album() / ".import-abcdef.jpg", {1});  // left by a killed import
    writeBytes(album() / "notes.txt", {1});           // not ours
    // Kept alive to the end of the test, so its file stays held while the next change clears out
    // leftovers.
    PendingCopy inFlight(album().string() + "/", "jpg");
    // The move itself is beside the point: any change would do here to start the clearing of files
    // that no record names.
    s.MovePic(0, false);
    EXPECT_FALSE(fs::exists(album() / "P9.jpg"));
    EXPECT_FALSE(fs::exists(album() / "M3.mp3"));
    EXPECT_FALSE(fs::exists(album() / ".import-abcdef.jpg"));
    EXPECT_TRUE(fs::exists(album() / "notes.txt"));
    EXPECT_TRUE(fs::exists(inFlight.path()));  // its writer still holds it
    EXPECT_TRUE(fs::exists(album() / "P0.jpg"));
    EXPECT_TRUE(fs::exists(album() / "P1.jpg"));
}
