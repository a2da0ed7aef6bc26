// `albrava make --format mp4` end to end, with ffprobe and ffmpeg as referees: coding, size, duration,
// index placement, a clean decode and the pictures seen mid-hold at every size, shape and frame-rate form.
#include "cli_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace {

// The output of a shell command.
std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// "key=value" lines of ffprobe, the last one of each key winning.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream,
                                         const std::string& entries) {
    std::map<std::string, std::string> m;
    std::istringstream lines(Capture("ffprobe -v error -select_streams " + stream + " -show_entries " +
                                     entries + " -of default=nw=1 '" + file + "'"));
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

// Offsets of the file's top-level boxes by type; the first of each.
std::map<std::string, uint64_t> TopBoxes(const std::string& file) {
    const std::vector<uint8_t> b = readBytes(file);
    std::map<std::string, uint64_t> at;
    for (uint64_t pos = 0; pos + 8 <= b.size();) {
        uint64_t size = uint64_t{b[pos]} << 24 | b[pos + 1] << 16 | b[pos + 2] << 8 | b[pos + 3];
        const std::string type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
        if (size == 1 && pos + 16 <= b.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = size << 8 | b[pos + 8 + i];
        }
        at.emplace(type, pos);
        if (size < 8) break;
        pos += size;
    }
    return at;
}

struct Rgb {
    int r, g, b;
};

bool Near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
}

std::string Text(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

struct Mp4Fixture : CliFixture {
    // A 4:3 red picture and a portrait blue one, each held one second.
    static constexpr Rgb kRed{200, 40, 40}, kBlue{40, 60, 200};
    void SetUp() override {
        makePicture("wide.jpg", 160, 120, kRed);
        makePicture("tall.jpg", 90, 160, kBlue);
        ASSERT_EQ(
            std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=5 -c:a libmp3lame '" +
                         (files.path / "s.mp3").string() + "'")
                            .c_str()),
            0);
        ASSERT_EQ(run("album create hd").code, 0);
        ASSERT_EQ(run("album import-pictures hd '" + (files.path / "wide.jpg").string() + "' '" +
                      (files.path / "tall.jpg").string() + "'")
                      .code,
                  0);
        ASSERT_EQ(run("album import-music hd '" + (files.path / "s.mp3").string() + "'").code, 0);
        ASSERT_EQ(run("album set-stay-all hd 1").code, 0);
        ASSERT_EQ(run("album set-picture hd 1 --title Title").code, 0);
    }
    void makePicture(const char* name, int w, int h, Rgb c) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(qRgb(c.r, c.g, c.b));
        ASSERT_TRUE(img.save(QString::fromStdString((files.path / name).string()), "JPEG", 95));
    }
    // The middle row of the frame shown at SECONDS, as RGB; empty when there is none.
    std::string middleRow(const std::string& file, double seconds, int width, int height) {
        const std::string raw =
            Capture("ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + file +
                    "' -frames:v 1 -vf crop=" + std::to_string(width) + ":2:0:" + std::to_string(height / 2) +
                    " -f rawvideo -pix_fmt rgb24 -");
        return raw.size() == size_t(width) * 6 ? raw.substr(0, size_t(width) * 3) : "";
    }
    // Bright pixels in the left half of the title band of the frame shown at SECONDS: the title's letters,
    // since neither picture has any there.
    int titlePixels(const std::string& file, double seconds, int width, int height) {
        const int top = (530 * height + 288) / 576, rows = (36 * height + 288) / 576;
        const std::string raw =
            Capture("ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + file +
                    "' -frames:v 1 -vf crop=" + std::to_string(width / 2) + ":" + std::to_string(rows) +
                    ":0:" + std::to_string(top) + " -f rawvideo -pix_fmt gray -");
        return static_cast<int>(
            std::count_if(raw.begin(), raw.end(), [](char c) { return uint8_t(c) > 200; }));
    }
};

}  // namespace

