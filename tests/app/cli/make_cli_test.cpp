// `albrava make …` end to end: exit codes, the produced file, overwrite protection and Ctrl-C.
#include "cli_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <vector>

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

TEST_F(MakeFixture, ProgressAndMessagesSpeakTheUsersLanguage) {
    const struct {
        const char* environment;
        const char *progress, *remaining, *tooShort, *needed, *cannotCreate;
    } cases[] = {
        {kEnglishUser, "Progress: 100%", "Time left: ", "The music is too short to synchronise!",
         "2 pictures need more than 4 s of music; there are ", "Cannot create movie file. "},
        {kChineseUser, "完成进度：100%", "剩余时间: ", "音乐太短,无法同步!",
         "2 张图片需要超过 4 秒的音乐，现在只有 ", "无法创建视频文件。"},
    };
    for (const auto& c : cases) {
        language = c.environment;
        Result r = run("make 相册 --force -o '" + out("lang.mpg") + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(c.progress), std::string::npos) << c.environment << "\n" << r.err;
        EXPECT_NE(r.err.find(c.remaining), std::string::npos) << c.environment << "\n" << r.err;
        if (c.environment == std::string(kEnglishUser)) {
            EXPECT_FALSE(hasChinese(r.err)) << r.err;
        }
    }
    // 2 pictures need more than 4 s of music to be spread over it.
    ASSERT_EQ(run("album delete-all-songs 相册 --yes").code, 0);
    song(4, "short.mp3");
    ASSERT_EQ(run("album import-music 相册 '" + out("short.mp3") + "'").code, 0);
    for (const auto& c : cases) {
        language = c.environment;
        Result r = run("make 相册 --sync --force -o '" + out("lang.mpg") + "'");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.tooShort), std::string::npos) << c.environment << "\n" << r.err;
        EXPECT_NE(r.err.find(c.needed), std::string::npos) << c.environment << "\n" << r.err;
        r = run("make 相册 -o '" + out("none/x.mpg") + "'");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.cannotCreate + out("none/x.mpg")), std::string::npos) << c.environment << "\n"
                                                                                     << r.err;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    }
}

TEST_F(MakeFixture, UsageAndRefusals) {
    struct Case {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"make --help", 0, ""},
        {"make", 2, "name the album"},
        {"make 相册 --format bluray", 2, "vcd, svcd, dvd or mp4"},
        {"make 相册 --size 720", 2, "are for --format mp4"},
        {"make 相册 --format mp4 --fps 24", 2, "25, 30, 50 or 60"},
        {"make 相册 --format mp4 --ntsc", 2, "--ntsc is for the disc formats"},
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
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(out("long.partial.mpg")));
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

namespace {

// Runs SCRIPT with bash, the program as $EXE and this test's data folder; returns the exit code.
int bash(const CliFixture& f, const std::string& script) {
    const std::filesystem::path file = f.files.path / "script.sh";
    std::ofstream(file) << "export ALBRAVA_HOME='" << f.home.path.string() << "'\nEXE='"
                        << std::getenv("ALBRAVA_EXE") << "'\n"
                        << script << "\n";
    const int status = std::system(("bash '" + file.string() + "' </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text(const std::string& file) {
    const auto b = readBytes(file);
    return {b.begin(), b.end()};
}

std::string keptMessage(const std::string& partial) {
    return "the partial file is kept: " + partial + " (" +
           std::to_string(std::filesystem::file_size(partial)) + " bytes)";
}

// The names in FOLDER other than those listed.
std::vector<std::string> othersIn(const std::filesystem::path& folder,
                                  const std::vector<std::string>& known) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) names.push_back(n);
    }
    return names;
}

}  // namespace

