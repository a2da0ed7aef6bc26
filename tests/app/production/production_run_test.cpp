// A whole production through the library: the frame schedule, the output file, failure and abort.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/check/disc_image.h"
#include "app/production/production.h"

using namespace albrava;
namespace fs = std::filesystem;

namespace {

// Mixes the pixel bytes one at a time, xor and then multiply, so their order counts as well as
// their values. The hash stands in for the whole picture: the tests only ask whether two frames of
// a run are equal, and keep eight bytes a frame instead of the pixels.
uint64_t hashFrame(const FrameView& f) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < f.height; ++y) {
        // Row finds the start of the line, and the loop reads width × 3 bytes from there, so
        // padding between rows stays out of the hash.
        const uint8_t* r = Row(f, y);
        for (int i = 0; i < f.width * 3; ++i) h = (h ^ r[i]) * 1099511628211ull;
    }
    return h;
}

// Stops at the first non-zero byte; a view without rows or columns counts as black.
bool allBlack(const FrameView& f) {
    for (int y = 0; y < f.height; ++y)
        for (int i = 0; i < f.width * 3; ++i)
            if (Row(f, y)[i] != 0) return false;
    return true;
}

// Notes what a run reports, for the tests to check afterwards. The length of hashes is also the
// count of delivered frames, which abortRequested relies on, so a subclass that overrides
// frameDelivered has to call this one.
struct Recorder : ProductionObserver {
    std::vector<uint64_t> hashes;
    std::vector<std::string> titles;
    // Stays false when no frame arrives, so a run that delivers nothing cannot pass the check for
    // a black start.
    bool firstBlack = false;
    // Number of delivered frames after which the run is asked to stop; a negative value lets it go
    // on to the end.
    int64_t abortAfter = -1;
    std::vector<int> statuses;
    void frameDelivered(int64_t index, const FrameView& frame, const std::string& title) override {
        if (index == 0) firstBlack = allBlack(frame);
        hashes.push_back(hashFrame(frame));
        titles.push_back(title);
    }
    void progress(const std::string&, const std::string&, int status, int64_t, int64_t) override {
        statuses.push_back(status);
    }
    bool abortRequested() override {
        // From the threshold on the answer stays true, because hashes only grows; the run may ask
        // at whatever moment it likes and still sees the request.
        return abortAfter >= 0 && static_cast<int64_t>(hashes.size()) >= abortAfter;
    }
};

// Gives each test its own pictures, song and folder. The sources are made afresh in SetUp, so a
// test may delete or damage files without touching the next one.
class ProductionRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("albrava-production-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // One landscape and one portrait picture in clearly different colours, so the change from
        // the first to the second shows in the frame hashes.
        picture("red.jpg", 640, 480, QColor(220, 30, 30));
        picture("blue.jpg", 480, 640, QColor(30, 30, 220));
        song_ = (dir_ / "tone.mp3").string();
        // Needs ffmpeg with libmp3lame on the PATH. The 15 seconds outlast the 11.08 seconds of
        // the standard album, so one song covers it.
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=15 -ar 44100 -ac 2 "
            "-c:a libmp3lame -b:a 128k '" +
            song_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Runs after a failed assertion too, so the folder goes away whatever the result.
    void TearDown() override { fs::remove_all(dir_); }

    void picture(const char* name, int w, int h, QColor c) {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(c);
        ASSERT_TRUE(img.save(QString::fromStdString((dir_ / name).string()), "JPG", 95));
    }

    // The entries hold file, title, dwell seconds and effect number. At 25 frames a second the
    // cycles are 51 + 3 × 25 = 126 and 51 + 4 × 25 = 151 frames, 277 together; the frame numbers
    // in the tests below rest on these dwell times.
    ProductionAlbum album() {
        ProductionAlbum a;
        a.name = "test";
        a.pictures = {{(dir_ / "red.jpg").string(), "一", 3, 1}, {(dir_ / "blue.jpg").string(), "二", 4, 13}};
        a.songs = {{song_, 15}};
        return a;
    }

    // Starts from VCD, and a test changes the other fields afterwards. The file lies in the
    // fixture's folder, so TearDown removes it along with a partial file beside it.
    ProductionSettings settings(const char* file) {
        ProductionSettings s;
        s.format = DiscFormat::VCD;
        s.outputPath = (dir_ / file).string();
        return s;
    }

    fs::path dir_;
    std::string song_;
};

