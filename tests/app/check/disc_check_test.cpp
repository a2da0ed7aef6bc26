// The compliance check on files made by FFmpeg: its disc targets pass, and files that break one rule each
// are flagged with the line that names it.
#include "app/check/disc_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../store/temp_dir.h"
#include "app/i18n/language.h"

namespace {

// Runs the disc check on short movies that the ffmpeg program encodes into a temporary folder, so
// ffmpeg must be on the PATH. The fixture switches the texts to English for each test, because
// verdicts and faults are compared word for word, and back to Chinese afterwards. The tests go
// from files that fit, through files with one setting changed, to a disc and norm named by the
// caller and to unreadable input. The last test needs no file: it gives plain byte counts to the
// space check.
struct CheckFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(i18n::UseLanguage(i18n::Language::English)); }
    void TearDown() override { i18n::UseLanguage(i18n::Language::Chinese); }

    // Two seconds of a test picture with stereo sound, encoded with ffmpeg's ARGS.
    std::string encode(const std::string& name, const std::string& args) {
        const std::string file = (dir.path / (name + ".mpg")).string();
        // ARGS follow both inputs and precede the file name, so ffmpeg applies them to the output.
        // They are left unquoted for the shell to split into options; only the file name is
        // quoted.
        const std::string cmd =
            "ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=duration=2:size=320x240:rate=25 -f lavfi -i "
            "sine=duration=2,aformat=channel_layouts=stereo " +
            args + " '" + file + "'";
        // An EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
        // result. The test therefore goes on with whatever file there is, and the failure shows
        // the command.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return file;
    }
};

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace

TEST_F(CheckFixture, FFmpegDiscTargetsFitAndTheirFormatIsReadFromTheStream) {
    // The two norms of DVD and VCD are covered, so both the format and the ntsc flag have to be
    // told apart from the file alone.
    const struct {
        const char* args;
        albrava::DiscFormat format;
        bool ntsc;
        const char* verdict;
    } cases[] = {
        {"-target pal-dvd -aspect 4:3", albrava::DiscFormat::DVD, false, "checked: fits a DVD"},
        {"-target ntsc-dvd -aspect 4:3", albrava::DiscFormat::DVD, true, "checked: fits a DVD"},
        {"-target ntsc-vcd", albrava::DiscFormat::VCD, true, "checked: fits a VCD"},
        {"-target pal-vcd -aspect 4:3", albrava::DiscFormat::VCD, false, "checked: fits a VCD"},
    };
    for (const auto& c : cases) {
        // Every round writes the same file name; ffmpeg's -y lets it overwrite the last one.
        const albrava::DiscCheckReport r = albrava::CheckDiscFile(encode("good", c.args));
        EXPECT_TRUE(r.Fits()) << c.args << "\n" << joined(r.faults);
        EXPECT_EQ(r.format, c.format) << c.args;
        EXPECT_EQ(r.ntsc, c.ntsc) << c.args;
        EXPECT_EQ(albrava::DiscCheckVerdict(r), c.verdict) << c.args;
    }
}

TEST_F(CheckFixture, EachBrokenRuleIsFlaggedWithItsLine) {
    // The extra options come after the target and replace one of its settings. For instance, -g 30
    // stretches the GOP of a PAL DVD from its limit of 15 to 30 pictures.
    const struct {
        const char* name;
        const char* args;
        const char* line;
    } cases[] = {
        {"size", "-target pal-dvd -aspect 4:3 -s 640x576", "the video size is 640x576, DVD needs 720x576"},
        {"rate", "-target pal-dvd -aspect 4:3 -r 30000/1001",
         "the frame rate code is 4, DVD needs 3 (25 Hz)"},
        {"square", "-target pal-vcd -aspect 352:288", "the aspect code is 1, VCD needs 8 (4:3)"},
        {"dvd-44k", "-target pal-dvd -aspect 4:3 -ar 44100",
         "the sound rate is 44100 Hz, DVD needs 48000 Hz"},
        {"vcd-rate", "-target pal-vcd -aspect 4:3 -b:v 1500k -maxrate:v 1500k -minrate:v 1500k",
         "the video bit rate is 1500 kbit/s, VCD needs a constant 1150 kbit/s"},
        {"gop", "-target pal-dvd -aspect 4:3 -g 30", "a GOP holds 30 pictures, DVD allows 15"},
        {"ntsc-gop", "-target ntsc-vcd -g 24", "a GOP holds 24 pictures, VCD allows 18"},
    };
    for (const auto& c : cases) {
        const albrava::DiscCheckReport r = albrava::CheckDiscFile(encode(c.name, c.args));
        EXPECT_FALSE(r.Fits()) << c.name;
        // The line is searched for among all the faults, so a case still passes if its change
        // breaks a second rule as well.
        EXPECT_NE(std::find(r.faults.begin(), r.faults.end(), c.line), r.faults.end()) << c.name << "\n"
                                                                                       << joined(r.faults);
        // rfind with position 0 can match only at the start, so this tests a prefix. The article
        // "a" suits DVD and VCD; an SVCD verdict says "an".
        EXPECT_EQ(albrava::DiscCheckVerdict(r).rfind("checked: does not fit a ", 0), 0u) << c.name;
    }
}

