// The disc image steps without the real authoring programs: names, paths, chapter times, and what a
// missing, failing or stopped program leaves behind.
#include "app/check/disc_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "../store/temp_dir.h"
#include "app/check/disc_check.h"
#include "app/i18n/language.h"

namespace fs = std::filesystem;
using albrava::DiscFormat;

// Checks how a movie becomes a disc image, first through the pure steps (volume names, chapter
// marks, paths, picture start times) and then through whole runs of MakeDiscImage. For those runs
// the PATH is replaced by a folder of small shell scripts standing in for the authoring programs.
// The fixture puts a movie and an older image in a temporary folder, and after each missing,
// failing or stopped program the test checks that both are still there and nothing else is.
// Language and PATH belong to the whole process, so they are put back after use.
TEST(DiscImage, VolumeNamesAreReadableCapitalsInIsoAndTheAlbumsOwnInUdf) {
    // Other scripts are spelled in Latin letters, accents go, and each run of other characters
    // becomes one underscore, with none left at the ends. The long name is cut at 32 characters,
    // and a name with nothing usable left becomes ALBUM.
    const struct {
        const char* album;
        const char* iso;
    } cases[] = {
        {"Trip", "TRIP"},
        {"Ça va, été 2024!", "CA_VA_ETE_2024"},
        {"示例相册", "SHI_LI_XIANG_CE"},
        {"Summer 示例 2024", "SUMMER_SHI_LI_2024"},
        {"家庭相册 2024 🎉", "JIA_TING_XIANG_CE_2024"},
        {"Москва", "MOSKVA"},
        {"ｆｕｌｌｗｉｄｔｈ", "FULLWIDTH"},
        {"a rather long album name that goes on and on", "A_RATHER_LONG_ALBUM_NAME_THAT_GO"},
        {"$(touch x); `id`", "TOUCH_X_ID"},
        {"🎉🎉", "ALBUM"},
        {"", "ALBUM"},
    };
    for (const auto& c : cases) EXPECT_EQ(albrava::VolumeName(c.album), c.iso) << c.album;

    // UDF keeps the name, cut to its fields: 126 Latin-1 or 63 UTF-16 units for the label, 30 or 15 for
    // the volume, never inside a character.
    const std::string longChinese = "我们的家庭相册从二零一零年到二零二四年的全部照片";  // 24 characters
    // The short field holds 15 UTF-16 units here. Fourteen Chinese characters and an emoji need
    // 16, as the emoji takes two, so the emoji is dropped whole and not split. Forty Latin letters
    // are cut to 30. Blanks at the ends go, a tab becomes a space and a control character
    // vanishes. That last literal is written in two pieces because the b would otherwise be read
    // as part of the hex escape.
    const struct {
        std::string album, longName, shortName;
    } udf[] = {
        {"家庭相册 2024 🎉", "家庭相册 2024 🎉", "家庭相册 2024 🎉"},
        {"  Été\t2024 ", "Été 2024", "Été 2024"},
        {longChinese, longChinese, "我们的家庭相册从二零一零年到二"},
        {"相册相册相册相册相册相册相册🎉", "相册相册相册相册相册相册相册🎉", "相册相册相册相册相册相册相册"},
        {std::string(40, 'a'), std::string(40, 'a'), std::string(30, 'a')},
        {"a\x01"
         "b",
         "ab", "ab"},
        {"", "", ""},
    };
    for (const auto& c : udf) {
        const albrava::UdfNames names = albrava::UdfVolumeNames(c.album);
        EXPECT_EQ(names.longName, c.longName) << c.album;
        EXPECT_EQ(names.shortName, c.shortName) << c.album;
    }
}

