// `albrava make …` end to end: exit codes, the produced file, overwrite protection and Ctrl-C.
#include "cli_fixture.h"

namespace {

struct MakeFixture : CliFixture {
    void SetUp() override {
        QImage img(160, 120, QImage::Format_RGB32);
        img.fill(qRgb(200, 40, 40));
        const std::string pic = (files.path / "a.jpg").string();
        ASSERT_TRUE(img.save(QString::fromStdString(pic)));
        song(6, "s.mp3");
        ASSERT_EQ(run("album create 相册").code, 0);
        ASSERT_EQ(run("album import-pictures 相册 '" + pic + "' '" + pic + "'").code, 0);
        ASSERT_EQ(run("album import-music 相册 '" + (files.path / "s.mp3").string() + "'").code, 0);
        ASSERT_EQ(run("album set-stay-all 相册 1").code, 0);
    }
    void song(int seconds, const char* name) {
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=" + std::to_string(seconds) +
            " -c:a libmp3lame '" + (files.path / name).string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string out(const char* name) { return (files.path / name).string(); }
};

}  // namespace

TEST_F(MakeFixture, ProducesACompliantFileAndProtectsExistingOnes) {
    const std::string file = out("album.mpg");
    Result r = run("make 相册 -o '" + file + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(file), std::string::npos);
    EXPECT_NE(r.out.find("152 frames"), std::string::npos) << r.out;  // 2 × (51 + 25)
    const std::string check =
        std::string(std::getenv("ROK_BINARY_DIR")) + "/tools/disc-check/disc-check '" + file + "' vcd";
    EXPECT_EQ(std::system(check.c_str()), 0);

    r = run("make 相册 -o '" + file + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(run("make 相册 -o '" + file + "' --force --color 102030").code, 0);
}

TEST_F(MakeFixture, UsageAndRefusals) {
    struct Case {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"make --help", 0, ""},
        {"make", 2, "name the album"},
        {"make 相册 --format bluray", 2, "vcd, svcd or dvd"},
        {"make 相册 --color red", 2, "RRGGBB"},
        {"make 相册 --color 000000 --backgrounds", 2, "exclude"},
        {"make 无此相册 -o '" + out("x.mpg") + "'", 1, "no album named"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // 2 pictures need more than 4 s of music to be spread over it.
    ASSERT_EQ(run("album delete-all-songs 相册 --yes").code, 0);
    song(4, "short.mp3");
    ASSERT_EQ(run("album import-music 相册 '" + out("short.mp3") + "'").code, 0);
    Result r = run("make 相册 --sync -o '" + out("sync.mpg") + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("音乐太短"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out("sync.mpg")));
}

TEST_F(MakeFixture, InterruptKeepsThePartialFile) {
    ASSERT_EQ(run("album set-stay-all 相册 600").code, 0);
    const std::string file = out("long.mpg");
    const std::string errFile = out("make-stderr.txt");
    // Interrupted once the run reports progress, however slow the machine is to get there.
    Result r = run("make 相册 -o '" + file + "' 2>'" + errFile + "' & pid=$!; " +
                   "for i in $(seq 600); do grep -q '%' '" + errFile +
                   "' 2>/dev/null && break; sleep 0.1; done; " + "sleep 1; kill -INT $pid; wait $pid");
    const auto err = readBytes(errFile);
    const std::string text(err.begin(), err.end());
    EXPECT_EQ(r.code, 130) << text;
    EXPECT_NE(text.find("aborted"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The summary gives the frames and rate the written file holds, read back with another reader.
TEST_F(MakeFixture, SummaryTellsWhatTheFileHolds) {
    struct Case {
        const char* args;
        const char* rate;
    } cases[] = {{"", "25"}, {" --ntsc", "29.97"}, {" --format dvd --ntsc", "29.97"}};
    for (const Case& c : cases) {
        const std::string file = out("summary.mpg");
        Result r = run("make 相册 --force -o '" + file + "'" + c.args);
        ASSERT_EQ(r.code, 0) << c.args << "\n" << r.err;
        std::string frames;
        FILE* p = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=nb_read_frames -of csv=p=0 '" +
                         file + "'")
                            .c_str(),
                        "r");
        ASSERT_NE(p, nullptr);
        char buf[64];
        while (fgets(buf, sizeof buf, p)) frames += buf;
        pclose(p);
        frames.erase(frames.find_first_not_of("0123456789"));  // MPEG-2 adds a comma and a line
        ASSERT_FALSE(frames.empty());
        EXPECT_NE(r.out.find("(" + frames + " frames at " + c.rate + " per second)"), std::string::npos)
            << c.args << "\n"
            << r.out;
    }
}

// A song whose copy is gone stops the run before anything is written; an album without songs gets a
// silent sound track and a note that says so.
TEST_F(MakeFixture, MissingSongsStopTheRunAndNoSongsGiveSilence) {
    std::filesystem::remove(home.path / "相册" / "M0.mp3");
    const std::string file = out("nosound.mpg");
    Result r = run("make 相册 -o '" + file + "'");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("s.mp3"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(file), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_EQ(run("album delete-all-songs 相册 --yes").code, 0);
    r = run("make 相册 -o '" + file + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("152 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("no songs"), std::string::npos) << r.err;
    FILE* p = popen(
        ("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + file + "'")
            .c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    char codec[32] = {};
    EXPECT_NE(std::fgets(codec, sizeof codec, p), nullptr);
    pclose(p);
    EXPECT_EQ(std::string(codec), "mp2\n");
}
