// Ogg against FFmpeg: what the library writes plays there with the same length and pictures, and what
// FFmpeg writes (Vorbis alone or beside Theora) reads back to the same samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/ogg_files.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace rok::test;

namespace {

// What FFmpeg says while decoding the whole file (nothing for a sound file).
std::string ffmpegComplaints(const std::string& file) {
    const std::vector<uint8_t> out = still::Run("ffmpeg -v error -i " + file + " -f null - 2>&1");
    return {out.begin(), out.end()};
}

// FFmpeg's decoding of the file's sound as interleaved 16-bit samples.
std::vector<int16_t> ffmpegSamples(const std::string& file) {
    const std::vector<uint8_t> raw = still::Run("ffmpeg -v error -i " + file + " -vn -f s16le - 2>/dev/null");
    std::vector<int16_t> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    return out;
}

// The sound's length as FFmpeg sees it: the stream states it exactly; FFmpeg's decoder can drop up to
// two short blocks at the end, of its own files too.
void expectLength(const std::string& file, int32_t count, int32_t channels) {
    const std::vector<uint8_t> d = still::Run(
        "ffprobe -v error -select_streams a -show_entries stream=duration_ts "
        "-of csv=p=0 " +
        file + " 2>/dev/null");
    EXPECT_EQ(std::string(d.begin(), d.end()), std::to_string(count) + "\n");
    EXPECT_NEAR(double(ffmpegSamples(file).size()) / channels, count, 512);
}

int maxDiff(const int16_t* a, const int16_t* b, size_t n) {
    int m = 0;
    for (size_t i = 0; i < n; ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

}  // namespace

TEST(OggPeers, OurSoundPlaysInFfmpegWithItsLength) {
    TempDir dir;
    struct Case {
        int32_t rate, channels, count;
    };
    for (const Case& c : {Case{44100, 2, 44100 * 2 + 333}, Case{8000, 1, 12345}, Case{48000, 2, 20000}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const std::string file = dir.file("ours.ogg");
        std::vector<RokSound> blocks{Tone(c.rate, c.channels, c.count)};
        const MonStatus st = WriteOgg(file, blocks);
        SndFree(&blocks[0]);
        ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code;
        EXPECT_EQ(ffmpegComplaints(file), "");
        expectLength(file, c.count, c.channels);
    }
}

TEST(OggPeers, FfmpegFilesReadBackToTheSameSamples) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* make;  // FFmpeg arguments up to the output file
        int32_t rate, channels;
    };
    const Case cases[] = {
        {"mono 8 kHz", "-f lavfi -i sine=f=300:r=8000:d=1.3 -c:a libvorbis", 8000, 1},
        {"stereo 44.1 kHz, high quality", "-f lavfi -i sine=f=500:r=44100:d=2 -ac 2 -c:a libvorbis -q:a 8",
         44100, 2},
        {"with Theora pictures",
         "-f lavfi -i testsrc=s=64x48:r=10:d=1.5 -f lavfi -i sine=r=22050:d=1.5 -c:v libtheora -c:a "
         "libvorbis",
         22050, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("theirs.ogg");
        still::Run(std::string("ffmpeg -v error -y ") + c.make + " " + file + " 2>/dev/null");
        const std::vector<int16_t> theirs = ffmpegSamples(file);
        ASSERT_FALSE(theirs.empty());
        const int32_t total = int32_t(theirs.size() / size_t(c.channels));

        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        RokFileInfo info{};
        RokReadInfo(r, &info);
        EXPECT_EQ(info.sampleCount, total);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        RokSound* snd = RokSndCreate();
        // The whole sound, then a piece from the middle after a seek.
        for (int32_t start : {0, total / 2 + 17}) {
            ASSERT_EQ(RokReadSound(r, start, total - start, snd), 0) << RokGetErrorStr();
            ASSERT_EQ(snd->numOfSamples, total - start);
            const int16_t* ours = reinterpret_cast<const int16_t*>(snd->sndData);
            EXPECT_LE(maxDiff(ours, theirs.data() + size_t(start) * size_t(c.channels),
                              size_t(total - start) * size_t(c.channels)),
                      2)
                << "from " << start;
        }
        RokSndFree(snd);
        RokReadClose(r);
    }
}

// Pictures go to Theora only through the container writer itself: the tables list Ogg for sound.
TEST(OggPeers, TheoraAndVorbisWePlayInFfmpeg) {
    TempDir dir;
    const std::string file = dir.file("movie.ogg");
    const int32_t w = 96, h = 64, frames = 12;
    QffVideo video;
    FFVideoInit(&video, kFmtOGG);
    video.width = w;
    video.height = h;
    video.frameRate = 12;
    video.quality = 6;
    QffAudio audio;
    FFAudioInit(&audio, kFmtOGG);
    ASSERT_TRUE(FFAudioPrepare(&audio, SndWaveFmtMakePCM(22050, 2, 16)));
    MviRec m;
    Qimg img{};
    // Half a second of sound after every six pictures, as a conversion interleaves them.
    RokSound halves[2] = {Tone(22050, 2, 11025), Tone(22050, 2, 11025, 11025)};
    const MonStatus st = runMonitored([&] {
        MviCreate(&m, kFmtOGG, file.c_str(), &video, &audio);
        ImgAlloc(&img, w, h, 24, __LINE__, "test.frame");
        for (int32_t n = 0; n < frames; ++n) {
            for (int32_t i = 0; i < img.totalBytes; ++i)
                img.pixPtr[i] = uint8_t((i / 3 % w) * 2 + n * 5 + i % 3 * 40);
            MviImgSave(&m, &img);
            if (n % 6 == 5) MviSndSave(&m, &halves[n / 6]);
        }
        MviClose(&m);
    });
    for (RokSound& half : halves) SndFree(&half);
    ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code;
    EXPECT_EQ(ffmpegComplaints(file), "");
    const std::vector<uint8_t> probe = still::Run(
        "ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames "
        "-of csv=p=0 " +
        file + " 2>/dev/null");
    const std::string streams(probe.begin(), probe.end());
    EXPECT_NE(streams.find("theora,96,64," + std::to_string(frames) + "\n"), std::string::npos) << streams;
    EXPECT_NE(streams.find("vorbis,"), std::string::npos) << streams;
    expectLength(file, 22050, 2);
    // The last picture as FFmpeg decodes it, against what was written.
    const std::vector<uint8_t> last = still::Run("ffmpeg -v error -sseof -0.05 -i " + file +
                                                 " -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    ASSERT_EQ(last.size(), size_t(img.totalBytes));
    double sum = 0;
    for (int32_t i = 0; i < img.totalBytes; ++i) sum += std::abs(int(last[size_t(i)]) - int(img.pixPtr[i]));
    EXPECT_LT(sum / img.totalBytes, 8.0);
    ImgFree(&img);
}