TEST(DiscImage, MarksKeepWithinTheDiscsLimits) {
    // The cases sit on both sides of each limit. A DVD title takes 99 marks and a whole DVD 255:
    // 256 pictures are thinned to every second one, 128 marks in two titles of 64. A VCD or SVCD
    // has one list of at most 99, so 1000 pictures need every eleventh, since every tenth would
    // give 100. No pictures still give one mark.
    const struct {
        DiscFormat format;
        size_t pictures;
        size_t every;
        std::vector<size_t> titleLengths;
    } cases[] = {
        {DiscFormat::DVD, 0, 1, {1}},
        {DiscFormat::DVD, 3, 1, {3}},
        {DiscFormat::DVD, 99, 1, {99}},
        {DiscFormat::DVD, 100, 1, {50, 50}},
        {DiscFormat::DVD, 255, 1, {85, 85, 85}},
        {DiscFormat::DVD, 256, 2, {64, 64}},
        {DiscFormat::DVD, 1000, 4, {84, 84, 82}},
        {DiscFormat::VCD, 3, 1, {3}},
        {DiscFormat::VCD, 99, 1, {99}},
        {DiscFormat::SVCD, 100, 2, {50}},
        {DiscFormat::VCD, 1000, 11, {91}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(albrava::DiscName(c.format)) + " " + std::to_string(c.pictures);
        const albrava::DiscMarks m = albrava::PlanDiscMarks(c.format, c.pictures);
        EXPECT_EQ(m.every, c.every) << what;
        std::vector<size_t> lengths;
        // The expected picture number runs on from title to title, so a gap or a repeat where two
        // titles meet is caught as well.
        size_t expected = 0;
        for (const auto& title : m.titles) {
            lengths.push_back(title.size());
            for (size_t picture : title) {
                EXPECT_EQ(picture, expected) << what;
                expected += m.every;
            }
        }
        EXPECT_EQ(lengths, c.titleLengths) << what;
    }
}

TEST(DiscImage, TheSummaryNamesTheMarks) {
    ASSERT_TRUE(i18n::UseLanguage(i18n::Language::English));
    EXPECT_EQ(albrava::DiscMarksText(DiscFormat::DVD, albrava::PlanDiscMarks(DiscFormat::DVD, 3)),
              "chapters: 3");
    // Every fourth of 1000 pictures gives 250 marks, split 84, 84 and 82.
    EXPECT_EQ(albrava::DiscMarksText(DiscFormat::DVD, albrava::PlanDiscMarks(DiscFormat::DVD, 1000)),
              "chapters: 250 in 3 titles, one every 4 pictures");
    EXPECT_EQ(albrava::DiscMarksText(DiscFormat::VCD, albrava::PlanDiscMarks(DiscFormat::VCD, 1000)),
              "entry points: 91, one every 11 pictures");
    i18n::UseLanguage(i18n::Language::Chinese);
}

TEST(DiscImage, PathsBesideTheMovieInAFolderOrAsGiven) {
    TempDir dir;
    const std::string folder = dir.path.string();
    // An existing folder, or a path ending in a slash, receives the movie's name. Any other path
    // is the image itself and gains an extension if it has none. For the CD formats the answer is
    // the cue file, even when the bin file was given.
    const struct {
        DiscFormat format;
        std::string given, image;
    } cases[] = {
        {DiscFormat::DVD, "", "/v/DVD-1.iso"},
        {DiscFormat::DVD, "/out/", "/out/DVD-1.iso"},
        {DiscFormat::DVD, folder, folder + "/DVD-1.iso"},
        {DiscFormat::DVD, "/x/disc", "/x/disc.iso"},
        {DiscFormat::DVD, "/x/disc.img", "/x/disc.img"},
        {DiscFormat::VCD, "", "/v/DVD-1.cue"},
        {DiscFormat::SVCD, "/x/a.bin", "/x/a.cue"},
        {DiscFormat::VCD, "/x/a", "/x/a.cue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(albrava::DiscImagePath(c.format, "/v/DVD-1.mpg", c.given), c.image) << c.given;
    EXPECT_EQ(albrava::DiscImageFiles(DiscFormat::VCD, "/x/a.cue"),
              (std::vector<std::string>{"/x/a.bin", "/x/a.cue"}));
    EXPECT_EQ(albrava::DiscImageFiles(DiscFormat::DVD, "/x/a.iso"), std::vector<std::string>{"/x/a.iso"});
}

TEST(DiscImage, PicturesStartWithTheirTransitions) {
    albrava::Timeline t;
    // The second picture starts after 51 + 25 = 76 frames and the third after 76 + 51 + 50 = 177.
    // The last picture's own length affects no start.
    t.picFrames = {25, 50, 1};
    // Each picture takes its 51 transition frames and its hold frames at 25 a second.
    EXPECT_EQ(albrava::PictureStarts(t), (std::vector<double>{0, 76 / 25.0, 177 / 25.0}));
}

namespace {

// A PATH holding only the given stand-in programs; the real one comes back afterwards.
struct FakeTools {
    TempDir bin;
    // Copied when the object is made, before use changes the variable, so the destructor has the
    // real path to put back.
    std::string oldPath = std::getenv("PATH");
    ~FakeTools() { setenv("PATH", oldPath.c_str(), 1); }
    void add(const std::string& name, const std::string& script) {
        const fs::path p = bin.path / name;
        // The temporary stream closes at the end of this statement. The script is thus complete on
        // disk, and no longer open for writing, when it is started.
        std::ofstream(p) << "#!/bin/sh\n" << script << "\n";
        chmod(p.c_str(), 0755);
    }
    // The PATH is replaced, not extended, so an authoring program installed on the machine cannot
    // be found by accident. Scripts must name other programs by their full path.
    void use() { setenv("PATH", bin.path.c_str(), 1); }
};

struct StopAfter : albrava::DiscImageObserver {
    // The answer to each abort question; a test sets it before the run starts.
    bool stopping = false;
    int steps = 0;
    void imageStep(int, int, const std::string&) override { ++steps; }
    bool abortRequested() override { return stopping; }
};

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

struct ImageFixture : ::testing::Test {
    TempDir dir;
    FakeTools tools;
    albrava::DiscImageRequest request;
    void SetUp() override {
        ASSERT_TRUE(i18n::UseLanguage(i18n::Language::English));
        request.movie = (dir.path / "DVD-1.mpg").string();
        std::ofstream(request.movie) << "movie";
        request.albumName = "Trip";
        request.pictureStarts = {0, 3.04};
        request.image = (dir.path / "DVD-1.iso").string();
        // The old image lies exactly where the new one would go, which lets the tests see whether
        // a run that fails has touched it.
        std::ofstream(request.image) << "old image";
    }
    void TearDown() override { i18n::UseLanguage(i18n::Language::Chinese); }
    // Only the movie and the old image remain, untouched.
    void expectNothingChanged() {
        // Comparing the whole listing also catches working files left beside the movie.
        EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"DVD-1.iso", "DVD-1.mpg"}));
        const auto old = readBytes(request.image);
        EXPECT_EQ(std::string(old.begin(), old.end()), "old image");
    }
};

}  // namespace

