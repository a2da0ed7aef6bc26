// `albrava album …` end to end: exit codes, messages, and the album it leaves on disk.
#include "cli_fixture.h"

#include "app/store/pub.h"

#include <QImage>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>

// The cases run in order against one data folder, so later ones rely on what earlier ones left:
// the first "album create a" succeeds, the second fails because the album is there, and the
// commands after them need that album.
TEST_F(CliFixture, ExitCodesAndMessages) {
    // Code 2 stands for a command line that makes no sense, code 1 for a well-formed one that
    // cannot be carried out. "set-picture a x" gives 2 because x is no number, while "set-picture
    // a 1" gives 1 because the album holds no picture yet. The stay runs up to and including 3600,
    // so 3601 and 0 are refused as usage errors.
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
            // A failure has to put at least one complete line on stderr; what it says is left to
            // the tests of the single commands.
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
    // Help has to win over the check for required arguments: none of these commands names an
    // album, yet each must exit with 0 and print its usage on stdout.
    for (const char* a : actions) {
        Result r = run(std::string("album ") + a + " --help");
        EXPECT_EQ(r.code, 0) << a;
        EXPECT_NE(r.out.find("usage: albrava album"), std::string::npos) << a;
    }
    // One line proves two things: the refused names created no album, and the delete without --yes
    // left "a" in place.
    EXPECT_EQ(run("album list").out, "a\n");
}

TEST_F(CliFixture, AlbumLifecycle) {
    ASSERT_EQ(run("album create '相册 一'").code, 0);
    writeBytes(files.path / "bad.jpg", {1, 2, 3});
    // An unreadable file between two good ones must not stop the import. Both good ones are stored
    // and counted, but the exit code is still 1, so a script can tell that something was skipped.
    Result imp = run("album import-pictures '相册 一' " + picture("one.png") + " '" +
                     (files.path / "bad.jpg").string() + "' " + picture("two.bmp"));
    EXPECT_EQ(imp.code, 1);
    EXPECT_NE(imp.out.find("imported 2 picture(s)"), std::string::npos);
    EXPECT_NE(imp.err.find("skipped " + (files.path / "bad.jpg").string() + ": "), std::string::npos);

    EXPECT_EQ(run("album set-picture '相册 一' 2 --title 标题 --stay 7 --effect 5").code, 0);
    EXPECT_EQ(run("album move '相册 一' --picture 2 up").code, 0);
    // Row 2 has just become row 1, so there is no place further up, and a move that cannot be made
    // is an error.
    EXPECT_EQ(run("album move '相册 一' --picture 1 up").code, 1);
    Result show = run("album show '相册 一'");
    EXPECT_EQ(show.code, 0);
    // The tab-separated fields are row number, stay in seconds, effect, title and source name. The
    // row that was set and moved now comes first with its own values; the other still has the
    // defaults of 3 seconds and a random effect, with an empty title between two tabs.
    EXPECT_EQ(show.out,
              "pictures: 2\n"
              "1\t7\t由右侧渐铺至左\t标题\ttwo.bmp\n"
              "2\t3\t随机效果\t\tone.png\n"
              "songs: 0\n");
    EXPECT_TRUE(std::filesystem::exists(home.path / "相册 一" / "P1.jpg"));

    EXPECT_EQ(run("album delete-picture '相册 一' 3").code, 1);
    // A move reorders the records and leaves the copies' names alone. Row 1 is now two.bmp,
    // imported second and stored as P1.jpg, so deleting row 1 has to remove P1.jpg and not P0.jpg.
    EXPECT_EQ(run("album delete-picture '相册 一' 1").code, 0);
    EXPECT_FALSE(std::filesystem::exists(home.path / "相册 一" / "P1.jpg"));
    // Stdin is /dev/null in these tests, so a command that asks before it deletes needs --yes.
    EXPECT_EQ(run("album delete-all-pictures '相册 一' --yes").code, 0);
    EXPECT_EQ(run("album show '相册 一'").out, "pictures: 0\nsongs: 0\n");
    EXPECT_EQ(run("album delete '相册 一' --yes").code, 0);
    EXPECT_FALSE(std::filesystem::exists(home.path / "相册 一"));
    EXPECT_EQ(run("album list").out, "");
}

