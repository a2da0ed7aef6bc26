// MPEG files written and read back through the library: frames, sound, seamless song joins, the end of a
// movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "../engine/engine_fixture.h"

namespace {

using namespace enginetest;

// Inputs are made with ffmpeg or drawn by a callback, run through the library, and judged by
// probing, reading or decoding the result. The source callbacks carry no state of their own, so
// they take the song list and the picture count from these globals. Both must be set before
// RokConvert runs. MakeVcd sets the pair; tests that convert without it set what they need by
// hand. The globals outlive a test, so a value not set again comes from the test before.
std::vector<std::string> gSongs;
int gFrames = 0;

// Picture n is flat grey of value n * 2, so a decoded picture tells its own index: picture 9 reads
// as about 18. Numbers start at 0 and the source ends at n == gFrames, which gives exactly gFrames
// pictures. The grey value wraps from picture 128 on.
void Video(QrokOutput* h, int32_t n) {
    if (n >= gFrames) return RokSourceFinished(h);
    std::vector<uint8_t> pix(352 * 288 * 3, static_cast<uint8_t>(n * 2));
    RokSourceSetPixels(h, pix.data(), nullptr, 352, 288, 24);
}

// Here n counts songs, not samples: one call names one whole file, and the call after the last
// song ends the sound. An empty list ends it at once.
void Audio(QrokOutput* h, int32_t n) {
    if (n < static_cast<int32_t>(gSongs.size()))
        RokSourceSetFile(h, gSongs[n].c_str());
    else
        RokSourceFinished(h);
}

class MpegMedia : public TempDir {
  protected:
    // A VCD file of `frames` pictures over the given songs.
    int32_t MakeVcd(const std::string& out, int frames, std::vector<std::string> songs,
                    bool truncate = true) {
        gFrames = frames;
        // The list has to be in the global before the conversion starts, because Audio reads it
        // from there.
        gSongs = std::move(songs);
        QrokOutput* h = RokCreate();
        RokAssignVideoSource(h, Video);
        RokAssignAudioSource(h, Audio);
        // Pictures and sound get the same name, which puts both into one file.
        RokVideoSetFileName(h, out.c_str());
        RokAudioSetFileName(h, out.c_str());
        RokSetFormatPreset(h, 0, 0);
        // On is written as -1, the value a new handle also reports for this switch.
        RokAudioSetTruncateToVideo(h, truncate ? -1 : 0);
        // The result is kept so that the handle is freed after a failed conversion too.
        const int32_t r = RokConvert(h);
        RokFree(h);
        return r;
    }
    // Left channel of the file's sound as 16-bit samples at 44.1 kHz.
    std::vector<int16_t> DecodeLeft(const std::string& file) {
        // The pan filter takes channel 0 alone instead of mixing both, so a fault in the left
        // channel is not averaged away. Raw s16le output has no header.
        Ffmpeg("-i '" + file + "' -map 0:a:0 -af 'pan=mono|c0=c0' -ar 44100 -f s16le '" + P("pcm.raw") + "'");
        // With no header and two bytes a sample, the file size gives the sample count.
        std::vector<int16_t> pcm(fs::file_size(P("pcm.raw")) / 2);
        FILE* f = std::fopen(P("pcm.raw").c_str(), "rb");
        // A fatal ASSERT does not compile in a function that returns a value, so the read is
        // checked with EXPECT.
        EXPECT_EQ(std::fread(pcm.data(), 2, pcm.size(), f), pcm.size());
        std::fclose(f);
        return pcm;
    }
};

TEST_F(MpegMedia, ReadBackFramesSoundAndTheEnd) {
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:a libmp3lame '" +
           P("s.mp3") + "'");
    // Ten pictures at 25 a second last 0.4 s, so most of the 3 s song has to be cut off.
    ASSERT_EQ(MakeVcd(P("out.mpg"), 10, {P("s.mp3")}), 0) << RokGetErrorStr();
    QrokInput* r = RokReadOpen(P("out.mpg").c_str(), 0, nullptr, 0);
    ASSERT_NE(r, nullptr);
    RokFileInfo info;
    RokReadInfo(r, &info);
    EXPECT_EQ(info.frameCount, 10);
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 288);
    EXPECT_DOUBLE_EQ(info.frameRate, 25.0);
    EXPECT_EQ(info.videoCompression, 1);  // VCD
    EXPECT_STREQ(info.videoCompressionName, "MPEG-VCD");
    EXPECT_TRUE(info.hasSound);
    EXPECT_EQ(info.sampleRate, 44100.0);
    // 44100 * 10 / 25 is 17640 samples. The sound is coded in frames of 1152 samples, so the end
    // may be off by one such frame.
    EXPECT_NEAR(info.sampleCount, 44100 * 10 / 25, 1152);

    Qimg* img = RokImgCreate();
    EXPECT_EQ(RokReadImage(r, 0, img), 0);
    EXPECT_EQ(RokReadImage(r, 9, img), 0);
    // Picture 9 was drawn with grey 9 * 2 = 18; the margin of 4 allows for lossy coding.
    EXPECT_NEAR(CentreGrey(img), 18, 4);
    // Pictures are numbered 0 to 9, so 10 is the first one past the end. It has a result code and
    // text of its own.
    EXPECT_EQ(RokReadImage(r, 10, img), 100);
    EXPECT_STREQ(RokGetErrorStr(), "End of movie reached.");
    EXPECT_EQ(RokReadImage(r, 3, img), 0);  // seeking back still works
    EXPECT_NEAR(CentreGrey(img), 6, 4);

    RokSound* snd = RokSndCreate();
    EXPECT_EQ(RokReadSound(r, 1000, 500, snd), 0);
    int32_t rate = 0, ch = 0, bits = 0, bytes = 0;
    void* data = nullptr;
    RokSndGetInfo(snd, &rate, &ch, &bits, &bytes, &data);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(ch, 2);
    // 500 sample frames of two 16-bit channels take 4 bytes each, 2000 in all.
    EXPECT_EQ(bytes, 500 * 4);
    RokSndFree(snd);
    RokImgFree(img);
    RokReadClose(r);

    // The earlier image is already freed, so a new one is made inside the call and kept in img for
    // the release below. A null reader must give code 20.
    EXPECT_EQ(RokReadImage(nullptr, 0, img = RokImgCreate()), 20);
    RokImgFree(img);
}

