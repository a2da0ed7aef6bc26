// Disc streams made through the tessel calls pass disc-check and the authoring tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "fixtures.h"

using namespace fixtures;

namespace {

struct DiscCase {
    const char* name;
    int codec;
    int width, height;
    bool ntsc;
    bool highQuality;
    const char* disc;  // disc-check target
    int mplexFormat;
    const char* videoEs;
    const char* audioEs;
    int soundRate = 44100;  // rate of the PCM handed to the sound coder
    int hold = 1;           // frames each picture stays
    int frames = 50;
};

const DiscCase kCases[] = {
    {"VcdPal", TESSEL_CODEC_VCD, 352, 288, false, false, "vcd", 1, "mpeg1video", "mp2"},
    {"SvcdPal", TESSEL_CODEC_SVCD, 480, 576, false, false, "svcd", 4, "mpeg2video", "mp2"},
    {"DvdPal", TESSEL_CODEC_DVD, 720, 576, false, false, "dvd", 8, "mpeg2video", "ac3"},
    {"DvdNtsc", TESSEL_CODEC_DVD, 720, 480, true, false, "dvd", 8, "mpeg2video", "ac3"},
    {"DvdPalHighQuality", TESSEL_CODEC_DVD, 720, 576, false, true, "dvd", 8, "mpeg2video", "ac3"},
    // Sound at a rate the disc does not take is coded again while multiplexing.
    {"VcdFrom48kSound", TESSEL_CODEC_VCD, 352, 240, true, true, "vcd", 1, "mpeg1video", "mp2", 48000},
    {"SvcdNtscFrom32kSound", TESSEL_CODEC_SVCD, 480, 480, true, false, "svcd", 4, "mpeg2video", "mp2", 32000},
    // Held pictures, whose repeats are mostly written without the encoder.
    {"SvcdPalHeld", TESSEL_CODEC_SVCD, 480, 576, false, false, "svcd", 4, "mpeg2video", "mp2", 44100, 40,
     100},
    {"DvdPalHeld", TESSEL_CODEC_DVD, 720, 576, false, false, "dvd", 8, "mpeg2video", "ac3", 44100, 40, 100},
    {"DvdNtscHeld", TESSEL_CODEC_DVD, 720, 480, true, false, "dvd", 8, "mpeg2video", "ac3", 48000, 40, 100},
};

std::string quote(const std::string& s) {
    return "'" + s + "'";
}

// Lines of TEXT that contain any of the WORDS.
std::string linesWith(const std::string& text, std::initializer_list<const char*> words) {
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
        for (const char* w : words)
            if (line.find(w) != std::string::npos) {
                found += line + "\n";
                break;
            }
    return found;
}

class DiscStream : public testing::TestWithParam<DiscCase> {};

TEST_P(DiscStream, PassesEveryChecker) {
    const DiscCase& c = GetParam();
    TempDir dir;
    Encoded e =
        encodeMovie(dir, c.codec, c.width, c.height, c.ntsc, c.frames, c.highQuality, c.soundRate, c.hold);
    ASSERT_FALSE(e.output.empty()) << takeMessages();
    std::string out;

    std::string check =
        std::string(getenv("DISC_CHECK")) + " " + quote(e.output) + " " + c.disc + (c.ntsc ? " --ntsc" : "");
    EXPECT_EQ(run(check, &out), 0) << out;

    EXPECT_EQ(decodedFrames(e.output), c.frames);

    if (c.codec == TESSEL_CODEC_DVD) {
        const std::string dvd = dir.path("dvd");
        EXPECT_EQ(run("dvdauthor -o " + quote(dvd) + " -t " + quote(e.output), &out), 0) << out;
        EXPECT_EQ(linesWith(out, {"WARN", "ERR"}), "") << out;
        const char* norm = c.ntsc ? "NTSC" : "PAL";
        EXPECT_EQ(run(std::string("VIDEO_FORMAT=") + norm + " dvdauthor -o " + quote(dvd) + " -T", &out), 0)
            << out;
        EXPECT_EQ(linesWith(out, {"WARN", "ERR"}), "") << out;
    } else {
        const std::string target = c.codec == TESSEL_CODEC_VCD ? "vcd2" : "svcd";
        EXPECT_EQ(
            run("cd " + quote(dir.path("")) + " && vcdimager -t " + target + " " + quote(e.output), &out), 0)
            << out;
        EXPECT_EQ(linesWith(out, {"WARN", "ERROR"}), "") << out;
    }

    const std::string v = dir.path("v.es"), a = dir.path(std::string("a.") + c.audioEs);
    ASSERT_EQ(run("ffmpeg -v error -y -i " + quote(e.output) + " -map 0:v -c copy -f " + c.videoEs + " " +
                      quote(v) + " -map 0:a -c copy -f " + c.audioEs + " " + quote(a),
                  &out),
              0)
        << out;
    EXPECT_EQ(run("mplex -f " + std::to_string(c.mplexFormat) + " -o " + quote(dir.path("re.mpg")) + " " +
                      quote(v) + " " + quote(a),
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("no under-runs detected"), std::string::npos) << out;
    EXPECT_EQ(linesWith(out, {"WARN", "ERR", "too late"}), "") << out;
}

INSTANTIATE_TEST_SUITE_P(Targets, DiscStream, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// disc-check must flag streams that break the rules, one line per fault.
TEST(DiscCheck, FlagsViolations) {
    TempDir dir;
    // An MPEG-2 picture of the wrong size multiplexed as a DVD.
    Encoded wrong = encodeMovie(dir, TESSEL_CODEC_MPEG2, 640, 480, false, 20, false);
    ASSERT_FALSE(wrong.output.empty()) << takeMessages();
    const std::string dvd = dir.path("wrong-dvd.mpg");
    ASSERT_EQ(mpg_mplex(dvd.c_str(), wrong.video.c_str(), wrong.audio.c_str(), 0, TESSEL_CODEC_DVD, 0), 1);
    std::string out;
    const std::string tool = getenv("DISC_CHECK");
    EXPECT_EQ(run(tool + " " + quote(dvd) + " dvd", &out), 1);
    EXPECT_NE(out.find("video size is 640x480, DVD needs 720x576"), std::string::npos) << out;

    // A generic MPEG-1 stream of the VCD size multiplexed as a VCD: its rate is not the VCD's.
    TempDir dir3;
    Encoded generic = encodeMovie(dir3, TESSEL_CODEC_MPEG1, 352, 288, false, 50, false);
    ASSERT_FALSE(generic.output.empty()) << takeMessages();
    const std::string vcd = dir3.path("generic-vcd.mpg");
    ASSERT_EQ(mpg_mplex(vcd.c_str(), generic.video.c_str(), generic.audio.c_str(), 0, TESSEL_CODEC_VCD, 0),
              1);
    EXPECT_EQ(run(tool + " " + quote(vcd) + " vcd", &out), 1);
    EXPECT_NE(out.find("the video bit rate is 1856 kbit/s, VCD needs a constant 1150 kbit/s"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("on average, VCD needs a constant 1150 kbit/s"), std::string::npos) << out;

    // A good PAL DVD is not an NTSC DVD nor a VCD.
    TempDir dir2;
    Encoded good = encodeMovie(dir2, TESSEL_CODEC_DVD, 720, 576, false, 20, false);
    ASSERT_FALSE(good.output.empty()) << takeMessages();
    EXPECT_EQ(run(tool + " " + quote(good.output) + " dvd --ntsc", &out), 1);
    EXPECT_NE(out.find("720x480"), std::string::npos) << out;
    EXPECT_EQ(run(tool + " " + quote(good.output) + " vcd", &out), 1);
    EXPECT_NE(out.find("packs are not 2324 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("sound rate is 48000 Hz"), std::string::npos) << out;

    EXPECT_EQ(run(tool + " " + quote(dir.path("missing.mpg")) + " dvd", &out), 1);
    EXPECT_EQ(run(tool + " " + quote(good.output) + " bluray", &out), 2);
}

}  // namespace