// A name is stored without the blanks around it, and every command finds the album by it typed either way.
TEST_F(CliFixture, PaddedAlbumNamesAreTheTrimmedName) {
    ASSERT_EQ(run("album create '  padded  '").code, 0);
    EXPECT_EQ(run("album list").out, "padded\n");
    // The order matters: the picture must be imported before it can be changed and shown, and the
    // delete comes last. An empty expected text is found in any output, so for set-picture just
    // the exit code counts.
    const struct {
        std::string args;
        std::string out;
    } cases[] = {
        {"album import-pictures '  padded  ' " + picture("one.png"), "imported 1 picture(s)"},
        {"album set-picture '  padded  ' 1 --title T", ""},
        {"album show '  padded  '", "pictures: 1"},
        {"album show padded", "1\t3\t随机效果\tT\tone.png"},
        {"album delete ' padded' --yes", "deleted"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 0) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_EQ(run("album list").out, "");
}

// A row number that is not in the list says which rows there are.
TEST_F(CliFixture, RowNumbersOutsideTheListNameTheRows) {
    ASSERT_EQ(run("album create a").code, 0);
    // The first case needs the album empty and the second fills it with two pictures, so the order
    // cannot change. A number outside the rows, even 0 or -1, is well formed and gives code 1;
    // text that is no number, or one too long for an integer, gives code 2.
    const struct {
        std::string args;
        int code;
        std::string said;
    } cases[] = {
        {"album delete-picture a 1", 1, "there is no picture 1 (the album has no pictures)"},
        {"album import-pictures a " + picture("one.png") + " " + picture("two.png"), 0, ""},
        {"album delete-picture a 0", 1, "there is no picture 0 (the album has 2 pictures, numbered 1 to 2)"},
        {"album delete-picture a 3", 1, "there is no picture 3 (the album has 2 pictures, numbered 1 to 2)"},
        {"album move a --picture -1 up", 1, "there is no picture -1"},
        {"album delete-song a 1", 1, "there is no song 1 (the album has no songs)"},
        {"album delete-picture a x", 2, "INDEX must be a row number, not 'x'"},
        {"album delete-picture a 99999999999999999999", 2, "INDEX must be a row number"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("1073741824"), std::string::npos) << r.err;
    }
}

// The album stores which effect was chosen and not its name, so one album made under the fixture's
// Chinese setting can be shown in either language.
TEST_F(CliFixture, ShowNamesTheEffectsInTheUsersLanguage) {
    ASSERT_EQ(run("album create a").code, 0);
    ASSERT_EQ(run("album import-pictures a " + picture("one.png") + " " + picture("two.png")).code, 0);
    ASSERT_EQ(run("album set-picture a 2 --effect 5").code, 0);
    const std::string english =
        "pictures: 2\n1\t3\tRandom effect\t\tone.png\n2\t3\tReveal from right\t\ttwo.png\n";
    const std::string chinese = "pictures: 2\n1\t3\t随机效果\t\tone.png\n2\t3\t由右侧渐铺至左\t\ttwo.png\n";
    // The cases fix the order of precedence: ALBRAVA_LANG beats the locale variables, then LC_ALL,
    // then LC_MESSAGES, then LANG. An empty variable counts as unset. Each case spells out the
    // variables that could otherwise override it, so the locale of whoever runs the tests does not
    // leak in.
    const struct {
        std::string environment, shown;
    } cases[] = {
        {kEnglishUser, english},
        {kChineseUser, chinese},
        {"LC_ALL=zh_CN.UTF-8 LANG=en_US.UTF-8 ALBRAVA_LANG=", chinese},
        {"LC_ALL= LC_MESSAGES=zh_TW.UTF-8 LANG=en_US.UTF-8 ALBRAVA_LANG=", chinese},
        {"LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 ALBRAVA_LANG=en", english},
        {"LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 ALBRAVA_LANG=zh", chinese},
    };
    for (const auto& c : cases) {
        // The fixture puts this text in front of the command, so it takes effect with the next
        // run().
        language = c.environment;
        const Result r = run("album show a");
        EXPECT_EQ(r.code, 0) << c.environment;
        EXPECT_EQ(r.out, c.shown + "songs: 0\n") << c.environment;
    }
}

TEST_F(CliFixture, InterruptKeepsRecordsAndFilesInStep) {
    ASSERT_EQ(run("album create a").code, 0);
    pid_t pid = startImport("a", 1200, 900);
    // Interrupt once the first copy appears, so that the import is under way.
    for (int i = 0; i < 600 && !std::filesystem::exists(home.path / "a" / "P0.jpg"); ++i) usleep(100 * 1000);
    // The shell that startImport forks replaces itself through exec, so this pid is the program
    // itself and the signal reaches it directly. Should the import have ended already, the child
    // is still unreaped and the signal does no harm.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);  // finished the file in hand, not killed
    Result show = run("album show a");
    // Two lines of the output are no records: "pictures: N" at the top and "songs: 0" at the end.
    int records = std::count(show.out.begin(), show.out.end(), '\n') - 2;
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.path / "a"))
        copies += e.path().extension() == ".jpg";
    // The number itself depends on timing and may be anything up to twelve; what must hold is that
    // each record has its copy and no copy lacks a record.
    EXPECT_EQ(records, copies);
}

