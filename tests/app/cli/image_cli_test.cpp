// `albrava make --image` and `albrava check` end to end, the images read back by the programs players
// and burners are built on: lsdvd, isoinfo and ffprobe for a DVD, vcd-info and vcdxrip for a VCD or SVCD.
#include "cli_fixture.h"

#include "../program_output.h"

#include <fstream>

namespace {

// Wraps a path for the shell, so that blanks and accents in it survive. The path must not hold a
// single quote itself. A "/" added behind the closing quote still belongs to the same argument.
std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The order of the names is whatever the file system gives, so a direct comparison with a list
// suits folders of one entry.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// The expected texts below, such as "chapters: 3" and "Chapters: 03,", spell this number out and
// have to change with it.
constexpr int kPictures = 3;
// Three pictures held a second each after their 51 transition frames, at 25 frames a second.
constexpr double kSeconds = kPictures * (51 + 25) / 25.0;

// Each test starts with a finished album of three pictures and one song of 12 seconds, longer than
// the 9.12 seconds the pictures take. The language is set before the first command because the
// tests compare English messages.
struct ImageFixture : CliFixture {
    void SetUp() override {
        language = kEnglishUser;
        std::string pics;
        for (int i = 0; i < kPictures; ++i) {
            QImage img(160, 120, QImage::Format_RGB32);
            img.fill(qRgb(60 * i, 200 - 60 * i, 90));
            const std::string p = (files.path / ("p" + std::to_string(i) + ".png")).string();
            ASSERT_TRUE(img.save(QString::fromStdString(p)));
            pics += " '" + p + "'";
        }
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=12 -c:a libmp3lame " +
                               quoted(files.path / "s.mp3"))
                                  .c_str()),
                  0);
        // The accented name is chosen for the volume labels: UDF has to keep it as it is, while
        // the ISO 9660 and Video CD labels become ETE_2024.
        ASSERT_EQ(run("album create 'Été 2024'").code, 0);
        ASSERT_EQ(run("album import-pictures 'Été 2024'" + pics).code, 0);
        ASSERT_EQ(run("album import-music 'Été 2024' " + quoted(files.path / "s.mp3")).code, 0);
        // The one second that kSeconds counts on; the default stay is 3.
        ASSERT_EQ(run("album set-stay-all 'Été 2024' 1").code, 0);
    }
};

}  // namespace