// A failing --force run writes beside the old file, which stays as it was; what it wrote is kept apart.
// The picture at fault is named as the user knows it: its row and the file it came from.
TEST_F(MakeFixture, AFailedOverwriteKeepsTheOldFile) {
    language = kEnglishUser;
    const std::string file = out("out.mpg"), partial = out("out.partial.mpg");
    ASSERT_EQ(run("make 相册 -o '" + file + "'").code, 0);
    const auto good = readBytes(file);
    struct Case {
        const char* missing;
        bool damaged;      // still there, but no picture: found only when its turn comes
        bool partialKept;  // the first picture's frames were written before the second failed
        const char* named;
    } cases[] = {{"P1.jpg", true, true, "picture 2 (a.jpg): "},
                 {"P0.jpg", false, false, "picture 1 (a.jpg): "}};
    for (const Case& c : cases) {
        std::filesystem::remove(partial);
        if (c.damaged)
            std::ofstream(home.path / "相册" / c.missing) << "no picture";
        else
            ASSERT_TRUE(std::filesystem::remove(home.path / "相册" / c.missing));
        Result r = run("make 相册 --force -o '" + file + "'");
        EXPECT_EQ(r.code, 1) << c.missing << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(file), good) << c.missing;
        EXPECT_EQ(std::filesystem::exists(partial), c.partialKept) << c.missing << "\n" << r.err;
        if (c.partialKept)
            EXPECT_NE(r.err.find(keptMessage(partial)), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("the partial file is kept"), std::string::npos) << r.err;
        EXPECT_EQ(othersIn(files.path, {"out.mpg", "out.partial.mpg", "a.jpg", "s.mp3", "stderr.txt"}),
                  std::vector<std::string>{});
    }
}

// SIGTERM, SIGHUP and a reader that goes away stop the run as Ctrl-C does: the temporaries go, the
// partial file is kept and named, and the exit code tells the signal. A private temporary folder left
// by a process that no longer runs goes at the next start; one of a running process stays.
TEST_F(MakeFixture, SignalsAndAClosedPipeStopTheRunCleanly) {
    ASSERT_EQ(run("album set-stay-all 相册 600").code, 0);
    const std::filesystem::path tmp = files.path / "tmp";
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::filesystem::path stale = tmp / ("tessel-" + std::to_string(gone) + "-aB3dEf");
    const std::filesystem::path live = tmp / ("tessel-" + std::to_string(getpid()) + "-aB3dEf");
    const std::string file = out("long.mpg"), partial = out("long.partial.mpg"), err = out("err.txt");
    const std::string waitForProgress =
        "for i in $(seq 600); do grep -q '%' '" + err + "' 2>/dev/null && break; sleep 0.1; done; sleep 1";
    const std::string make =
        "TMPDIR='" + tmp.string() + "' \"$EXE\" make 相册 -o '" + file + "' 2>'" + err + "'";
    struct Case {
        std::string script;
        int code;
    } cases[] = {
        {make + " & pid=$!\n" + waitForProgress + "\nkill -TERM $pid; wait $pid", 128 + SIGTERM},
        {make + " & pid=$!\n" + waitForProgress + "\nkill -HUP $pid; wait $pid", 128 + SIGHUP},
        {make + " | { " + waitForProgress + "; }\nexit ${PIPESTATUS[0]}", 128 + SIGPIPE},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(stale);
        std::filesystem::create_directories(live);
        std::ofstream(stale / "mpv-1-1.$$$") << "left by a killed run";
        std::filesystem::remove(partial);
        EXPECT_EQ(bash(*this, c.script), c.code) << c.script << "\n" << text(err);
        EXPECT_EQ(othersIn(tmp, {live.filename().string()}), std::vector<std::string>{}) << c.script;
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_TRUE(std::filesystem::exists(partial)) << c.script << "\n" << text(err);
        EXPECT_NE(text(err).find(keptMessage(partial)), std::string::npos) << text(err);
    }
}