TEST_F(CliFixture, ControlCharactersAreRefusedInTitlesAndEscapedWhenShown) {
    ASSERT_EQ(run("album create a").code, 0);
    // A source whose name holds a newline and a colour escape: the remark takes the name as it is.
    ASSERT_EQ(run("album import-pictures a " + picture("two\nlines\x1b[31m.png")).code, 0);
    // The shell's printf builds the title, so real newline and escape bytes reach the program as
    // an argument.
    Result bad = run("album set-picture a 1 --title \"$(printf 't\\n\\033[31mred')\"");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("the title contains a control character"), std::string::npos) << bad.err;
    // Octal 302 233 is C2 9B, the UTF-8 form of U+009B. Looking for bytes below 0x20 would not
    // find it, so control characters have to be judged by code point.
    EXPECT_EQ(run("album set-picture a 1 --title \"$(printf 'C1 \\302\\233')\"").code, 2);
    EXPECT_EQ(run("album set-picture a 1 --title 'plain 标题'").code, 0);
    Result show = run("album show a");
    EXPECT_EQ(show.code, 0);
    // The newline and the escape byte of the source name appear as the visible texts \n and \x1b,
    // which keeps one picture on one line and stops a file name from colouring the terminal.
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
        // The picture is first saved under a plain ASCII name, because picture() goes through
        // QString, which would not keep the lone byte E9. The rename then works on raw bytes.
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

// Gives back what ffprobe prints for the asked entries, values without their keys and each line
// with its newline. The result is empty if the command cannot be started or prints nothing, so
// callers must cope with an empty text.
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

// Sixteen colours far apart, so that a JPEG copy still names its source.
QRgb colourOf(int i) {
    // Red and green each take one of four levels, 40, 100, 160 or 220, which alone tells all
    // sixteen apart; blue follows whether i is odd. For i = 5 this gives (100, 100, 40). The
    // closest two colours, such as 0 and 4, are 60 apart in the sum of channel differences, so a
    // copy may drift by less than 30 and still be matched rightly.
    return qRgb(40 + 60 * (i % 4), 40 + 60 * ((i / 4) % 4), i % 2 ? 40 : 220);
}

int nearestColour(QRgb c) {
    // Three channels differ by at most 765 in sum, so the first colour always replaces this start
    // value and -1 is never returned.
    int best = -1, bestDist = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        const QRgb k = colourOf(i);
        const int d =
            std::abs(qRed(c) - qRed(k)) + std::abs(qGreen(c) - qGreen(k)) + std::abs(qBlue(c) - qBlue(k));
        if (d < bestDist) best = i, bestDist = d;
    }
    return best;
}

