// FLC files we write, with FFmpeg as the referee: it decodes them to our frames, and a clip converted from
// MP4 through the public exports decodes alike in both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace still;

namespace {

// The frames FFmpeg decodes, red, green, blue, one block per frame.
std::vector<Bytes> FfmpegFrames(const std::string& file, int32_t w, int32_t h) {
    const Bytes all =
        Run("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t frame = size_t(w) * size_t(h) * 3;
    std::vector<Bytes> v;
    for (size_t at = 0; frame && at + frame <= all.size(); at += frame)
        v.emplace_back(all.begin() + long(at), all.begin() + long(at + frame));
    return v;
}

// A moving pattern of `frames` pictures whose colours drift, after a first picture of short runs (more
// packets to a wide row than a count byte holds), with one picture repeated and one of noise.
std::vector<Qimg> Animation(int32_t w, int32_t h, int32_t frames) {
    std::vector<Qimg> v(static_cast<size_t>(frames));
    uint32_t seed = 99;
    for (int32_t k = 0; k < frames; ++k) {
        Qimg& img = v[size_t(k)];
        ImgAlloc(&img, w, h, 8, __LINE__, "test.frame");
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const bool square = x >= k * 3 && x < k * 3 + w / 3 && y >= k && y < k + h / 3;
                img.pixPtr[y * w + x] = k == 0            ? uint8_t(x % 4 == 3 ? x + y : 9)
                                        : k == frames - 1 ? uint8_t(seed >> 16)
                                        : square          ? uint8_t(200 + k)
                                                          : uint8_t((x / 4 + y / 4) % 32);
            }
        if (k == 2) std::memcpy(img.pixPtr, v[1].pixPtr, size_t(img.totalBytes));
        for (int i = 0; i < 768; ++i) img.palette[i] = uint8_t(i * 5 + (k >= 4 ? 40 : 0));
    }
    return v;
}

TEST(FlicPeers, FfmpegDecodesOurFramesExactly) {
    TempDir dir;
    struct Case {
        int32_t w, h, frames;
    } cases[] = {{64, 48, 6}, {37, 23, 6}, {320, 200, 8}, {2, 2, 5}, {1002, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<Qimg> frames = Animation(c.w, c.h, c.frames);
        const std::string file = dir.file("ours.flc");
        MviRec m;
        QffVideo slot;
        slot.frameRate = 12.5;
        ASSERT_FALSE(runMonitored([&] {
                         MviCreate(&m, kFmtFLIC, file.c_str(), &slot, nullptr);
                         for (Qimg& f : frames) MviImgSave(&m, &f);
                         MviClose(&m);
                     }).isSet());
        const std::vector<Bytes> theirs = FfmpegFrames(file, c.w, c.h);
        // The ring frame, if FFmpeg shows it, is the first frame once more.
        ASSERT_GE(theirs.size(), frames.size());
        for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(theirs[k], Rgb(frames[k])) << "frame " << k;
        for (size_t k = frames.size(); k < theirs.size(); ++k) EXPECT_EQ(theirs[k], theirs[0]);
        for (Qimg& f : frames) ImgFree(&f);
    }
}

std::string gClip;

void ClipSource(QrokOutput* h, int32_t n) {
    if (n == 0)
        RokSourceSetFile(h, gClip.c_str());
    else
        RokSourceFinished(h);
}

// A 10-second MP4 converted to FLC through the exports: every frame, one palette made for the whole clip,
// and FFmpeg sees the frames our reader sees, close to the clip's own.
TEST(FlicPeers, ConvertsAnMp4ClipToFlc) {
    TempDir dir;
    gClip = dir.file("clip.mp4");
    const std::string cmd =
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=10:duration=10 "
        "-pix_fmt yuv420p '" +
        gClip + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string out = dir.file("clip.flc");
    QrokOutput* h = RokCreate();
    RokAssignVideoSource(h, ClipSource);
    RokVideoSetFileName(h, out.c_str());
    RokVideoSetFileFormat(h, RokGetFileFmt(out.c_str()));
    RokVideoSetFormat(h, 160, 120, 8);
    RokVideoSetFrameRate(h, 10);
    ASSERT_EQ(RokConvert(h), 0) << RokGetErrorStr();
    RokFree(h);

    RokFileInfo info{};
    RokGetFileInfo(out.c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(info.frameCount, 100);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_DOUBLE_EQ(info.frameRate, 10.0);

    const std::vector<Bytes> theirs = FfmpegFrames(out, 160, 120);
    const std::vector<Bytes> source = FfmpegFrames(gClip, 160, 120);
    ASSERT_GE(theirs.size(), 100u);
    ASSERT_EQ(source.size(), 100u);
    QrokInput* r = RokReadOpen(out.c_str(), 0, nullptr, 0);
    ASSERT_NE(r, nullptr);
    Qimg* img = RokImgCreate();
    Bytes firstPalette;
    for (int32_t k = 0; k < 100; ++k) {
        ASSERT_EQ(RokReadImage(r, k, img), 0) << k;
        if (k == 0) firstPalette.assign(img->palette, img->palette + 768);
        EXPECT_EQ(Bytes(img->palette, img->palette + 768), firstPalette) << "one palette, frame " << k;
        const Bytes ours = Rgb(*img);
        EXPECT_EQ(theirs[size_t(k)], ours) << "frame " << k;
        double error = 0;
        for (size_t i = 0; i < ours.size(); ++i) error += std::abs(int(ours[i]) - int(source[size_t(k)][i]));
        EXPECT_LT(error / double(ours.size()), 12.0) << "frame " << k;
    }
    RokImgFree(img);
    RokReadClose(r);
}

}  // namespace