// A folder that cannot take the file, or a disk that fills up, is named with the reason.
TEST_F(MakeFixture, UnwritableFoldersAndFullDisksAreNamed) {
    language = kEnglishUser;
    const std::filesystem::path locked = files.path / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        std::string args, message;
        bool needsUser;  // root writes into read-only folders
    } cases[] = {
        {"-o '" + out("none/x.mpg") + "'",
         "Cannot create movie file. " + out("none/x.mpg") + ": No such file or directory", false},
        {"-o '" + out("locked/x.mpg") + "'",
         "Cannot create movie file. " + out("locked/x.mpg") + ": Permission denied", true},
    };
    for (const Case& c : cases) {
        if (c.needsUser && geteuid() == 0) continue;
        Result r = run("make 相册 " + c.args);
        EXPECT_EQ(r.code, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("完成进度"), std::string::npos) << "no encoding before the check\n" << r.err;
    }
    if (geteuid() != 0) GTEST_SKIP() << "full disks are small tmpfs mounts, which need root";
    struct Mount {
        std::filesystem::path at;
        bool made = false;
        explicit Mount(std::filesystem::path p) : at(std::move(p)) {
            std::filesystem::create_directories(at);
            made = std::system(("mount -t tmpfs -o size=128k tmpfs '" + at.string() + "'").c_str()) == 0;
        }
        ~Mount() {
            if (made) std::system(("umount '" + at.string() + "'").c_str());
        }
    } full(files.path / "full");
    ASSERT_TRUE(full.made);
    std::filesystem::create_directories(full.at / "tmp");
    std::filesystem::create_directories(out("tmp"));
    const std::string err = out("err.txt"), fullTmp = (full.at / "tmp").string();
    enum When { Refused, StopsEarly, AtTheEnd };
    struct Full {
        std::string format, tmpdir, output, named;
        When when;
        bool filled;  // not a byte left
    } fulls[] = {
        // A VCD streams at a constant rate: one that cannot fit is refused before anything is coded.
        {"vcd", fullTmp, out("x.mpg"),
         "The temporary folder " + fullTmp + " has 131 kB free; at least 1 MB is needed for the streams.",
         Refused, false},
        {"vcd", out("tmp"), (full.at / "x.mpg").string(),
         "The output's folder " + full.at.string() +
             " has 131 kB free; at least 1 MB is needed for the file.",
         Refused, false},
        {"mp4", out("tmp"), (full.at / "x.mp4").string(),
         "The output's folder " + full.at.string() + " has 0 kB free; at least 4 kB is needed for the file.",
         Refused, true},
        // A DVD's rate has no floor: the streams fill the temporary folder and the run stops at once,
        // naming it.
        {"dvd", fullTmp, out("x.mpg"), "no space left on device: " + fullTmp + "/", StopsEarly, false},
        // The multiplexed file, made once every frame is encoded, fills the output's disk.
        {"dvd", out("tmp"), (full.at / "x.mpg").string(),
         "no space left on device: " + (full.at / "x.partial.mpg").string(), AtTheEnd, false},
    };
    for (const Full& f : fulls) {
        if (f.filled) {
            std::ofstream filler(full.at / "filler");
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        const int code = bash(*this, "TMPDIR='" + f.tmpdir + "' \"$EXE\" make 相册 --format " + f.format +
                                         " -o '" + f.output + "' 2>'" + err + "'");
        std::filesystem::remove(full.at / "filler");
        EXPECT_EQ(code, 1) << text(err);
        EXPECT_NE(text(err).find(f.named), std::string::npos) << text(err);
        if (f.when == Refused) {
            EXPECT_EQ(text(err).find('%'), std::string::npos) << "nothing coded\n" << text(err);
        } else {
            // Said before the run, which may still fit: what a DVD takes is known only at the end.
            const size_t warned = text(err).find("warning: "), progress = text(err).find('%');
            EXPECT_NE(warned, std::string::npos) << text(err);
            if (progress != std::string::npos) {
                EXPECT_LT(warned, progress) << text(err);
            }
        }
        EXPECT_EQ(text(err).find("the partial file is kept"), std::string::npos) << text(err);
        EXPECT_FALSE(std::filesystem::exists(f.output));
        EXPECT_EQ(othersIn(f.tmpdir, {}), std::vector<std::string>{});
        if (f.when == StopsEarly) {
            EXPECT_EQ(text(err).find("100%"), std::string::npos) << text(err);
        }
    }
    EXPECT_EQ(othersIn(full.at, {"tmp"}), std::vector<std::string>{});
}

// "--" ends the options, so an album may be named like one.
TEST_F(MakeFixture, AnAlbumNamedLikeAnOption) {
    ASSERT_EQ(run("album create -- -dash").code, 0);
    ASSERT_EQ(run("album import-pictures -- -dash '" + out("a.jpg") + "'").code, 0);
    ASSERT_EQ(run("album import-music -- -dash '" + out("s.mp3") + "'").code, 0);
    Result shown = run("album show -- -dash --help");
    EXPECT_NE(shown.code, 0) << "--help after -- is a name, not a request for help";
    // "--" protects the name after it; options may come before or after.
    const struct {
        std::string args;
        int code;
    } cases[] = {
        {"make -o '" + out("d1.mpg") + "' -- -dash", 0},
        {"make -- -dash -o '" + out("d2.mpg") + "'", 0},
        {"make -- -dash --format dvd -o '" + out("d3.mpg") + "'", 0},
        {"make -- -dash -- -o", 2},  // a second name
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    }
}