// The file names of the album's folder that no record of `store` names.
std::vector<std::string> unnamedEntries(const std::filesystem::path& folder, const pub::AlbumStore& store) {
    // These three files belong to the album itself and are named by no picture or song record. The
    // records' names are trimmed before they are compared with the folder. The check goes one way:
    // a record whose file is absent is not reported here.
    std::set<std::string> named = {"PicInfo", "MusicInfo", ".lock"};
    for (const auto& p : store.Pics) named.insert(pub::trimText(p.FileName()));
    for (const auto& m : store.Musics) named.insert(pub::trimText(m.FileName()));
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (!named.count(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
}

// Reads the album through the store and not through the program, in a fresh object, so that it
// sees what other processes have written. The folder is opened and its albums loaded before one
// can be found and selected.
pub::AlbumStore reopen(const TempDir& home, const std::string& album) {
    pub::AlbumStore s;
    s.Open(home.str());
    s.LoadInfo("A");
    s.SelectAlbum(s.FindAlbum(album));
    return s;
}

}  // namespace

// Songs in other formats are stored as MP3 of about the same length; MP3 songs are copied as they are.
TEST_F(CliFixture, SongsAreStoredAsMp3) {
    ASSERT_EQ(run("album create a").code, 0);
    // The first text is pasted after -c:a, so it may carry further options, as the FLAC entry
    // does. The order matters below, where song i of this list is expected as Mi.mp3.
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
        // The leading 0 does not change a number, 07.5 being 7.5, but turns an empty answer into
        // 0. A failed probe then shows up as a wrong length and not as an exception from stod.
        EXPECT_NEAR(std::stod("0" + probe(copy, "format=duration")), 7.5, 0.1) << sources[i][1];
    }
    // Equal bytes show that the MP3 was copied; encoding it again would still pass the codec and
    // length checks above.
    EXPECT_EQ(readBytes(home.path / "a" / "M5.mp3"), readBytes(files.path / "s.mp3"));
    // The list shows whole seconds, 7.5 cut to 7, and the name of the source although the stored
    // copy is M0.mp3.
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
    // The 4000 bytes of noise take the place of bytes 3000 to 6999, so the rest of the song keeps
    // its offset. This needs a source longer than 7000 bytes.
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
    // FFmpeg begins its log lines with a component and its address, as in "[mp3 @ 0x…]", so this
    // piece of text gives its log away.
    EXPECT_EQ(r.err.find(" @ 0x"), std::string::npos) << r.err;
    // The same files with --verbose must bring the log out. Without this half, the silence above
    // could just mean that the decoder had nothing to say.
    r = run("--verbose album import-music a" + args);
    EXPECT_NE(r.err.find(" @ 0x"), std::string::npos) << r.err;
}

TEST_F(CliFixture, TwoImportsAtOnceKeepEveryPictureWithItsOwnCopy) {
    ASSERT_EQ(run("album create a").code, 0);
    std::string lists[2];
    for (int i = 0; i < 16; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colourOf(i));
        const std::string p = (files.path / ("c" + std::to_string(i) + ".png")).string();
        img.save(QString::fromStdString(p));
        // Pictures 0 to 7 go to the first import and 8 to 15 to the second.
        lists[i / 8] += " '" + p + "'";
    }
    std::string both;
    // run() waits for its command, so the shell starts both imports in the background here and
    // waits for the two together. Each one's output, errors included, goes to a file of its own
    // with the exit code as the last line.
    for (int k = 0; k < 2; ++k) {
        const std::string out = (files.path / ("out" + std::to_string(k))).string();
        both += "(ALBRAVA_HOME='" + home.path.string() + "' '" + std::getenv("ALBRAVA_EXE") +
                "' album import-pictures a" + lists[k] + " >'" + out + "' 2>&1; echo $? >>'" + out + "') & ";
    }
    ASSERT_EQ(std::system((both + "wait").c_str()), 0);
    for (int k = 0; k < 2; ++k) {
        const auto b = readBytes(files.path / ("out" + std::to_string(k)));
        const std::string out(b.begin(), b.end());
        EXPECT_EQ(out, "imported 8 picture(s) into \"a\"\n0\n");
    }
    pub::AlbumStore s = reopen(home, "a");
    ASSERT_EQ(s.PicCount(), 16);
    std::set<std::string> sources, copies;
    for (int i = 0; i < s.PicCount(); ++i) {
        const std::string remark = s.Pics[i].Remark();
        sources.insert(remark);
        copies.insert(s.PicPath(i));
        // The remark is the source's file name: "c12.png" without its first letter starts with 12,
        // the index the picture's colour was made from.
        const int source = std::stoi(remark.substr(1));
        QImage copy(QString::fromStdString(s.PicPath(i)));
        ASSERT_FALSE(copy.isNull()) << remark;
        // The colour in the middle of the copy tells which source it was really made from. Had
        // both imports taken the same file name, a record would point at the other's picture.
        EXPECT_EQ(nearestColour(copy.pixel(160, 120)), source) << remark << " in " << s.PicPath(i);
    }
    // Sixteen different sources and sixteen different copies among sixteen records mean that
    // nothing was lost, stored twice or shared.
    EXPECT_EQ(sources.size(), 16u);
    EXPECT_EQ(copies.size(), 16u);
    EXPECT_EQ(unnamedEntries(home.path / "a", s), std::vector<std::string>{});
}

