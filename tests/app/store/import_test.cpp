// Importing real pictures and MP3s into an album: numbering, records, skipped files and cancelling.
#include "app/store/pub.h"
#include "../music/mp3_fixture.h"
#include "temp_dir.h"

#include <QImage>
#include <gtest/gtest.h>
#include <set>

using namespace pub;
namespace fs = std::filesystem;

namespace {

struct ImportFixture : ::testing::Test {
    TempDir dir, sources;
    AlbumStore s;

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
    fs::create_directory(album() / "P2.jpg");
    writeBytes(album() / "P7.jpg", {1});
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 10));
    ASSERT_TRUE(img.save(QString::fromStdString(source("first.png"))));
    ASSERT_TRUE(img.save(QString::fromStdString(source("second.jpg"))));
    writeBytes(sources.path / "broken.jpg", std::vector<uint8_t>(100, 7));
    std::string longName = std::string(246, 'n') + ".png";
    ASSERT_TRUE(img.save(QString::fromStdString(source(longName))));

    std::vector<std::string> seen;
    ImportResult r =
        s.ImportPictures({source("first.png"), source("broken.jpg"), source("second.jpg"), source(longName)},
                         [&](int i, int n, const std::string& p) {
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
    EXPECT_FALSE(fs::exists(album() / "P5.jpg"));
    EXPECT_FALSE(fs::exists(album() / "P7.jpg"));
    // The broken source's unfinished copy went with its failure; no temporary name is left.
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(album())) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{".lock", "MusicInfo", "P0.jpg", "P1.jpg", "P2.jpg", "P3.jpg",
                                              "P4.jpg", "PicInfo"}));
    EXPECT_EQ(fs::file_size(album() / "PicInfo"), 3 * TPicRec::Size);
}

TEST_F(ImportFixture, CancellingKeepsWhatWasImported) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (const char* n : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(img.save(QString::fromStdString(source(n))));
    ImportResult r = s.ImportPictures({source("a.png"), source("b.png"), source("c.png")},
                                      [](int i, int, const std::string&) { return i < 2; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.imported, 2);
    AlbumStore again;
    again.Open(dir.str());
    again.LoadInfo("A");
    again.SelectAlbum(0);
    EXPECT_EQ(again.PicCount(), 2);
}

TEST_F(ImportFixture, MusicCarriesLengthTagAndSourceName) {
    ASSERT_TRUE(makeMp3(source("long.mp3"), 183.9,
                        "-ac 1 -b:a 32k -write_id3v1 1 -metadata artist=Tux -metadata comment=snowy"));
    ASSERT_TRUE(makeMp3(source("plain.mp3"), 1.5));
    writeBytes(sources.path / "junk.mp3", std::vector<uint8_t>(3000, 0x33));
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