TEST_F(ImageFixture, DvdImagesHoldOneTitleWithAChapterPerPicture) {
    for (const char* norm : {"", " --ntsc"}) {
        // Both rounds write the same two files, which is why the command carries --force. The
        // image is given as a folder and takes its name from the movie.
        const std::filesystem::path movie = files.path / "DVD-1.mpg", iso = files.path / "disc" / "DVD-1.iso";
        std::filesystem::create_directories(iso.parent_path());
        Result r = run("make 'Été 2024' --format dvd --force -o " + quoted(movie) + " --image " +
                       quoted(iso.parent_path()) + norm);
        ASSERT_EQ(r.code, 0) << norm << "\n" << r.err;
        EXPECT_NE(r.out.find("checked: fits a DVD"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("image: " + iso.string()), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  chapters: 3\n"), std::string::npos) << r.out;
        // The image must be alone in its folder, with no working files left beside it.
        EXPECT_EQ(namesIn(iso.parent_path()), std::vector<std::string>{"DVD-1.iso"});
        EXPECT_NE(capture("udfinfo --utf8 " + quoted(iso)).find("\nlabel=Été 2024\n"), std::string::npos);

        const std::string titles = capture("lsdvd -c " + quoted(iso));
        EXPECT_NE(titles.find("Disc Title: ETE_2024"), std::string::npos) << titles;
        EXPECT_EQ(count(titles, "Title: 01,"), 1) << titles;
        EXPECT_EQ(count(titles, "Title: 02,"), 0) << titles;
        EXPECT_NE(titles.find("Chapters: 03,"), std::string::npos) << titles;
        EXPECT_EQ(count(titles, "\tChapter: "), kPictures) << titles;
        // "Title: 01, Length: 00:00:09.120 Chapters: 03, …"
        const size_t length = titles.find("Length: 00:00:");
        ASSERT_NE(length, std::string::npos) << titles;
        // "Length: 00:00:" has 14 characters, so the six behind it are the seconds, "09.120" in
        // the example. The first length in the listing is that of the title.
        EXPECT_NEAR(std::stod(titles.substr(length + 14, 6)), kSeconds, 0.5) << titles;
        // Each chapter begins on its picture's first frame, so each lasts one picture's cycle to the frame:
        // 76 frames, which are 91 at NTSC rates.
        const std::string chapter = norm[0] ? "Length: 00:00:03.033" : "Length: 00:00:03.040";
        EXPECT_EQ(count(titles, chapter), kPictures) << titles;

        const std::string listing = capture("isoinfo -l -i " + quoted(iso));
        EXPECT_NE(listing.find("Directory listing of /VIDEO_TS/"), std::string::npos) << listing;
        for (const char* f : {"VIDEO_TS.IFO;1", "VTS_01_0.IFO;1", "VTS_01_1.VOB;1"})
            EXPECT_NE(listing.find(f), std::string::npos) << f << "\n" << listing;
        const std::filesystem::path vob = files.path / "title.vob";
        // The video is taken out of the image again, so that the streams probed next are those on
        // the disc and not those of the movie file.
        ASSERT_EQ(
            std::system(
                ("isoinfo -i " + quoted(iso) + " -x '/VIDEO_TS/VTS_01_1.VOB;1' > " + quoted(vob)).c_str()),
            0);
        const std::string streams =
            capture("ffprobe -v error -show_entries stream=codec_name,height -of csv=p=0 " + quoted(vob));
        EXPECT_NE(streams.find(norm[0] ? "mpeg2video,480" : "mpeg2video,576"), std::string::npos) << streams;
        EXPECT_NE(streams.find("ac3"), std::string::npos) << streams;

        // No format is given here, so the check has to find out by itself that the movie is meant
        // for a DVD.
        r = run("check " + quoted(movie));
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, movie.string() + ": checked: fits a DVD\n");
    }
}

TEST_F(ImageFixture, VideoCdImagesHoldAnEntryPerPictureAndGiveTheMovieBack) {
    // Beside the movie, and in a folder given as "DIR/" that is made for it.
    const struct {
        // The image text is pasted directly behind --image: left empty, the option has no value
        // and the image goes beside the movie; otherwise it starts with the blank that separates
        // the two.
        const char* format;
        std::string image;
        std::filesystem::path cue;
    } cases[] = {{"vcd", "", files.path / "movie.cue"},
                 {"svcd", " " + quoted(files.path / "discs" / "new") + "/",
                  files.path / "discs" / "new" / "movie.cue"}};
    for (const auto& c : cases) {
        const char* format = c.format;
        const std::filesystem::path movie = files.path / "movie.mpg", cue = c.cue;
        Result r = run("make 'Été 2024' --force --format " + std::string(format) + " -o " + quoted(movie) +
                       " --image" + c.image);
        ASSERT_EQ(r.code, 0) << format << "\n" << r.err;
        EXPECT_NE(r.out.find("image: " + cue.string()), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  entry points: 3\n"), std::string::npos) << r.out;
        const std::string info = capture("vcd-info --no-banner -i " + quoted(cue));
        EXPECT_NE(info.find("entries: " + std::to_string(kPictures)), std::string::npos) << info;
        // Each entry point is listed with the sequence it lies in, so three mentions of sequence 0
        // mean that all three are in the one movie.
        EXPECT_EQ(count(info, "(SEQUENCE[0])"), kPictures) << info;
        EXPECT_NE(info.find("ETE_2024"), std::string::npos) << info;

        const std::filesystem::path rip = files.path / "rip";
        // Clears what the VCD round extracted; otherwise its avseq01.mpg could pass for the result
        // of the SVCD round.
        std::filesystem::remove_all(rip);
        std::filesystem::create_directories(rip);
        capture("cd " + quoted(rip) + " && vcdxrip --cue-file=" + quoted(cue));
        const std::filesystem::path back = rip / "avseq01.mpg";
        ASSERT_TRUE(std::filesystem::exists(back)) << format;
        // The word is printed only if FFmpeg ends with success, which turns its exit code into
        // text that can be compared.
        const std::string decoded =
            capture("ffmpeg -nostdin -v error -i " + quoted(back) + " -f null - && echo decoded");
        EXPECT_EQ(decoded, "decoded\n") << format;
        EXPECT_EQ(run("check " + quoted(back)).code, 0) << format;
    }
}

TEST_F(ImageFixture, AVideoCdTooBigForTheDiscIsRefusedBeforeTheProduction) {
    // Three pictures of an hour each: 3:00:06 with their transitions, 1.88 GB at the VCD's constant rate.
    ASSERT_EQ(run("album set-stay-all 'Été 2024' 3600").code, 0);
    const std::filesystem::path movie = files.path / "long.mpg";
    const Result r = run("make 'Été 2024' --format vcd -o " + quoted(movie) + " --image");
    EXPECT_EQ(r.code, 1);
    // Comparing the whole of stderr also shows that no progress was reported before the refusal.
    EXPECT_EQ(
        r.err,
        "albrava make: the output will be about 1.88 GB (3:00:06 long), more than an 80-minute CD holds "
        "(834 MB)\n");
    EXPECT_FALSE(std::filesystem::exists(movie));
    // Neither the movie nor its unfinished form may exist, so the size has to be worked out from
    // the album before encoding starts.
    EXPECT_FALSE(std::filesystem::exists(files.path / "long.partial.mpg"));
}

TEST_F(ImageFixture, AnExistingImageIsReplacedOnlyWithForce) {
    const std::filesystem::path iso = files.path / "disc.iso";
    std::ofstream(iso) << "old";
    // There is no --force here, and the movie's own path is free, so the refusal can come only
    // from the image.
    Result r =
        run("make 'Été 2024' --format dvd -o " + quoted(files.path / "a.mpg") + " --image " + quoted(iso));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(iso.string() + " exists; use --force"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(files.path / "a.mpg")) << "refused before the production";
    // The three bytes of "old" are still there: the refused run neither emptied nor replaced the
    // file.
    EXPECT_EQ(readBytes(iso).size(), 3u);
}

// An image that could not be written is refused before the production, which would otherwise run first.
TEST_F(ImageFixture, ImageFoldersAreCheckedBeforeTheProduction) {
    // A regular file stands where a folder is needed, which makes writing fail even for a user
    // whom permissions would not stop.
    const std::filesystem::path file = files.path / "plain", album = home.path / "Été 2024";
    std::ofstream(file) << "a file";
    // The first two cases give the same obstacle once as a folder and once as the parent of a
    // named image. The third names a folder that does exist but belongs to the album.
    const struct {
        std::string image, said;
    } cases[] = {
        {quoted(file) + "/", "The disc image cannot be written in " + file.string() + ": "},
        {quoted(file / "x.iso"),
         "The disc image cannot be written in " + file.string() + ": Not a directory"},
        {quoted(album) + "/", "inside the album's own folder"},
    };
    for (const auto& c : cases) {
        const Result r =
            run("make 'Été 2024' --format dvd -o " + quoted(files.path / "a.mpg") + " --image " + c.image);
        EXPECT_EQ(r.code, 1) << c.image << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.image << "\n" << r.err;
        // Progress is shown in percent, so a stderr without that sign means the encoder was never
        // started.
        EXPECT_EQ(r.err.find('%'), std::string::npos) << "nothing encoded\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(files.path / "a.mpg"));
    }
}

TEST_F(ImageFixture, CheckCommandLine) {
    std::ofstream(files.path / "text.mpg") << "not a movie";
    // The usage errors do not depend on a.mpg existing, since the arguments are judged first; code
    // 1 is kept for a file that was looked at and found unreadable.
    const struct {
        std::string args;
        int code;
        std::string text;
    } cases[] = {
        {"check", 2, "name the file to check"},
        {"check a.mpg b.mpg", 2, "one file"},
        {"check a.mpg --format bluray", 2, "vcd, svcd or dvd"},
        {"check " + quoted(files.path / "text.mpg"), 1, "not a readable MPEG file"},
        {"check --help", 0, "usage: albrava check"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        // Help goes to stdout and errors go to stderr, so the two are joined and one table can
        // serve both.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << c.args << "\n" << r.out << r.err;
    }
}