TEST_F(Mp4Fixture, EverySizeShapeAndRateFormPlaysRight) {
    const struct Case {
        int lines;
        bool wide;
        int fps;
        bool cfr;
        int width;
    } cases[] = {
        {1080, true, 25, false, 1920}, {1080, true, 25, true, 1920}, {1080, false, 25, false, 1440},
        {1080, false, 25, true, 1440}, {720, true, 25, false, 1280}, {720, true, 25, true, 1280},
        {720, false, 25, false, 960},  {720, false, 25, true, 960},  {720, true, 50, true, 1280},
    };
    for (const Case& c : cases) {
        const std::string args = "--size " + std::to_string(c.lines) + " --aspect " +
                                 (c.wide ? "16:9" : "4:3") + " --fps " + std::to_string(c.fps) +
                                 (c.cfr ? " --cfr" : "");
        SCOPED_TRACE(args);
        const std::string file = (files.path / "hd.mp4").string();
        const Result r = run("make hd --format mp4 --force -o '" + file + "' " + args);
        ASSERT_EQ(r.code, 0) << r.err;

        // The schedule: each picture has its transition (2 s and a frame at 25 per second) and one second.
        const int transition = 2 * c.fps + 1, perPicture = transition + c.fps, frames = 2 * perPicture;
        const double seconds = static_cast<double>(frames) / c.fps;
        auto v = Probe(file, "v",
                       "stream=codec_name,profile,width,height,pix_fmt,color_range,color_primaries,"
                       "sample_aspect_ratio,nb_frames,duration");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["profile"], "High");
        EXPECT_EQ(v["width"], std::to_string(c.width));
        EXPECT_EQ(v["height"], std::to_string(c.lines));
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["color_range"], "tv");
        EXPECT_EQ(v["color_primaries"], "bt709");
        EXPECT_EQ(v["sample_aspect_ratio"], "1:1");
        EXPECT_NEAR(std::stod(v["duration"]), seconds, 1.0 / c.fps);
        if (c.cfr)
            EXPECT_EQ(std::stoi(v["nb_frames"]), frames);
        else
            // Each picture's transition frames, then its hold as two: the finished picture (which a random
            // effect's last step may already equal) and its repeat at the hold's end. The second picture's
            // first frame still shows the first's hold, so it joins that run.
            EXPECT_LE(std::stoi(v["nb_frames"]), 2 * (transition + 2) - 1)
                << "a hold is stored as two frames";
        auto a = Probe(file, "a", "stream=codec_name,sample_rate,channels");
        EXPECT_EQ(a["codec_name"], "aac");
        EXPECT_EQ(a["sample_rate"], "48000");
        EXPECT_EQ(a["channels"], "2");
        auto f = Probe(file, "v", "format=duration");
        EXPECT_NEAR(std::stod(f["duration"]), seconds, 1.0 / c.fps + 1024.0 / 48000);

        const auto boxes = TopBoxes(file);
        ASSERT_TRUE(boxes.count("moov") && boxes.count("mdat"));
        EXPECT_LT(boxes.at("moov"), boxes.at("mdat")) << "the index comes first";
        EXPECT_EQ(Capture("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");

        // Mid-hold, each picture keeps its shape with square pixels: bands where the shapes differ.
        const struct {
            int picture;
            int pw, ph;
            Rgb colour;
            bool titled;
        } holds[] = {{0, 160, 120, kRed, true}, {1, 90, 160, kBlue, false}};
        for (const auto& h : holds) {
            const double t = (h.picture * perPicture + transition + c.fps / 2.0) / c.fps;
            const int shown = static_cast<int>(std::lround(static_cast<double>(c.lines) * h.pw / h.ph));
            const int band = (c.width - std::min(shown, c.width)) / 2;
            const std::string row = middleRow(file, t, c.width, c.lines);
            ASSERT_FALSE(row.empty()) << "no frame at " << t;
            const auto pixel = [&](int x) {
                const auto* p = reinterpret_cast<const uint8_t*>(row.data()) + 3 * x;
                return Rgb{p[0], p[1], p[2]};
            };
            EXPECT_TRUE(Near(pixel(c.width / 2), h.colour)) << "picture " << h.picture;
            const Rgb inside = pixel(band + 16);
            EXPECT_TRUE(Near(inside, h.colour))
                << "picture " << h.picture << " at " << band + 16 << Text(inside);
            // The frame found is the held one, not the next picture's first, which has the next title.
            const int title = titlePixels(file, t, c.width, c.lines);
            if (h.titled)
                EXPECT_GT(title, 20 * c.lines / 100) << "picture " << h.picture << " has its title";
            else
                EXPECT_EQ(title, 0) << "picture " << h.picture << " has none";
            if (band > 0) {
                const Rgb outside = pixel(band - 16);
                EXPECT_TRUE(Near(outside, {0, 0, 0})) << "picture " << h.picture << " band " << Text(outside);
            }
        }
    }
}