TEST_F(MpegMedia, SongsOfDifferentFormatsJoinWithoutGapOrClick) {
    // One continuous tone cut into a 44.1 kHz mono song and a 48 kHz stereo song.
    Ffmpeg("-f lavfi -i \"aevalsrc=0.5*sin(2*PI*441*t):s=44100:d=1.5\" -c:a libmp3lame -b:a 128k '" +
           P("a.mp3") + "'");
    // The t+1.5 carries the tone on from where the first song stops. 441 Hz runs 661.5 cycles in
    // 1.5 s, so a second song starting at t = 0 would be half a cycle out of step.
    Ffmpeg(
        "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*441*(t+1.5))|0.5*sin(2*PI*441*(t+1.5)):s=48000:d=1.5\" "
        "-c:a libmp3lame -b:a 192k '" +
        P("b.mp3") + "'");
    // 70 pictures last 2.8 s, so truncation trims the end of the second song and leaves the join
    // at 1.5 s well inside.
    ASSERT_EQ(MakeVcd(P("join.mpg"), 70, {P("a.mp3"), P("b.mp3")}), 0) << RokGetErrorStr();
    const std::vector<int16_t> pcm = DecodeLeft(P("join.mpg"));
    // At least two seconds must have been decoded, or the scan could stop before it has passed the
    // join.
    ASSERT_GT(pcm.size(), 44100u * 2);
    // A sine of amplitude A moves at most A * 2 * pi * 441 / 44100 (about 0.063 A) per sample; a gap or a
    // jump in phase moves far more.
    const double amplitude = 0.5 * 32767;
    // Sample 66150, used for the failure message; the scan itself looks at the whole range.
    const size_t join = 44100 * 3 / 2;
    int worst = 0;
    size_t where = 0;
    // The first 2000 samples, about 45 ms, are skipped so that the onset of the tone is not
    // judged. The second condition keeps pcm[i + 1] inside the vector.
    for (size_t i = 2000; i + 1 < 44100 * 2 + 2000 && i + 1 < pcm.size(); ++i) {
        const int d = std::abs(int(pcm[i + 1]) - int(pcm[i]));
        if (d > worst) {
            worst = d;
            where = i;
        }
    }
    // The amplitude is 16383.5, so the pure tone steps by at most about 1029 and the limit is
    // about 1638. That leaves room for coding noise.
    EXPECT_LT(worst, 0.1 * amplitude)
        << "largest step at sample " << where << " (the songs meet near " << join << ")";
}

// The song lasts 4 s and the 25 pictures last 1 s, so the sound's length alone shows whether the
// switch was obeyed. The margin of 0.04 s is one picture, a little more than one 1152-sample sound
// frame at 44.1 kHz.
TEST_F(MpegMedia, TruncationEndsTheSoundWithThePictures) {
    Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=44100:duration=4 -c:a libmp3lame '" + P("long.mp3") +
           "'");
    for (bool truncate : {true, false}) {
        const std::string out = P(truncate ? "t.mpg" : "n.mpg");
        ASSERT_EQ(MakeVcd(out, 25, {P("long.mp3")}, truncate), 0) << RokGetErrorStr();
        QrokInput* r = RokReadOpen(out.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr);
        RokFileInfo info;
        RokReadInfo(r, &info);
        RokReadClose(r);
        if (truncate)
            EXPECT_NEAR(info.audioDuration, 1.0, 0.04);
        else
            EXPECT_NEAR(info.audioDuration, 4.0, 0.04);
    }
}

