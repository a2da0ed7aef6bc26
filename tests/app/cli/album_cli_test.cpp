// `albrava album …` end to end: exit codes, messages, and the album it leaves on disk.
#include "cli_fixture.h"

#include <QImage>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

TEST_F(CliFixture, ExitCodesAndMessages) {
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {"--help", 0},
        {"album", 2},
        {"album --help", 0},
        {"album bogus", 2},
        {"album create", 2},
        {"album create a", 0},
        {"album create a", 1},
        {"album create '../x'", 1},
        {"album create Album", 1},
        {"album list extra", 2},
        {"album show missing", 1},
        {"album set-stay-all a 0", 2},
        {"album set-stay-all a 3601", 2},
        {"album set-stay-all a 3600", 0},
        {"album set-picture a 1", 1},
        {"album set-picture a x", 2},
        {"album set-picture a 1 --effect 106", 2},
        {"album set-picture a 1 --stay", 2},
        {"album move a --picture 1", 2},
        {"album move a --picture --song 1 up", 2},
        {"album delete a", 1},  // no terminal to ask and no --yes
        {"album delete-all-songs a", 1},
        {"no-such-subcommand", 2},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        if (c.code != 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') >= 1 && !r.err.empty(), true) << c.args;
        }
    }
    const char* actions[] = {"list",
                             "create",
                             "delete",
                             "show",
                             "import-pictures",
                             "import-music",
                             "set-picture",
                             "set-stay-all",
                             "move",
                             "delete-picture",
                             "delete-song",
                             "delete-all-pictures",
                             "delete-all-songs"};
    for (const char* a : actions) {
        Result r = run(std::string("album ") + a + " --help");
        EXPECT_EQ(r.code, 0) << a;
        EXPECT_NE(r.out.find("usage: albrava album"), std::string::npos) << a;
    }
    EXPECT_EQ(run("album list").out, "a\n");
}

TEST_F(CliFixture, AlbumLifecycle) {
    ASSERT_EQ(run("album create '相册 一'").code, 0);
    writeBytes(files.path / "bad.jpg", {1, 2, 3});
    Result imp = run("album import-pictures '相册 一' " + picture("one.png") + " '" +
                     (files.path / "bad.jpg").string() + "' " + picture("two.bmp"));
    EXPECT_EQ(imp.code, 1);
    EXPECT_NE(imp.out.find("imported 2 picture(s)"), std::string::npos);
    EXPECT_NE(imp.err.find("skipped " + (files.path / "bad.jpg").string() + ": "), std::string::npos);

    EXPECT_EQ(run("album set-picture '相册 一' 2 --title 标题 --stay 7 --effect 5").code, 0);
    EXPECT_EQ(run("album move '相册 一' --picture 2 up").code, 0);
    EXPECT_EQ(run("album move '相册 一' --picture 1 up").code, 1);
    Result show = run("album show '相册 一'");
    EXPECT_EQ(show.code, 0);
    EXPECT_EQ(show.out,
              "pictures: 2\n"
              "1\t7\t由右侧渐铺至左\t标题\ttwo.bmp\n"
              "2\t3\t随机效果\t\tone.png\n"
              "songs: 0\n");
    EXPECT_TRUE(std::filesystem::exists(home.path / "相册 一" / "P1.jpg"));

    EXPECT_EQ(run("album delete-picture '相册 一' 3").code, 1);
    EXPECT_EQ(run("album delete-picture '相册 一' 1").code, 0);
    EXPECT_FALSE(std::filesystem::exists(home.path / "相册 一" / "P1.jpg"));
    EXPECT_EQ(run("album delete-all-pictures '相册 一' --yes").code, 0);
    EXPECT_EQ(run("album show '相册 一'").out, "pictures: 0\nsongs: 0\n");
    EXPECT_EQ(run("album delete '相册 一' --yes").code, 0);
    EXPECT_FALSE(std::filesystem::exists(home.path / "相册 一"));
    EXPECT_EQ(run("album list").out, "");
}

TEST_F(CliFixture, InterruptKeepsRecordsAndFilesInStep) {
    ASSERT_EQ(run("album create a").code, 0);
    QImage img(1200, 900, QImage::Format_RGB32);
    img.fill(qRgb(90, 120, 150));
    std::string list;
    for (int i = 0; i < 12; ++i) {
        std::string p = (files.path / ("p" + std::to_string(i) + ".png")).string();
        img.save(QString::fromStdString(p));
        list += " '" + p + "'";
    }
    std::string cmd = "ALBRAVA_HOME='" + home.path.string() + "' exec '" + std::getenv("ALBRAVA_EXE") +
                      "' album import-pictures a" + list + " >/dev/null 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Interrupt once the first copy appears, so that the import is under way.
    for (int i = 0; i < 600 && !std::filesystem::exists(home.path / "a" / "P0.jpg"); ++i) usleep(100 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);  // finished the file in hand, not killed
    Result show = run("album show a");
    int records = std::count(show.out.begin(), show.out.end(), '\n') - 2;
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.path / "a"))
        copies += e.path().extension() == ".jpg";
    EXPECT_EQ(records, copies);
}

