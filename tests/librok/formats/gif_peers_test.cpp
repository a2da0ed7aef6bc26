// GIF against the real programs: ImageMagick and FFmpeg show our animations with our frames, delays and
// transparency, we read their animations frame by frame as they do, a conversion from an MP4 clip makes
// an animation they agree on, and a picture of code size 11 reads as they and Pillow read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "librok/frame/rok.h"
#include "tests/librok/formats/gif_support.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace still;

namespace {

// One animation in the form both sides are compared in: entry k of rgba is the whole frame k,
// packed at four bytes a pixel, so pixel i starts at byte 4 * i.
struct Frames {
    int32_t width = 0, height = 0;
    std::vector<Bytes> rgba;  // red, green, blue, alpha of every frame
};

// Every frame of the file as our reader delivers it, with its mask.
Frames ours(const std::string& name) {
    Frames out;
    FFInfoRec rec;
    EXPECT_FALSE(runMonitored([&] { FFInfo(name.c_str(), kFmtGIF, &rec, nullptr); }).isSet());
    MviRec m;
    EXPECT_FALSE(runMonitored([&] { MviOpen(&m, kFmtGIF, name.c_str(), nullptr); }).isSet());
    out.width = m.width;
    out.height = m.height;
    // Our frame numbers start at 1 while the collected list starts at 0, so "frame 0" in a
    // comparison failure is number 1 here.
    for (int32_t n = 1; n <= m.frameCount; ++n) {
        Qimg img{}, alpha{};
        // The mask call takes no frame number, so it has to come straight after the load of frame
        // n to belong to that frame.
        const MonStatus st = runMonitored([&] {
            MviImgLoad(&m, &img, n, 0);
            m.ops->imgAlpha(&m, &alpha);
        });
        EXPECT_FALSE(st.isSet()) << "frame " << n;
        // Stopping here leaves the list short, so a frame that fails to load also shows up as a
        // wrong frame count in the tests.
        if (st.isSet()) break;
        const Bytes rgb = Rgb(img);
        Bytes rgba;
        // Merges three colour bytes and one mask byte per pixel into the RGBA order that the
        // peers' raw output has.
        for (int64_t i = 0; i < int64_t(img.resX) * img.resY; ++i)
            rgba.insert(rgba.end(), {rgb[size_t(i) * 3], rgb[size_t(i) * 3 + 1], rgb[size_t(i) * 3 + 2],
                                     alpha.pixPtr[i]});
        out.rgba.push_back(rgba);
        ImgFree(&img);
        ImgFree(&alpha);
    }
    runMonitored([&] { MviClose(&m); });
    return out;
}

// A peer's frames as one block of red, green, blue, alpha bytes, cut into frames of the given size.
std::vector<Bytes> split(const Bytes& all, int32_t w, int32_t h) {
    // A 40x24 frame takes 3840 bytes, so 15360 bytes give four frames. An incomplete frame at the
    // end is dropped, and empty output from a failed command gives no frames, which the count
    // check then reports.
    std::vector<Bytes> out;
    const size_t size = size_t(w) * size_t(h) * 4;
    // The test on size keeps a zero width or height from looping forever, since the position would
    // not advance.
    for (size_t at = 0; size && at + size <= all.size(); at += size)
        out.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
    return out;
}

// GIF frames may cover only part of the canvas; -coalesce turns each into the full picture as
// shown, which split needs because it cuts at a fixed size.
std::vector<Bytes> imagemagick(const std::string& name, int32_t w, int32_t h) {
    return split(Run("convert '" + name + "' -coalesce -depth 8 rgba:- 2>/dev/null"), w, h);
}

// The passthrough mode stops FFmpeg from repeating or dropping frames to even out the rate, so the
// count stays that of the file.
std::vector<Bytes> ffmpeg(const std::string& name, int32_t w, int32_t h) {
    return split(Run("ffmpeg -nostdin -v error -i '" + name +
                     "' -fps_mode passthrough -f rawvideo -pix_fmt rgba - 2>/dev/null"),
                 w, h);
}

// Pixels agree where both show something; the masks agree everywhere.
void expectSameFrames(const std::vector<Bytes>& peer, const Frames& us, const char* who) {
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on to its
    // next peer. The equal counts are what make indexing our frames by k valid below.
    ASSERT_EQ(peer.size(), us.rgba.size()) << who;
    for (size_t k = 0; k < peer.size(); ++k)
        for (size_t i = 0; i < peer[k].size(); i += 4) {
            // GIF pixels are either shown or not, so alpha is compared as a yes or no at 128 and
            // not by its exact value.
            ASSERT_EQ(peer[k][i + 3] >= 128, us.rgba[k][i + 3] >= 128)
                << who << " frame " << k << " pixel " << i / 4;
            // The colour stored under a transparent pixel is never seen, and programs may fill it
            // differently.
            if (us.rgba[k][i + 3] < 128) continue;
            ASSERT_EQ(Bytes(peer[k].begin() + long(i), peer[k].begin() + long(i + 3)),
                      Bytes(us.rgba[k].begin() + long(i), us.rgba[k].begin() + long(i + 3)))
                << who << " frame " << k << " pixel " << i / 4;
        }
}

// Both delay listings put a separator after every frame, so "10,10,10,10," loses its last comma
// before it is compared.
std::string trimmed(const Bytes& b) {
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    return s;
}

}  // namespace