TEST_F(MpegMedia, VideoOnlyAndSoundOnlyFiles) {
    // MakeVcd is not used here, so the count is set by hand; a count left by another test would
    // break the check for 5.
    gFrames = 5;
    QrokOutput* h = RokCreate();
    RokAssignVideoSource(h, Video);
    RokVideoSetFileName(h, P("v.m1v").c_str());
    // Width 350 needs 22 blocks of 16, which is 352, and height 250 needs 16 blocks, which is 256.
    RokVideoSetFormat(h, 350, 250, 24);
    RokVideoSetFrameRate(h, 26);
    ASSERT_EQ(RokConvert(h), 0) << RokGetErrorStr();
    RokFree(h);
    RokFileInfo info;
    RokGetFileInfo(P("v.m1v").c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(info.frameCount, 5);
    EXPECT_EQ(info.width, 352);  // padded to whole macroblocks
    EXPECT_EQ(info.height, 256);
    EXPECT_NEAR(info.frameRate, 29.97, 0.01);  // 26 is not an MPEG rate

    Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 -c:a libmp3lame '" + P("low.mp3") +
           "'");
    // Audio reads this list, and the second handle gets no video source, so the result is sound
    // alone.
    gSongs = {P("low.mp3")};
    h = RokCreate();
    RokAssignAudioSource(h, Audio);
    RokAudioSetFileName(h, P("s.mp2").c_str());
    ASSERT_EQ(RokConvert(h), 0) << RokGetErrorStr();
    RokFree(h);
    RokGetFileInfo(P("s.mp2").c_str(), 0, &info, nullptr, 0);
    EXPECT_TRUE(info.hasSound);
    EXPECT_EQ(info.sampleRate, 32000.0);  // 22.05 kHz is raised to an MPEG-1 rate
    // One 1152-sample frame at 32 kHz lasts 0.036 s, so the margin covers a partly filled last
    // frame.
    EXPECT_NEAR(info.audioDuration, 1.0, 0.05);
}

// The probe is cached by inode, size and time: a file rewritten in place with its old time stamp must
// still be read within the buffer the reader hands out, in the layout the probe promised.
TEST_F(MpegMedia, SoundOfAFileRewrittenBehindTheProbeStaysInItsBuffer) {
    // Both songs use the same bit rate and length, so their sizes are close and little has to be
    // cut to make them equal.
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 1 -c:a mp2 -b:a 192k '" +
           P("mono.mp2") + "'");
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a mp2 -b:a 192k '" +
           P("stereo.mp2") + "'");
    // Size is part of the cache key, so both files are cut to the smaller one; with different
    // sizes the rewrite would be noticed.
    const auto size = std::min(fs::file_size(P("mono.mp2")), fs::file_size(P("stereo.mp2")));
    fs::resize_file(P("mono.mp2"), size);
    fs::resize_file(P("stereo.mp2"), size);
    fs::copy_file(P("mono.mp2"), P("song.mp2"));
    RokFileInfo info;
    // This first probe puts the mono description into the cache, where the later open has to find
    // it.
    RokGetFileInfo(P("song.mp2").c_str(), 0, &info, nullptr, 0);
    ASSERT_EQ(info.channels, 1);
    const auto stamp = fs::last_write_time(P("song.mp2"));
    {
        // Same inode, same size, same time: only the contents change.
        std::ifstream in(P("stereo.mp2"), std::ios::binary);
        // Opening with in and out together overwrites the bytes without truncating or replacing
        // the file, so the inode stays the same.
        std::fstream out(P("song.mp2"), std::ios::binary | std::ios::in | std::ios::out);
        out << in.rdbuf();
    }
    // The streams were closed at the end of the block. Setting the time while they were open would
    // let a late flush change it again.
    fs::last_write_time(P("song.mp2"), stamp);
    ASSERT_EQ(fs::file_size(P("song.mp2")), size);

    QrokInput* r = RokReadOpen(P("song.mp2").c_str(), 0, nullptr, 0);
    ASSERT_NE(r, nullptr);
    RokSound* snd = RokSndCreate();
    for (const int32_t start : {0, 20000, 0}) {  // the last one reopens the file to seek back
        EXPECT_EQ(RokReadSound(r, start, 20000, snd), 0) << RokGetErrorStr();
        int32_t rate = 0, ch = 0, bits = 0, bytes = 0;
        void* data = nullptr;
        RokSndGetInfo(snd, &rate, &ch, &bits, &bytes, &data);
        EXPECT_EQ(rate, 44100);
        // The data is now stereo, but the cached probe promised one channel, and the caller's
        // layout follows the promise.
        EXPECT_EQ(ch, 1);
        EXPECT_EQ(bits, 16);
        // 20000 mono samples take 40000 bytes; unconverted stereo would need twice that.
        EXPECT_EQ(bytes, 20000 * 2);
    }
    RokSndFree(snd);
    RokReadClose(r);
}