TEST_F(CheckFixture, TheCallerDecidesTheDiscAndNormWhenGiven) {
    const std::string file = encode("pal-dvd", "-target pal-dvd -aspect 4:3");
    // The PAL file is judged as an NTSC DVD, so 480 lines are demanded although the stream has
    // 576: the arguments win over what the file shows.
    albrava::DiscCheckReport r = albrava::CheckDiscFile(file, albrava::DiscFormat::DVD, true);
    EXPECT_NE(std::find(r.faults.begin(), r.faults.end(), "the video size is 720x576, DVD needs 720x480"),
              r.faults.end())
        << joined(r.faults);
    // Only the disc is given here. The norm still comes from the file, which is why the fault asks
    // for 576 lines.
    r = albrava::CheckDiscFile(file, albrava::DiscFormat::SVCD);
    EXPECT_FALSE(r.ntsc);
    EXPECT_EQ(albrava::DiscCheckVerdict(r), "checked: does not fit an SVCD");
    EXPECT_NE(std::find(r.faults.begin(), r.faults.end(), "the video size is 720x576, SVCD needs 480x576"),
              r.faults.end())
        << joined(r.faults);

    // Neither a missing file nor one that is no MPEG passes, and neither crashes the check.
    std::ofstream(dir.path / "text.mpg") << "not a movie";
    for (const std::string& bad : {(dir.path / "missing.mpg").string(), (dir.path / "text.mpg").string()}) {
        r = albrava::CheckDiscFile(bad);
        EXPECT_FALSE(r.Fits()) << bad;
        // A file that cannot be judged must also say why, not just fail.
        EXPECT_FALSE(r.faults.empty()) << bad;
    }
}

TEST(DiscSpace, TheStreamMustFitTheDisc) {
    // This test has no fixture, so it sets the language itself and restores it on its last line.
    // The checks between are EXPECTs, which do not return early and skip that.
    ASSERT_TRUE(i18n::UseLanguage(i18n::Language::English));
    using albrava::DiscFormat;
    // File stands for the known size of a finished stream; the other two are sizes foreseen for an
    // output, either close or as a ceiling.
    enum Size { File, Exact, UpperBound };
    // Sizes are decimal: 1066716000 bytes read as 1.07 GB. For the CD formats there are two steps,
    // a note above 74 minutes and a failure above 80. A ceiling that is too large is the one
    // uncertain outcome, since the real output may be smaller; a ceiling that fits is certain. MP4
    // has no disc to fill, so even 9 GB passes without a line.
    const struct {
        DiscFormat format;
        int64_t bytes;
        Size size;
        double seconds;
        bool fits, certain;
        const char* line;
    } cases[] = {
        // The 1 h 42 min VCD.
        {DiscFormat::VCD, 1066716000, File, 0, false, true,
         "the stream is 1.07 GB, more than an 80-minute CD holds (834 MB)"},
        {DiscFormat::VCD, 834316000, File, 0, true, true,
         "the stream is 834 MB: it needs an 80-minute CD (a 74-minute CD holds 772 MB)"},
        {DiscFormat::SVCD, 771568000, File, 0, true, true, ""},
        {DiscFormat::DVD, 4800000000, File, 0, false, true,
         "the stream is 4.80 GB, more than a 4.7 GB DVD holds (4.70 GB)"},
        {DiscFormat::DVD, 4698275840, File, 0, true, true, ""},
        {DiscFormat::VCD, 1066716000, Exact, 6120, false, true,
         "the output will be about 1.07 GB (1:42:00 long), more than an 80-minute CD holds (834 MB)"},
        {DiscFormat::VCD, 800000000, Exact, 2900, true, true,
         "the output will be about 800 MB (0:48:20 long): it needs an 80-minute CD (a 74-minute CD holds 772 "
         "MB)"},
        {DiscFormat::DVD, 5600000000, UpperBound, 7200, false, false,
         "the output may be up to about 5.60 GB (2:00:00 long), more than a 4.7 GB DVD holds (4.70 GB)"},
        {DiscFormat::SVCD, 800000000, UpperBound, 2900, true, true,
         "the output may be up to about 800 MB (0:48:20 long): it may need an 80-minute CD (a 74-minute CD "
         "holds 772 MB)"},
        {DiscFormat::MP4, 9000000000, File, 0, true, true, ""},
    };
    for (const auto& c : cases) {
        // Finished files use the call without a length, so their lines name no duration. Foreseen
        // sizes pass seconds, and 6120 appears as 1:42:00.
        const albrava::DiscSpace space =
            c.size == File ? albrava::CheckDiscSpace(c.format, c.bytes)
                           : albrava::CheckDiscSpace(c.format, c.bytes, c.seconds, c.size == UpperBound);
        EXPECT_EQ(space.fits, c.fits) << c.bytes;
        EXPECT_EQ(space.certain, c.certain) << c.bytes;
        EXPECT_EQ(space.line, c.line) << c.bytes;
    }
    i18n::UseLanguage(i18n::Language::Chinese);
}