TEST(GifPeers, ImageMagickAndFfmpegShowOurAnimations) {
    TempDir dir;
    struct Case {
        const char* what;
        int32_t bpp;
        double fps;
        // The expected delay is 100 / fps: 10 fps gives 10, 25 gives 4 and 20 gives 5.
        const char* delays;  // as ImageMagick reports them, in 1/100 s
    } cases[] = {
        {"one palette", 8, 10, "10,10,10,10"},
        {"own palettes", 24, 25, "4,4,4,4"},
        {"transparency", 32, 20, "5,5,5,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.file("ours.gif");
        QrokOutput* h = RokCreate();
        RokVideoSetFileName(h, name.c_str());
        RokVideoSetFrameRate(h, c.fps);
        Qimg* img = RokImgCreate();
        for (int32_t k = 0; k < 4; ++k) {
            Pattern(img, 40, 24, c.bpp);
            // Flips bits in 30 bytes, 11 apart, from a start that moves by 37 per frame: frame 0
            // changes bytes 0, 11, 22 and frame 1 bytes 37, 48, 59. At these sizes no two frames
            // flip the same byte.
            for (int32_t i = 0; i < 30; ++i) img->pixPtr[(k * 37 + i * 11) % img->totalBytes] ^= 0x5A;
            // Makes the six leftmost columns transparent. It runs after the flipping, which can
            // hit alpha bytes too, so the mask ends up exactly 0 or 255.
            if (c.bpp == 32)
                for (int32_t i = 0; i < 40 * 24; ++i) img->pixPtr[i * 4 + 3] = i % 40 < 6 ? 0 : 255;
            ASSERT_EQ(RokWriteImage(h, img), 0) << RokGetErrorStr();
        }
        // The file is closed before anything reads it back, so that the readers get the finished
        // animation.
        RokWriteClose(h);
        RokFree(h);
        RokImgFree(img);
        const Frames us = ours(name);
        ASSERT_EQ(us.rgba.size(), 4u);
        expectSameFrames(imagemagick(name, 40, 24), us, "ImageMagick");
        expectSameFrames(ffmpeg(name, 40, 24), us, "FFmpeg");
        EXPECT_EQ(trimmed(still::Run("identify -format '%T,' '" + name + "'")), c.delays);
        // FFprobe prints one duration per line, counted in the GIF time unit of 1/100 s; turning
        // newlines into commas gives the same form as the other listing.
        const std::string ffDelays = trimmed(
            still::Run("ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 '" +
                       name + "' | tr '\\n' ','"));
        EXPECT_EQ(ffDelays, c.delays);
    }
}

TEST(GifPeers, WeReadTheirAnimationsAsTheyDo) {
    TempDir dir;
    // Frames with few colours, so that ImageMagick keeps them exactly; its optimiser makes partial,
    // transparent frames of them.
    for (int32_t k = 0; k < 5; ++k) {
        Bytes ppm;
        const std::string head = "P6\n48 32\n255\n";
        ppm.assign(head.begin(), head.end());
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                // A block 10 wide and 12 high moves 8 pixels right per frame; in the last frame it
                // covers columns 32 to 41, still inside the 48.
                const bool moving = x >= k * 8 && x < k * 8 + 10 && y >= 8 && y < 20;
                ppm.insert(ppm.end(),
                           {uint8_t(moving ? 250 : x * 5), uint8_t(moving ? 10 : y * 7), uint8_t(k * 40)});
            }
        WriteBytes(dir.file("f" + std::to_string(k) + ".ppm"), ppm);
    }
    // The quotes end before [0-4] so that the shell expands the pattern, in order, to f0.ppm up to
    // f4.ppm.
    struct Case {
        const char* what;
        std::string command;
        int32_t w, h;
    } cases[] = {
        {"ImageMagick",
         "convert -delay 10 '" + dir.file("f") + "'[0-4].ppm -loop 0 '" + dir.file("im.gif") + "'", 48, 32},
        {"ImageMagick optimised",
         "convert -delay 10 '" + dir.file("f") + "'[0-4].ppm -layers Optimize '" + dir.file("im.gif") + "'",
         48, 32},
        {"ImageMagick interlaced",
         "convert -delay 10 '" + dir.file("f") + "'[0-4].ppm -interlace GIF '" + dir.file("im.gif") + "'", 48,
         32},
        {"FFmpeg",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 6 '" +
             dir.file("im.gif") + "'",
         64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(c.command.c_str()), 0);
        const std::string name = dir.file("im.gif");
        const Frames us = ours(name);
        ASSERT_EQ(us.width, c.w);
        ASSERT_FALSE(us.rgba.empty());
        // FFmpeg judges the file it wrote itself, and ImageMagick judges its three; the text of
        // the case picks the reader.
        expectSameFrames(
            std::string(c.what) == "FFmpeg" ? ffmpeg(name, c.w, c.h) : imagemagick(name, c.w, c.h), us,
            c.what);
    }
}