// The scan callback runs inside a probe; probing other files from it may move or drop cache entries.
std::vector<std::string> gOthers;
int gScanCalls = 0;
// The counter lets just the first call probe the others, and it also shows the test that progress
// was reported. The inner probes pass no callback, so they cannot come back here.
void ProbeOthers(RokScanProgress*) {
    if (gScanCalls++ > 0) return;
    RokFileInfo other;
    for (const std::string& f : gOthers) RokGetFileInfo(f.c_str(), 0, &other, nullptr, 0);
}

TEST_F(MpegMedia, ScanCallbackMayProbeOtherFiles) {
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:a mp2 '" + P("song.mp2") +
           "'");
    gOthers.clear();
    // Forty further files are probed while the outer probe is still running, which puts pressure
    // on the entry it is working with.
    for (int i = 0; i < 40; ++i) {
        gOthers.push_back(P("other" + std::to_string(i) + ".mp2"));
        fs::copy_file(P("song.mp2"), gOthers.back());
    }
    gScanCalls = 0;
    RokFileInfo info;
    RokGetFileInfo(P("song.mp2").c_str(), 0, &info, ProbeOthers, 0);
    ASSERT_GT(gScanCalls, 0) << "the probe never reported progress";
    EXPECT_EQ(info.channels, 2);
    RokGetFileInfo(P("song.mp2").c_str(), 0, &info, nullptr, 0);  // served from the cache
    EXPECT_EQ(info.channels, 2);
}

// Ten pictures at 25 a second match the 0.4 s of sound. RokMpegMultiplex returns nonzero for
// success and 0 for failure, the reverse of RokConvert.
TEST_F(MpegMedia, MultiplexExport) {
    gFrames = 10;
    QrokOutput* h = RokCreate();
    RokAssignVideoSource(h, Video);
    RokSetFormatPreset(h, 0, 0);
    RokVideoSetFileName(h, P("v.m1v").c_str());
    ASSERT_EQ(RokConvert(h), 0) << RokGetErrorStr();
    RokFree(h);
    Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=44100:duration=0.4 -ac 2 -c:a mp2 -b:a 224k '" +
           P("a.mp2") + "'");
    EXPECT_NE(RokMpegMultiplex(P("m.mpg").c_str(), P("v.m1v").c_str(), P("a.mp2").c_str(), 1), 0)
        << RokGetErrorStr();
    EXPECT_TRUE(fs::exists(P("v.m1v")));  // the inputs are kept
    RokFileInfo info;
    RokGetFileInfo(P("m.mpg").c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(info.frameCount, 10);
    EXPECT_TRUE(info.hasSound);

    // The temporary stream is destroyed at the end of the statement, so the eight bytes are on
    // disk before the multiplexer runs.
    std::ofstream(P("keep.mpg")) << "precious";
    EXPECT_EQ(RokMpegMultiplex(P("keep.mpg").c_str(), P("missing.m1v").c_str(), P("a.mp2").c_str(), 1), 0);
    EXPECT_EQ(fs::file_size(P("keep.mpg")), 8u);  // a failed multiplex leaves the old file alone

    // The multiplexer neither clears nor sets the library error: its result alone tells how it went.
    const struct {
        const char* name;
        bool earlierFailure;
        const char* video;
        int32_t result;
    } cases[] = {
        {"success after a failure", true, "v.m1v", -1},
        {"failure after a success", false, "missing.m1v", 0},
        {"failure after a failure", true, "missing.m1v", 0},
        {"null names after a success", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.earlierFailure)
            RokWriteImage(nullptr, nullptr);
        else
            RokClearErrors();
        const int32_t before = RokGetError();
        // The text is copied so that the comparison uses it as it stood before the call.
        const std::string text = RokGetErrorStr();
        // The string has to outlive the call that takes its pointer. A null name is passed on as
        // null, not as an empty path.
        const std::string video = c.video ? P(c.video) : "";
        const int32_t result =
            RokMpegMultiplex(P("m2.mpg").c_str(), c.video ? video.c_str() : nullptr, P("a.mp2").c_str(), 1);
        // The comparison is between zero and nonzero, so the exact success value is not pinned
        // down.
        EXPECT_EQ(result != 0, c.result != 0);
        EXPECT_EQ(RokGetError(), before);
        EXPECT_EQ(RokGetErrorStr(), text);
    }
}

}  // namespace