// Has ffprobe decode the first video stream and count what comes out, so the number does not
// depend on a length written in the headers. Gives -1 when the program cannot be started or prints
// no number, which fails the lower bounds in the tests.
int64_t probeFrames(const std::string& file) {
    const std::string cmd =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" +
        file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long long n = -1;
    if (std::fscanf(p, "%lld", &n) != 1) n = -1;
    pclose(p);
    return n;
}

// Gives back what ffprobe prints for the options, line breaks included. The text is empty when the
// command could not be started or printed nothing; the exit status is not looked at. The path goes
// between single quotes and so must not contain one.
std::string probeText(const std::string& options, const std::string& file) {
    FILE* p = popen(("ffprobe -v error " + options + " -of csv=p=0 '" + file + "'").c_str(), "r");
    if (!p) return "";
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    return text;
}

// Seconds of sound in the file's first audio stream: its MPEG audio frames hold 1152 samples each.
double audioSeconds(const std::string& file) {
    const std::string packets =
        probeText("-count_packets -select_streams a:0 -show_entries stream=nb_read_packets", file);
    // Counting packets is enough because their length is fixed: 424 packets × 1152 / 44100 are
    // about 11.08 seconds. No output gives -1, and stod stops at the line break after the number.
    return packets.empty() ? -1 : std::stod(packets) * 1152 / 44100;
}

}  // namespace