TEST(GifPeers, ConversionOfAnMp4ClipMakesAnAnimation) {
    TempDir dir;
    const std::string clip = dir.file("clip.mp4"), out = dir.file("clip.gif");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=96x64:rate=10:duration=10 "
                           "-c:v mpeg4 -q:v 2 '" +
                           clip + "'")
                              .c_str()),
              0);
    ASSERT_EQ(RokSimpleConvert(out.c_str(), clip.c_str(), "", K_AUTO, K_AUTO, K_AUTO_DOUBLE), 0)
        << RokGetErrorStr();
    const Frames us = ours(out);
    ASSERT_EQ(us.width, 96);
    // Ten seconds at 10 frames a second make 100 frames.
    EXPECT_EQ(us.rgba.size(), 100u);
    const std::vector<Bytes> theirs = ffmpeg(out, 96, 64);
    expectSameFrames(theirs, us, "FFmpeg");
    // The palette shared by the whole clip keeps every frame near the original.
    const std::vector<Bytes> source = ffmpeg(clip, 96, 64);
    ASSERT_EQ(source.size(), us.rgba.size());
    // Steps of 33 sample frames 0, 33, 66 and 99, so both the first and the last are checked.
    for (size_t k = 0; k < source.size(); k += 33) {
        double diff = 0;
        for (size_t i = 0; i < source[k].size(); ++i)
            if (i % 4 != 3) diff += std::abs(int(source[k][i]) - int(us.rgba[k][i]));
        // The sum leaves out alpha, so dividing by 96 * 64 * 3 = 18432 gives the mean difference
        // per colour byte, on a scale of 255.
        EXPECT_LT(diff / (96 * 64 * 3), 12.0) << "frame " << k;
    }
}

// A picture coded with the largest code size a 12-bit table leaves room for (11): ImageMagick, FFmpeg and
// Pillow read it, and we read their pixels.
TEST(GifPeers, CodeSizeElevenReadsAsThePeersRead) {
    TempDir dir;
    Bytes pixels(size_t(80) * 60);
    // Every third row repeats a short cycle of 7 values and the others run through 251, so the
    // coder meets both short and long repeats. All values stay below 256, inside the palette.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 80) % 3 == 0 ? i % 7 : i * 13 % 251);
    Bytes file = {'G', 'I', 'F', '8', '9', 'a', 80, 0, 60, 0, 0xF7, 0, 0};
    // Red equals the palette index, which lets the decoded indices be read straight from the red
    // channel below.
    for (int32_t i = 0; i < 256; ++i) file.insert(file.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, 80, 0, 60, 0, 0});
    // With code size 11 the clear code is 2048 and the end code 2049, so codes are 12 bits wide
    // from the start and new entries begin at 2050.
    const Bytes coded = gif::Lzw(pixels, 11);
    file.insert(file.end(), coded.begin(), coded.end());
    file.push_back(0x3B);
    const std::string name = dir.file("eleven.gif");
    WriteBytes(name, file);
    const Frames us = ours(name);
    ASSERT_EQ(us.rgba.size(), 1u);
    // Checks against the pixels that were coded, independently of what any peer makes of the file.
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(us.rgba[0][4 * i], pixels[i]) << "pixel " << i;
    expectSameFrames(imagemagick(name, 80, 60), us, "ImageMagick");
    expectSameFrames(ffmpeg(name, 80, 60), us, "FFmpeg");
    expectSameFrames(split(PillowPixels(name, "RGBA"), 80, 60), us, "Pillow");
}