// What would fail only after the whole encode is refused before it, with the reason, and leaves nothing.
TEST_F(MakeFixture, WhatCanFailIsCheckedBeforeEncoding) {
    language = kEnglishUser;
    const std::filesystem::path album = home.path / "相册";
    const std::filesystem::path folder = files.path / "folder";
    std::filesystem::create_directories(folder);
    const auto song = readBytes((album / "M0.mp3").string());
    const std::filesystem::path background = home.path / "BackPic" / "b.jpg";
    std::filesystem::create_directories(background.parent_path());
    std::filesystem::copy_file(out("a.jpg"), background);
    struct Case {
        std::string args, message;
        const char* removed;  // a picture copy taken away behind the program's back
    } cases[] = {
        {"-o ''", "No output file was given.", nullptr},
        {"-o '" + folder.string() + "' --force", folder.string() + " is a folder; give a file name.",
         nullptr},
        {"-o '" + out("new") + "/'", out("new") + "/ is a folder", nullptr},
        {"-o '" + (album / "x.mpg").string() + "'", "inside the album's own folder", nullptr},
        {"-o '" + (album / "M0.mp3").string() + "' --force", "inside the album's own folder", nullptr},
        {"--backgrounds b.jpg -o '" + background.string() + "' --force",
         "The output " + background.string() + " is a file the production reads.", nullptr},
        {"-o '" + out("x.mpg") + "'",
         "picture 2 (a.jpg): its copy in the album, P1.jpg, cannot be read: No such file", "P1.jpg"},
    };
    for (const Case& c : cases) {
        if (c.removed) {
            ASSERT_TRUE(std::filesystem::remove(album / c.removed));
        }
        // Run from the files folder: a file named by an empty path would land there.
        const std::string err = out("err.txt");
        const int code = bash(*this, "cd '" + files.path.string() + "' && " + language +
                                         " \"$EXE\" make 相册 " + c.args + " 2>'" + err + "'");
        EXPECT_EQ(code, 1) << c.args << "\n" << text(err);
        EXPECT_NE(text(err).find(c.message), std::string::npos) << c.args << "\n" << text(err);
        EXPECT_EQ(text(err).find('%'), std::string::npos) << "nothing encoded\n" << text(err);
        EXPECT_EQ(othersIn(files.path, {"a.jpg", "s.mp3", "stderr.txt", "err.txt", "script.sh", "folder"}),
                  std::vector<std::string>{})
            << c.args;
        EXPECT_EQ(othersIn(folder, {}), std::vector<std::string>{}) << c.args;
    }
    EXPECT_EQ(readBytes((album / "M0.mp3").string()), song);
    EXPECT_EQ(readBytes(background.string()), readBytes(out("a.jpg")));
}

// A damaged dwell time is made at the nearest limit with a warning naming the picture; the record
// file stays as it was.
TEST_F(MakeFixture, DwellTimesOutOfRangeAreTakenAtTheNearestLimit) {
    language = kEnglishUser;
    ASSERT_EQ(run("album set-picture 相册 1 --title Sunrise").code, 0);
    const std::filesystem::path info = home.path / "相册" / "PicInfo";
    auto bytes = readBytes(info.string());
    ASSERT_EQ(bytes.size(), 2 * 324u);
    const int32_t damaged = -7;
    std::memcpy(bytes.data(), &damaged, 4);  // little-endian, as the record keeps it
    writeBytes(info, bytes);
    const Result r = run("make 相册 -o '" + out("damaged.mpg") + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.err.find("warning: picture 1 \"Sunrise\" (a.jpg) has a dwell time of -7 s, outside 1 to 3600 s; "
                   "it is made with 1 s."),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("picture 2"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("152 frames"), std::string::npos) << r.out;  // 2 × (51 + 25), as for 1 s each
    EXPECT_EQ(readBytes(info.string()), bytes);
}