TEST_F(ProductionRun, TwoPicturesFollowTheFrameSchedule) {
    Recorder rec;
    ProductionSettings s = settings("two.mpg");
    // Frame 0 is black, 1 to 50 are the first transition, 51 to 125 the hold. The second picture
    // takes 126 to 176 for its transition and 177 to 276 for its hold.
    ProductionResult r = RunProduction(album(), s, rec);
    ASSERT_EQ(r.outcome, ProductionOutcome::Finished) << r.message;
    EXPECT_EQ(r.totalFrames, 277);
    ASSERT_EQ(rec.hashes.size(), 277u);

    EXPECT_TRUE(rec.firstBlack);
    EXPECT_EQ(rec.titles[0], "一");
    // Comparing hashes shows where the picture moves and where it stands still, without tying the
    // test to exact pixel values.
    EXPECT_NE(rec.hashes[1], rec.hashes[0]);    // the first transition starts
    EXPECT_EQ(rec.hashes[50], rec.hashes[51]);  // effect 1 is complete at 100
    for (int f = 52; f <= 125; ++f) EXPECT_EQ(rec.hashes[f], rec.hashes[51]) << f;
    EXPECT_EQ(rec.hashes[126], rec.hashes[125]);  // preparing the second picture repeats the frame
    EXPECT_EQ(rec.titles[125], "一");
    EXPECT_EQ(rec.titles[126], "二");
    EXPECT_NE(rec.hashes[127], rec.hashes[126]);
    for (int f = 178; f <= 276; ++f) EXPECT_EQ(rec.hashes[f], rec.hashes[177]) << f;
    EXPECT_EQ(rec.statuses.front(), 1);
    EXPECT_EQ(rec.statuses.back(), 0);

    const int64_t frames = probeFrames(s.outputPath);
    // Leaves room for one frame more in the file than the observer was given.
    EXPECT_GE(frames, 277);
    EXPECT_LE(frames, 278);
    // The build folder comes from the environment, since the disc checker is a program of its own;
    // without the variable the test fails here instead of calling a wrong path.
    const char* check = std::getenv("ROK_BINARY_DIR");
    ASSERT_NE(check, nullptr);
    const std::string cmd = std::string(check) + "/tools/disc-check/disc-check '" + s.outputPath + "' vcd";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(ProductionRun, AnUnreadablePictureStopsTheRunWithItsName) {
    std::ofstream(dir_ / "broken.jpg") << "not a picture";
    ProductionAlbum a = album();
    a.pictures[1].file = (dir_ / "broken.jpg").string();
    Recorder rec;
    ProductionResult r = RunProduction(a, settings("broken.mpg"), rec);
    EXPECT_EQ(r.outcome, ProductionOutcome::Failed);
    EXPECT_NE(r.message.find("broken.jpg"), std::string::npos) << r.message;
    // A picture is read only when its turn comes, so the fault shows after frames 0 to 125 and
    // before frame 126.
    EXPECT_EQ(rec.hashes.size(), 126u);  // the first picture's cycle was delivered
}

TEST_F(ProductionRun, AbortKeepsThePartialFile) {
    Recorder rec;
    rec.abortAfter = 40;
    ProductionSettings s = settings("aborted.mpg");
    ProductionResult r = RunProduction(album(), s, rec);
    EXPECT_EQ(r.outcome, ProductionOutcome::Aborted);
    EXPECT_EQ(r.message, "aborted");
    // The request comes at 40 frames, and the bound allows some more to be delivered before the
    // run stops.
    EXPECT_LT(rec.hashes.size(), 60u);
    // The final name appears only for a finished movie. What was written so far stays under the
    // same name with ".partial" put before the extension, and the result gives its path and exact
    // size.
    EXPECT_FALSE(fs::exists(s.outputPath));
    EXPECT_EQ(r.partialPath, (dir_ / "aborted.partial.mpg").string());
    EXPECT_EQ(r.partialBytes, fs::file_size(r.partialPath));
}

TEST_F(ProductionRun, AlbumsWithoutPicturesAreRefused) {
    Recorder rec;
    ProductionAlbum a = album();
    a.pictures.clear();
    EXPECT_EQ(RunProduction(a, settings("none.mpg"), rec).outcome, ProductionOutcome::Failed);
    EXPECT_FALSE(fs::exists(dir_ / "none.mpg"));
}

// Without songs the file still carries a sound track of the normal layout, silent, timed by the pictures.
TEST_F(ProductionRun, WithoutSongsTheSoundTrackIsSilent) {
    Recorder rec;
    ProductionAlbum a = album();
    a.songs.clear();
    ProductionSettings s = settings("silent.mpg");
    ProductionResult r = RunProduction(a, s, rec);
    ASSERT_EQ(r.outcome, ProductionOutcome::Finished) << r.message;
    const int64_t frames = probeFrames(s.outputPath);
    EXPECT_GE(frames, 277);
    EXPECT_LE(frames, 278);
    EXPECT_EQ(
        probeText("-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels", s.outputPath),
        "mp2,44100,2\n");
    // 277 frames at 25 a second are 11.08 seconds. The tolerance of 0.1 is a little under four
    // audio frames of about 26 ms.
    EXPECT_NEAR(audioSeconds(s.outputPath), 277 / 25.0, 0.1);
    const std::string cmd = std::string(std::getenv("ROK_BINARY_DIR")) + "/tools/disc-check/disc-check '" +
                            s.outputPath + "' vcd";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A song that cannot be played stops the run before anything is written, naming the song and why.
TEST_F(ProductionRun, UnplayableSongsStopTheRunBeforeWriting) {
    std::ofstream(dir_ / "noise.mp3") << std::string(5000, 'Z');
    // Real sound that ffmpeg can read, but FLAC under an mp3 name: the extension alone must not
    // get a song accepted.
    const std::string flac = (dir_ / "flac.mp3").string();
    ASSERT_EQ(
        std::system(
            ("ffmpeg -v error -y -f lavfi -i sine=duration=2 -c:a flac -f flac '" + flac + "'").c_str()),
        0);
    for (const char* name : {"missing.mp3", "noise.mp3", "flac.mp3"}) {
        Recorder rec;
        ProductionAlbum a = album();
        // The bad song comes second, behind 15 seconds of good music, while the pictures last
        // 11.08 seconds. Playback would not get to it, so the failure proves that the songs are
        // checked ahead of the run.
        a.songs.push_back({(dir_ / name).string(), 2, std::string("my ") + name});
        ProductionSettings s = settings("unplayable.mpg");
        ProductionResult r = RunProduction(a, s, rec);
        EXPECT_EQ(r.outcome, ProductionOutcome::Failed) << name;
        EXPECT_NE(r.message.find(std::string("my ") + name), std::string::npos) << r.message;
        EXPECT_TRUE(rec.hashes.empty()) << name;
        EXPECT_FALSE(fs::exists(s.outputPath)) << name;
    }
}

// A song that goes away after the run has started stops it, naming the song, instead of leaving a
// file whose sound stops early.
TEST_F(ProductionRun, ASongLostMidwayStopsTheRun) {
    // The pictures need 11.08 seconds of sound and the first song gives 3, so the run has to go on
    // to the second.
    const std::string first = (dir_ / "first.mp3").string(), second = (dir_ / "second.mp3").string();
    for (const std::string& path : {first, second})
        ASSERT_EQ(
            std::system(
                ("ffmpeg -v error -y -f lavfi -i sine=duration=3 -c:a libmp3lame '" + path + "'").c_str()),
            0);
    struct Remover : Recorder {
        std::string file;
        void frameDelivered(int64_t index, const FrameView& frame, const std::string& title) override {
            Recorder::frameDelivered(index, frame, title);
            // By frame 10, 0.4 seconds in, the check before the run has passed with both files
            // present, and the second song is not yet due.
            if (index == 10) fs::remove(file);
        }
    } rec;
    rec.file = second;
    ProductionAlbum a = album();
    a.songs = {{first, 3, "first"}, {second, 3, "second"}};
    ProductionResult r = RunProduction(a, settings("midway.mpg"), rec);
    EXPECT_EQ(r.outcome, ProductionOutcome::Failed);
    EXPECT_NE(r.message.find("\"second\""), std::string::npos) << r.message;
    EXPECT_LT(rec.hashes.size(), 277u);
}

// With synchronisation the pictures span the songs' real lengths, not their whole seconds, so
// every song plays to its end.
TEST_F(ProductionRun, SynchronisedRunsPlayEverySongToItsEnd) {
    const std::string song = (dir_ / "ten.mp3").string();
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=10.15 -ar 44100 "
                           "-ac 2 -c:a libmp3lame -b:a 128k '" +
                           song + "'")
                              .c_str()),
              0);
    ProductionAlbum a = album();
    // Eleven songs of 10.15 seconds make 111.65 seconds, but their whole seconds add up to 110. A
    // run timed by the stored seconds would cut 1.65 seconds of music, far beyond the tolerances
    // below.
    a.songs.assign(11, SongEntry{song, 10});  // PlayTime keeps whole seconds
    ProductionSettings s = settings("sync.mpg");
    s.synchronise = true;
    Recorder rec;
    ProductionResult r = RunProduction(a, s, rec);
    ASSERT_EQ(r.outcome, ProductionOutcome::Finished) << r.message;
    const double music = 11 * 10.15;
    const double sound = audioSeconds(s.outputPath);
    // The tolerance covers one audio frame of 1152 samples, about 26 ms; the one for the video
    // below is a single frame at 25 a second.
    EXPECT_GE(sound, music - 0.03);
    EXPECT_GE(probeFrames(s.outputPath) / 25.0, music - 0.04);
    EXPECT_LE(r.totalFrames / 25.0, music + 1.0);  // and the last picture ends with the music
}

