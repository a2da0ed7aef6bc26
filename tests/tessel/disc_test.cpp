// Disc streams made through the tessel calls pass disc-check and the authoring tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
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

// ---- GOPs that begin where the caller asks ----

struct GopCase {
    const char* name;
    int codec;
    int width, height;
    bool ntsc;
    bool highQuality;
    const char* disc;
    int maxGop;
};

const GopCase kGopCases[] = {
    {"VcdPal", TESSEL_CODEC_VCD, 352, 288, false, false, "vcd", 15},
    {"VcdNtsc", TESSEL_CODEC_VCD, 352, 240, true, false, "vcd", 18},
    {"SvcdPal", TESSEL_CODEC_SVCD, 480, 576, false, false, "svcd", 15},
    {"DvdPal", TESSEL_CODEC_DVD, 720, 576, false, false, "dvd", 15},
    {"DvdNtsc", TESSEL_CODEC_DVD, 720, 480, true, false, "dvd", 18},
    {"DvdPalHighQuality", TESSEL_CODEC_DVD, 720, 576, false, true, "dvd", 15},
};

// Pictures change every 23 frames. The GOPs asked for begin at a change and between two, off the
// 15- and 18-frame grid, and one of them only 35 frames after the one before.
constexpr int kGopFrames = 170, kGopHold = 23;
const std::vector<int> kGopStarts = {0, 46, 81, 138};

// The display index of every key picture of FILE, counted from its first picture.
std::vector<int> keyFrames(const std::string& file, bool ntsc) {
    std::string out;
    run("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,best_effort_timestamp_time -of "
        "csv=p=0 " +
            quote(file),
        &out);
    std::istringstream in(out);
    std::string line;
    std::vector<int> keys;
    double first = -1;
    const double frame = ntsc ? 1001.0 / 30000 : 1.0 / 25;
    while (std::getline(in, line)) {
        // "1,0.540000," for a key frame; side data adds lines of its own, and a frame without a time
        // says "N/A".
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ',') continue;
        char* end = nullptr;
        const double t = std::strtod(line.c_str() + 2, &end);
        if (end == line.c_str() + 2) continue;
        if (first < 0) first = t;
        if (line[0] == '1') keys.push_back(int(std::lround((t - first) / frame)));
    }
    return keys;
}

// The display index of the first picture of every VOBU of a DVD stream: the picture whose time the
// first video packet after each navigation pack carries.
std::vector<int> vobuStarts(const std::string& file, bool ntsc) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> pack(2048);
    std::vector<int> starts;
    bool afterNav = false;
    int64_t first = -1;
    const double frame = ntsc ? 3003 : 3600;
    while (in.read(reinterpret_cast<char*>(pack.data()), std::streamsize(pack.size()))) {
        for (size_t i = 14; i + 14 <= pack.size(); ++i) {
            if (pack[i] || pack[i + 1] || pack[i + 2] != 1) continue;
            if (pack[i + 3] == 0xBF) {
                afterNav = true;
                break;
            }
            if (pack[i + 3] != 0xE0) continue;
            const uint8_t* b = &pack[i + 6];
            if (b[1] & 0x80) {
                const int64_t pts = int64_t(b[3] >> 1 & 7) << 30 | int64_t(b[4]) << 22 |
                                    int64_t(b[5] >> 1) << 15 | int64_t(b[6]) << 7 | int64_t(b[7] >> 1);
                if (first < 0) first = pts;
                if (afterNav) starts.push_back(int(std::lround(double(pts - first) / frame)));
            }
            afterNav = false;
            break;
        }
    }
    return starts;
}

class GopPlacement : public testing::TestWithParam<GopCase> {};

TEST_P(GopPlacement, GopsBeginAtTheFramesAskedForAndKeepTheDiscsLength) {
    const GopCase& c = GetParam();
    TempDir dir;
    Encoded e = encodeMovie(dir, c.codec, c.width, c.height, c.ntsc, kGopFrames, c.highQuality,
                            c.codec == TESSEL_CODEC_DVD ? 48000 : 44100, kGopHold, kGopStarts);
    ASSERT_FALSE(e.output.empty()) << takeMessages();

    const std::vector<int> keys = keyFrames(e.output, c.ntsc);
    ASSERT_FALSE(keys.empty());
    for (int start : kGopStarts)
        EXPECT_NE(std::find(keys.begin(), keys.end(), start), keys.end()) << "no GOP begins at " << start;
    int longest = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        longest = std::max(longest, (i + 1 < keys.size() ? keys[i + 1] : kGopFrames) - keys[i]);
    EXPECT_LE(longest, c.maxGop);

    std::string out;
    const std::string check =
        std::string(getenv("DISC_CHECK")) + " " + quote(e.output) + " " + c.disc + (c.ntsc ? " --ntsc" : "");
    EXPECT_EQ(run(check, &out), 0) << out;
    EXPECT_EQ(decodedFrames(e.output), kGopFrames);

    if (c.codec == TESSEL_CODEC_DVD) {
        // A chapter can only begin where a VOBU does.
        const std::vector<int> vobus = vobuStarts(e.output, c.ntsc);
        for (int start : kGopStarts)
            EXPECT_NE(std::find(vobus.begin(), vobus.end(), start), vobus.end())
                << "no VOBU begins at " << start;
        const std::string dvd = dir.path("dvd");
        EXPECT_EQ(run("dvdauthor -o " + quote(dvd) + " -t " + quote(e.output), &out), 0) << out;
        EXPECT_EQ(linesWith(out, {"WARN", "ERR"}), "") << out;
    } else {
        EXPECT_EQ(run("cd " + quote(dir.path("")) + " && vcdimager -t " +
                          (c.codec == TESSEL_CODEC_VCD ? "vcd2 " : "svcd ") + quote(e.output),
                      &out),
                  0)
            << out;
        EXPECT_EQ(linesWith(out, {"WARN", "ERROR"}), "") << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, GopPlacement, testing::ValuesIn(kGopCases),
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
