// Disc images of more pictures than a title or a sequence takes, authored by the real programs from a
// small movie FFmpeg makes, and read back by lsdvd and vcd-info.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../program_output.h"
#include "../store/temp_dir.h"
#include "app/check/disc_image.h"
#include "app/i18n/language.h"

namespace fs = std::filesystem;
using albrava::DiscFormat;

namespace {

struct Quiet : albrava::DiscImageObserver {};

struct ManyPictures : ::testing::Test {
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(i18n::UseLanguage(i18n::Language::English)); }
    void TearDown() override { i18n::UseLanguage(i18n::Language::Chinese); }

    // SECONDS of one colour for FFmpeg's TARGET, with a GOP every 0.2 s so that close marks stay apart.
    std::string movie(const std::string& target, const char* size, int seconds) {
        const std::string file = (dir.path / (target + ".mpg")).string();
        const std::string s = std::to_string(seconds);
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=teal:duration=" + s +
                                ":size=" + size + ":rate=25 -f lavfi -i anullsrc=duration=" + s +
                                ":channel_layout=stereo -t " + s + " -target " + target +
                                " -aspect 4:3 -g 5 '" + file + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return file;
    }

    albrava::DiscImageResult make(DiscFormat format, const std::string& file, size_t pictures, double apart,
                                  const std::string& album = "Many") {
        albrava::DiscImageRequest r;
        r.format = format;
        r.movie = file;
        r.albumName = album;
        for (size_t i = 0; i < pictures; ++i) r.pictureStarts.push_back(double(i) * apart);
        r.image = albrava::DiscImagePath(format, file, (dir.path / "out/").string());
        fs::create_directories(dir.path / "out");
        Quiet quiet;
        return albrava::MakeDiscImage(r, quiet);
    }
};

}  // namespace

TEST_F(ManyPictures, DvdTitlesHoldAtMost99ChaptersAndTheMovieOnce) {
    const std::string file = movie("pal-dvd", "720x576", 60);
    const struct {
        size_t pictures;
        double apart;
        std::vector<int> chapters;  // per title
    } cases[] = {
        {120, 0.4, {60, 60}},  // past a title's 99 chapters: a chapter still at every picture
        {300, 0.2, {75, 75}},  // past the 255 cells of a movie: at every second picture
    };
    for (const auto& c : cases) {
        const albrava::DiscImageResult r =
            make(DiscFormat::DVD, file, c.pictures, c.apart, "家庭相册 2024 🎉");
        ASSERT_TRUE(r.ok) << c.pictures << ": " << r.message << "\n" << r.log;
        const std::string iso = r.files.at(0);
        // The name in full where UDF can hold it, in readable capitals for ISO 9660.
        const std::string udf = capture("udfinfo --utf8 '" + iso + "'");
        EXPECT_NE(udf.find("\nlabel=家庭相册 2024 🎉\n"), std::string::npos) << udf;
        EXPECT_NE(udf.find("\nvid=家庭相册 2024 🎉\n"), std::string::npos) << udf;
        const std::string pvd = capture("isoinfo -d -i '" + iso + "'");
        EXPECT_NE(pvd.find("Volume id: JIA_TING_XIANG_CE_2024\n"), std::string::npos) << pvd;
        const std::string titles = capture("lsdvd -c '" + iso + "'");
        EXPECT_EQ(titles.find("CHECK_VALUE"), std::string::npos) << titles;
        EXPECT_EQ(count(titles, "\nTitle: "), int(c.chapters.size())) << titles;
        for (size_t t = 0; t < c.chapters.size(); ++t) {
            char line[64];
            std::snprintf(line, sizeof line, "Title: %02zu, ", t + 1);
            const size_t at = titles.find(line);
            ASSERT_NE(at, std::string::npos) << line << "\n" << titles;
            std::snprintf(line, sizeof line, "Chapters: %02d,", c.chapters[t]);
            EXPECT_EQ(titles.find(line, at), titles.find("Chapters: ", at)) << line << "\n" << titles;
        }
        // The titles share the movie: it is in the image once.
        EXPECT_LT(fs::file_size(iso), fs::file_size(file) * 3 / 2) << c.pictures;
        fs::remove(iso);
    }
}

TEST_F(ManyPictures, VideoCdSequencesHoldAtMost99EntryPoints) {
    const struct {
        DiscFormat format;
        const char* target;
        const char* size;
    } cases[] = {
        {DiscFormat::VCD, "pal-vcd", "352x288"},
        {DiscFormat::SVCD, "pal-svcd", "480x576"},
    };
    for (const auto& c : cases) {
        const std::string file = movie(c.target, c.size, 60);
        // 150 pictures, one every 0.4 s: an entry point at every second one.
        const albrava::DiscImageResult r = make(c.format, file, 150, 0.4);
        ASSERT_TRUE(r.ok) << c.target << ": " << r.message << "\n" << r.log;
        EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
        const std::string info = capture("vcd-info --no-banner -i '" + r.files.at(1) + "'");
        EXPECT_NE(info.find("entries: 75\n"), std::string::npos) << info;
        EXPECT_EQ(count(info, "(SEQUENCE[0])"), 75) << info;
    }
}