// The title drawn once per picture and laid on every frame gives the very file that drawing it on every
// frame gives, at PAL and at NTSC (resampled frames, another title row); a title that runs off the frame
// and an empty one included.
TEST_F(ProductionRun, TheTitleOverlayMakesTheSameFileAsDrawingEveryFrame) {
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ProductionAlbum a = album();
    // 36 wide letters run past the frame's edge, and the second picture's title is emptied, so
    // both edge cases go through both ways of drawing.
    a.pictures.push_back({(dir_ / "red.jpg").string(), std::string(36, 'W'), 2, 40});
    a.pictures[1].title.clear();
    for (bool ntsc : {false, true}) {
        std::string made[2];
        for (bool everyFrame : {false, true}) {
            ProductionSettings s = settings(everyFrame ? "every.mpg" : "overlay.mpg");
            s.ntsc = ntsc;
            s.titleEveryFrame = everyFrame;
            Recorder rec;
            ProductionResult r = RunProduction(a, s, rec);
            ASSERT_EQ(r.outcome, ProductionOutcome::Finished) << r.message;
            made[everyFrame] = bytes(s.outputPath);
        }
        // Two files that could not be read would compare equal as empty strings; the size check
        // rules that out.
        ASSERT_GT(made[0].size(), 100000u);
        // Compared as a plain truth value, so a mismatch does not print two whole movies into the
        // test log.
        EXPECT_TRUE(made[0] == made[1]) << (ntsc ? "NTSC" : "PAL");
        if (ntsc) continue;
        // The counter-check: if neither way drew anything, the two files would also be the same. A
        // movie without titles has to differ from them.
        ProductionAlbum untitled = a;
        for (PictureEntry& p : untitled.pictures) p.title.clear();
        Recorder rec;
        ProductionSettings s = settings("untitled.mpg");
        ASSERT_EQ(RunProduction(untitled, s, rec).outcome, ProductionOutcome::Finished);
        EXPECT_FALSE(bytes(s.outputPath) == made[0]) << "the titles are drawn at all";
    }
}