TEST_F(CliFixture, ControlCharactersAreRefusedInTitlesAndEscapedWhenShown) {
    ASSERT_EQ(run("album create a").code, 0);
    // A source whose name holds a newline and a colour escape: the remark takes the name as it is.
    ASSERT_EQ(run("album import-pictures a " + picture("two\nlines\x1b[31m.png")).code, 0);
    Result bad = run("album set-picture a 1 --title \"$(printf 't\\n\\033[31mred')\"");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("the title contains a control character"), std::string::npos) << bad.err;
    EXPECT_EQ(run("album set-picture a 1 --title \"$(printf 'C1 \\302\\233')\"").code, 2);
    EXPECT_EQ(run("album set-picture a 1 --title 'plain 标题'").code, 0);
    Result show = run("album show a");
    EXPECT_EQ(show.code, 0);
    EXPECT_EQ(show.out,
              "pictures: 1\n"
              "1\t3\t随机效果\tplain 标题\ttwo\\nlines\\x1b[31m.png\n"
              "songs: 0\n");
}

TEST_F(CliFixture, PictureNamesThatAreNotUtf8AreImported) {
    ASSERT_EQ(run("album create a").code, 0);
    // Latin-1 "é": the names' bytes are not UTF-8, so they are given their names outside Qt.
    std::string args;
    for (const char* ext : {".png", ".bmp"}) {
        picture(std::string("made") + ext);
        const std::string named = (files.path / "caf\xe9").string() + ext;
        std::filesystem::rename(files.path / (std::string("made") + ext), named);
        args += " '" + named + "'";
    }
    Result r = run("album import-pictures a" + args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("imported 2 picture(s)"), std::string::npos) << r.out;
}

namespace {

std::string probe(const std::filesystem::path& file, const char* entries) {
    FILE* p = popen(
        ("ffprobe -v error -show_entries " + std::string(entries) + " -of csv=p=0 '" + file.string() + "'")
            .c_str(),
        "r");
    std::string text;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) text += buf;
    if (p) pclose(p);
    return text;
}

}  // namespace

// Songs in other formats are stored as MP3 of about the same length; MP3 songs are copied as they are.
TEST_F(CliFixture, SongsAreStoredAsMp3) {
    ASSERT_EQ(run("album create a").code, 0);
    const char* sources[][2] = {{"flac -f flac", "s.flac"}, {"pcm_s16le", "s.wav"}, {"libvorbis", "s.ogg"},
                                {"aac", "s.m4a"},           {"libopus", "s.opus"},  {"libmp3lame", "s.mp3"}};
    std::string list;
    for (const auto& s : sources) {
        const std::string path = (files.path / s[1]).string();
        const std::string cmd =
            std::string("ffmpeg -v error -y -f lavfi -i sine=duration=7.5 -c:a ") + s[0] + " '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << s[1];
        list += " '" + path + "'";
    }
    Result r = run("album import-music a" + list);
    ASSERT_EQ(r.code, 0) << r.err;
    for (int i = 0; i < 6; ++i) {
        const auto copy = home.path / "a" / ("M" + std::to_string(i) + ".mp3");
        EXPECT_EQ(probe(copy, "stream=codec_name"), "mp3\n") << sources[i][1];
        EXPECT_NEAR(std::stod("0" + probe(copy, "format=duration")), 7.5, 0.1) << sources[i][1];
    }
    EXPECT_EQ(readBytes(home.path / "a" / "M5.mp3"), readBytes(files.path / "s.mp3"));
    EXPECT_NE(run("album show a").out.find("\t7\ts.flac\t"), std::string::npos);
    const std::string help = run("album import-music --help").out;
    for (const char* format : {"MP3", "WAV", "FLAC", "Ogg", "M4A", "AAC", "Opus"})
        EXPECT_NE(help.find(format), std::string::npos) << format;
}

// A file that is no song is named with the reason; FFmpeg's own log stays off the terminal unless asked.
TEST_F(CliFixture, UnplayableSongsAreNamedWithoutTheDecoderLog) {
    ASSERT_EQ(run("album create a").code, 0);
    const auto good = files.path / "good.mp3";
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=3 -c:a libmp3lame '" + good.string() + "'")
                        .c_str()),
        0);
    // A song with noise in the middle decodes with complaints; noise alone is no song.
    std::vector<uint8_t> bytes = readBytes(good), damaged(bytes.begin(), bytes.begin() + 3000);
    damaged.insert(damaged.end(), 4000, 0x5A);
    damaged.insert(damaged.end(), bytes.begin() + 7000, bytes.end());
    writeBytes(files.path / "damaged.mp3", damaged);
    writeBytes(files.path / "noise.mp3", std::vector<uint8_t>(5000, 0x5A));
    const std::string args =
        " '" + (files.path / "damaged.mp3").string() + "' '" + (files.path / "noise.mp3").string() + "'";
    Result r = run("album import-music a" + args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("not a playable song: " + (files.path / "noise.mp3").string() + " ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(" @ 0x"), std::string::npos) << r.err;
    r = run("--verbose album import-music a" + args);
    EXPECT_NE(r.err.find(" @ 0x"), std::string::npos) << r.err;
}