TEST_F(CliFixture, ASecondWriterWaitsThenNamesTheFirst) {
    ASSERT_EQ(run("album create a").code, 0);
    // The test plays the other writer by holding the album's lock file. O_CLOEXEC keeps the
    // descriptor out of the programs run() starts; an inherited one would share this flock and
    // could hold it beyond the close below.
    const int fd = open((home.path / "a" / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const std::string pid = std::to_string(getpid());
    ASSERT_EQ(write(fd, (pid + "\n").data(), pid.size() + 1), static_cast<ssize_t>(pid.size() + 1));
    // The lock is held during the whole call, so the command can return only because it gives up
    // waiting after a while.
    Result r = run("album set-stay-all a 5");
    close(fd);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("album a is being changed by another albrava (pid " + pid + ")"), std::string::npos)
        << r.err;
    EXPECT_EQ(run("album set-stay-all a 5").code, 0);  // free again
}

TEST_F(CliFixture, CopiesOfAKilledImportGoWithTheNextChange) {
    ASSERT_EQ(run("album create a").code, 0);
    ASSERT_EQ(run("album import-pictures a " + picture("keep.png")).code, 0);
    pid_t pid = startImport("a", 1600, 1200);
    // Killed once its second file is under way: a finished copy and an unfinished one are left.
    auto entries = [&] {
        const std::filesystem::directory_iterator all(home.path / "a");
        return std::distance(begin(all), end(all));
    };
    // Counted after the start, so the import may already have added something; waiting for two
    // more entries then just means waiting a little longer.
    const int before = entries();
    for (int i = 0; i < 600 && entries() < before + 2; ++i) usleep(20 * 1000);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up, unlike with the SIGINT
    // of the test above.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Makes sure there are leftovers at all; otherwise the check after the next command would pass
    // without proving anything.
    ASSERT_NE(unnamedEntries(home.path / "a", reopen(home, "a")), std::vector<std::string>{});

    // The command has nothing to do with pictures being added, yet must clear the leftovers while
    // keeping the copy that a record names.
    ASSERT_EQ(run("album set-stay-all a 4").code, 0);
    pub::AlbumStore s = reopen(home, "a");
    EXPECT_EQ(unnamedEntries(home.path / "a", s), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(s.PicPath(0)));
}

TEST_F(CliFixture, TextsBeyondGbkSurviveAndOverlongTitlesAreRefused) {
    const std::string name = "Zoë Ærøskøbing 🎉";
    Result made = run("album create '" + name + "'");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(run("album list").out, name + "\n");
    ASSERT_EQ(run("album import-pictures '" + name + "' " + picture("a.png")).code, 0);
    EXPECT_EQ(run("album set-picture '" + name + "' 1 --title '" + name + "'").code, 0);
    EXPECT_NE(run("album show '" + name + "'").out.find("\t" + name + "\ta.png\n"), std::string::npos);

    // The limit counts bytes, not characters. The second title has eighteen Chinese characters and
    // an x: 37 bytes in GBK and 55 in UTF-8, so it is too long either way although it has just 19
    // characters.
    struct Case {
        std::string title, says;
    } refused[] = {
        {std::string(37, 'x'), "at most 36 bytes"},
        {"标题标题标题标题标题标题标题标题标题x", "at most 36 bytes"},
        {"a\tb", "tab"},
        {"a\nb", "line break"},
    };
    for (const Case& c : refused) {
        Result r = run("album set-picture '" + name + "' 1 --title '" + c.title + "'");
        EXPECT_EQ(r.code, 2) << c.title;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("album set-picture '" + name + "' 1 --title '" + std::string(36, 'x') + "'").code, 0);
    // Read back from the store, the title of exactly 36 bytes must be whole, which shows that the
    // longest allowed one loses nothing at its end.
    EXPECT_EQ(reopen(home, name).Pics[0].Title(), std::string(36, 'x'));

    Result slash = run("album create 'a/b'");
    EXPECT_NE(slash.err.find("cannot contain /"), std::string::npos) << slash.err;
    // A control character cannot be shown as it is, so the message has to name it by its code
    // point.
    Result control = run("album create \"$(printf 'a\\001b')\"");
    EXPECT_NE(control.err.find("U+0001"), std::string::npos) << control.err;
}