TEST_F(ImageFixture, AMissingProgramIsNamedWithItsPackage) {
    // Each DVD case adds the program that the case before it missed, so the table also fixes the
    // order in which they are looked for.
    const struct {
        DiscFormat format;
        std::vector<const char*> present;
        const char* message;
    } cases[] = {
        {DiscFormat::DVD, {}, "dvdauthor is missing: install the Debian package dvdauthor"},
        {DiscFormat::DVD, {"dvdauthor"}, "genisoimage is missing: install the Debian package genisoimage"},
        {DiscFormat::DVD,
         {"dvdauthor", "genisoimage"},
         "udflabel is missing: install the Debian package udftools"},
        {DiscFormat::VCD, {}, "vcdxbuild is missing: install the Debian package vcdimager"},
    };
    for (const auto& c : cases) {
        // A fresh set for each case, so no program from an earlier round is found; its destructor
        // restores the PATH before the next round.
        FakeTools fake;
        for (const char* p : c.present) fake.add(p, "exit 0");
        fake.use();
        request.format = c.format;
        StopAfter observer;
        const albrava::DiscImageResult r = albrava::MakeDiscImage(request, observer);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // No step may have been announced: the programs are looked for before any work begins.
        EXPECT_EQ(observer.steps, 0);
        expectNothingChanged();
    }
}

TEST_F(ImageFixture, AFailingProgramLeavesTheOldImageAndShowsItsOutput) {
    // The script writes to both output streams, since the log must hold what comes from either.
    // The other two programs exist only to get past the search for missing ones.
    tools.add("dvdauthor", "echo \"args: $*\"; echo 'ERR: no good' >&2; exit 3");
    tools.add("genisoimage", "exit 0");
    tools.add("udflabel", "exit 0");
    tools.use();
    StopAfter observer;
    const albrava::DiscImageResult r = albrava::MakeDiscImage(request, observer);
    EXPECT_FALSE(r.ok);
    // A program that fails by itself must not be reported as a stop by the user.
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.message, "dvdauthor failed (exit code 3)");
    EXPECT_NE(r.log.find("args: -x dvd.xml"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("ERR: no good"), std::string::npos) << r.log;
    expectNothingChanged();
}

TEST_F(ImageFixture, AStopEndsTheRunningProgram) {
    // With exec the sleep takes the place of the shell, so ending the started process ends the
    // sleep too and leaves no child running.
    tools.add("dvdauthor", "exec /bin/sleep 60");
    tools.add("genisoimage", "exit 0");
    tools.add("udflabel", "exit 0");
    tools.use();
    StopAfter observer;
    // Set before the run, so the first time the run asks, the answer is already to stop.
    observer.stopping = true;
    const auto start = std::chrono::steady_clock::now();
    const albrava::DiscImageResult r = albrava::MakeDiscImage(request, observer);
    // The limit is half of the 60 seconds the program would sleep, so waiting for it to finish
    // fails the test, while a slow machine still has ample time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.message, "the disc image was stopped");
    expectNothingChanged();
}