// A GOP begins on the first frame of every picture, where its chapter or entry point lands, whatever
// the GOP grid of the disc; the GOPs keep to the disc's length.
TEST_F(ProductionRun, AGopBeginsOnEveryPicturesFirstFrame) {
    const struct {
        DiscFormat format;
        bool ntsc;
        const char* disc;
    } cases[] = {
        {DiscFormat::VCD, false, "vcd"},
        {DiscFormat::SVCD, false, "svcd"},
        {DiscFormat::DVD, false, "dvd"},
        {DiscFormat::DVD, true, "dvd"},
    };
    ProductionAlbum a = album();
    a.pictures.push_back({(dir_ / "red.jpg").string(), "三", 2, 7});  // cycles of 126, 151 and 101 frames
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disc) + (c.ntsc ? " NTSC" : " PAL"));
        Recorder rec;
        ProductionSettings s = settings("gops.mpg");
        s.format = c.format;
        s.ntsc = c.ntsc;
        ProductionResult r = RunProduction(a, s, rec);
        ASSERT_EQ(r.outcome, ProductionOutcome::Finished) << r.message;
        std::vector<double> keys;
        double first = -1;
        std::istringstream frames(probeText(
            "-select_streams v:0 -show_entries frame=key_frame,best_effort_timestamp_time", s.outputPath));
        for (std::string line; std::getline(frames, line);) {
            // "1,0.540000," for a key frame; side data adds lines of its own, and a frame without a time
            // says "N/A".
            if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ',') continue;
            char* end = nullptr;
            // A field that is not a number leaves end where the parse began, and the line is
            // skipped.
            const double t = std::strtod(line.c_str() + 2, &end);
            if (end == line.c_str() + 2) continue;
            // Times in the stream need not begin at zero, while PictureStarts counts from the
            // start of the movie, so key frames are measured from the first timed frame.
            if (first < 0) first = t;
            if (line[0] == '1') keys.push_back(t - first);
        }
        // A key frame matches when the picture's start falls within the time that frame is on
        // screen. At NTSC the second picture starts at 126 / 25 = 5.04 s; frame 151 is shown from
        // about 5.038 to 5.072 s and must be a key frame. The 1e-4 absorbs rounding in the printed
        // times.
        const double frame = c.ntsc ? 1001.0 / 30000 : 1.0 / 25;
        // At NTSC rates the picture's first frame is the one on screen when its time comes.
        for (double start : PictureStarts(r.timeline))
            EXPECT_TRUE(std::any_of(keys.begin(), keys.end(),
                                    [&](double k) { return k <= start + 1e-4 && start < k + frame - 1e-4; }))
                << "no GOP begins with the picture at " << start << " s";
        const std::string cmd = std::string(std::getenv("ROK_BINARY_DIR")) +
                                "/tools/disc-check/disc-check '" + s.outputPath + "' " + c.disc +
                                (c.ntsc ? " --ntsc" : "");
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}
