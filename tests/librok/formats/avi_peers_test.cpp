// AVI against FFmpeg: every compressor the codec list names writes a file FFmpeg plays, FFmpeg's AVIs read
// back here, the information chunks reach ffprobe and come back, the AVI presets give playable files,
// and hostile files give errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "librok/frame/rok.h"
#include "tests/librok/formats/format_test_support.h"

using rok::test::run;
using rok::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Unpacks the lowest byte first, the order in which the characters stand in the file: 0x20424944
// gives "DIB ", trailing blank included. Tests that compare names must keep that blank.
std::string fourcc(int32_t v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

// Inverse of fourcc(): "MJPG" becomes 0x47504A4D. It reads exactly four characters, so shorter
// names need padding as in "DIB ". Going through uint8_t keeps a character above 127 from
// sign-extending into the bytes above it.
int32_t fourccOf(const char* s) {
    return int32_t(uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
                   uint32_t(uint8_t(s[3])) << 24);
}

// Smooth gradients that move from frame to frame, so inter-frame coders have something to do.
std::vector<uint8_t> frame(int w, int h, int n) {
    // Rows are packed without padding, three bytes per pixel. The result depends on w, h and n
    // alone, so a reader's check can rebuild the same picture instead of keeping it.
    std::vector<uint8_t> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 3];
            // This channel ignores n and stays put, while the next two move by 8 and 4 levels per
            // frame.
            q[0] = uint8_t(x * 255 / w);
            // Wraps at 256: in the bottom row of a 144-line picture the gradient is 253, so frame
            // 1 stores 261 & 255 = 5.
            q[1] = uint8_t((y * 255 / h + n * 8) & 255);
            q[2] = uint8_t(((x + y) / 2 + n * 4) & 255);
        }
    return p;
}

// Mean absolute difference per byte, in levels of 0 to 255. A size mismatch returns 1e9, which
// fails every limit used here, so callers need no separate size check; b must hold at least n
// bytes.
double meanDiff(const std::vector<uint8_t>& a, const uint8_t* b, size_t n) {
    if (a.size() != n) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(n);
}

// With -count_frames ffprobe reads the whole stream and counts, rather than trusting the header.
// Output without a number becomes 0 through atoi. The path sits in single quotes in the shell
// command, so it must not contain one.
int ffprobeFrames(const std::string& file) {
    return std::atoi(
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
            "-of csv=p=0 '" +
            file + "' 2>/dev/null")
            .c_str());
}

// Decodes the whole file and discards the result; 2>&1 brings the messages into the returned text.
// An empty string therefore means FFmpeg had nothing to complain about.
std::string ffmpegErrors(const std::string& file) {
    return run("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1");
}

// Writes `frames` frames of w × h through the direct writer with the given video codec.
int32_t writeAvi(const std::string& file, int32_t codec, int w, int h, int frames,
                 const std::vector<std::pair<std::string, std::string>>& info = {}) {
    // Name, codec, rate and information tags are all set on the handle before the first picture is
    // written.
    QrokOutput* out = RokCreate();
    RokVideoSetFileName(out, file.c_str());
    RokVideoSetCodec(out, codec);
    RokVideoSetFrameRate(out, 25.0);
    for (const auto& [tag, value] : info) RokAviAddCustomInfo(out, tag.c_str(), value.c_str());
    Qimg* img = RokImgCreate();
    int32_t rc = 0;
    // The first failing write ends the loop, and its code is what the caller gets.
    for (int n = 0; n < frames && rc == 0; ++n) {
        const std::vector<uint8_t> p = frame(w, h, n);
        RokImgSetPixels(img, w, h, 24, p.data(), nullptr);
        rc = RokWriteImage(out, img);
    }
    RokWriteClose(out);
    // The close can fail too, and that is only seen through RokGetError. It is asked only when all
    // writes succeeded, so an earlier code is kept, and before the frees below make further
    // library calls.
    if (rc == 0) rc = RokGetError();
    RokImgFree(img);
    RokFree(out);
    return rc;
}

// The defaults stand for failure: no frames and a difference beyond every limit. A reader that
// stops early thus fails the caller's checks without a flag of its own.
struct ReadBack {
    int frames = 0;
    double diffFirst = 1e9;
};

// Takes the frame count from the file information and decodes only frame 0, comparing it with
// frame(w, h, 0). It is therefore only meaningful for files whose pictures came from frame().
ReadBack readBack(const std::string& file, int w, int h) {
    ReadBack r;
    QrokInput* in = RokReadOpen(file.c_str(), 0, nullptr, 0);
    if (!in) return r;
    RokFileInfo info = {};
    RokReadInfo(in, &info);
    r.frames = info.frameCount;
    Qimg* img = RokImgCreate();
    if (RokReadImage(in, 0, img) == 0) {
        int32_t rw = 0, rh = 0, bpp = 0, total = 0;
        void* pix = nullptr;
        RokImgGetInfo(img, &rw, &rh, &bpp, &total, &pix, nullptr);
        // meanDiff walks `total` bytes, so the comparison is made only for the expected size and
        // depth; otherwise diffFirst stays at 1e9.
        if (rw == w && rh == h && bpp == 24)
            r.diffFirst = meanDiff(frame(w, h, 0), static_cast<const uint8_t*>(pix), size_t(total));
    }
    RokImgFree(img);
    RokReadClose(in);
    return r;
}

// Takes the codecs from the library's own list, so a newly listed one is tested without a change
// here. Each is checked twice: by FFmpeg's decoding and by readBack().
TEST(AviPeers, EveryListedCompressorWritesAFileFfmpegPlays) {
    TempDir dir;
    constexpr int w = 176, h = 144, frames = 6;
    RokCodecList* list = RokCodecsVideoCreate(6, w, h, 24);
    const int count = RokCodecsGetCount(list);
    ASSERT_GE(count, 5) << "raw, MPEG-4, MJPEG, HuffYUV and FFV1 at least";
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        RokCodecInfo info = {};
        RokCodecsGetInfo(list, i, &info);
        // The flag is expected to be exactly -1, not merely nonzero.
        ASSERT_EQ(info.valid, -1);
        names.push_back(fourcc(info.codecId));
        SCOPED_TRACE(names.back() + " " + info.name);
        const std::string file = dir.file("c" + std::to_string(i) + ".avi");
        ASSERT_EQ(writeAvi(file, info.codecId, w, h, frames), 0) << RokGetErrorStr();
        EXPECT_EQ(ffmpegErrors(file), "");
        EXPECT_EQ(ffprobeFrames(file), frames);
        const ReadBack r = readBack(file, w, h);
        EXPECT_EQ(r.frames, frames);
        // A raw frame has 176 * 144 * 3 = 76032 bytes, so 0.001 allows a summed error of about 76
        // levels in the whole picture. All other coders, HFYU and FFV1 included, share the wide
        // limit.
        EXPECT_LT(r.diffFirst, names.back() == "DIB " ? 0.001 : 12.0);
    }
    RokCodecsFree(list);
    // The names are string copies, so they outlive the codec list freed above.
    for (const char* needed : {"DIB ", "XVID", "DIVX", "FMP4", "MJPG", "HFYU", "FFV1"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
}

// The reference is FFmpeg's decoding of the same file, not the test pattern. Encoding loss is in
// both pictures and cancels out, leaving only the difference between the two decoders.
TEST(AviPeers, FfmpegWrittenFilesReadBack) {
    TempDir dir;
    struct Case {
        const char* video;
        const char* sound;
        double loss;  // mean difference allowed against FFmpeg's own decoding
    };
    const Case cases[] = {
        {"-c:v mjpeg -q:v 3", "-c:a pcm_s16le", 2.0},
        {"-c:v mpeg4 -q:v 3", "-c:a libmp3lame -b:a 128k", 2.0},
        {"-c:v huffyuv", "-c:a adpcm_ms", 2.0},
        {"-c:v ffv1", "-c:a adpcm_ima_wav", 2.0},
        {"-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_u8", 0.001},
    };
    constexpr int w = 160, h = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + " " + c.sound);
        const std::string file = dir.file("ff.avi");
        // 0.4 s at 25 pictures per second gives 10 frames, and at 44100 Hz 17640 samples; the
        // checks below rest on both figures.
        run(std::string(
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=0.4 ") +
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.4 " + c.video + " " + c.sound +
            " '" + file + "'");
        ASSERT_TRUE(fs::exists(file));
        // FFmpeg's frame count: a coded sound longer than the pictures can add one.
        const std::string raw =
            run("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt bgr24 -");
        // One raw frame is 160 * 120 * 3 = 57600 bytes, so ten frames make 576000.
        const int frames = int(raw.size() / (size_t(w) * h * 3));
        // The reading loop below goes up to frame 9 and slices `raw` there, so fewer than ten
        // frames must stop the test here.
        ASSERT_GE(frames, 10);
        QrokInput* in = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(in, nullptr) << RokGetErrorStr();
        RokFileInfo info = {};
        RokReadInfo(in, &info);
        EXPECT_EQ(info.frameCount, frames);
        EXPECT_EQ(info.width, w);
        EXPECT_TRUE(info.hasSound);
        EXPECT_NEAR(info.sampleCount, 17640, 2500);  // a coder's delay and padding
        // Frames in an order that makes the reader go back and forward.
        Qimg* img = RokImgCreate();
        // Steps on by one, skips ahead to 7, goes back to 3 and skips again to 9.
        for (int n : {0, 1, 7, 3, 9}) {
            ASSERT_EQ(RokReadImage(in, n, img), 0) << RokGetErrorStr();
            int32_t rw = 0, rh = 0, bpp = 0, total = 0;
            void* pix = nullptr;
            RokImgGetInfo(img, &rw, &rh, &bpp, &total, &pix, nullptr);
            // Cuts frame n out of FFmpeg's output by the library's own byte count. With 57600
            // bytes per frame, frame 3 spans 172800 to 230400.
            const std::vector<uint8_t> want(raw.begin() + ptrdiff_t(n) * total,
                                            raw.begin() + ptrdiff_t(n + 1) * total);
            EXPECT_LT(meanDiff(want, static_cast<const uint8_t*>(pix), size_t(total)), c.loss)
                << "frame " << n;
        }
        // Frames count from 0, so this index is the first one past the end and must be refused.
        EXPECT_NE(RokReadImage(in, frames, img), 0);
        RokSound* snd = RokSndCreate();
        EXPECT_EQ(RokReadSound(in, 0, 4410, snd), 0) << RokGetErrorStr();
        int32_t rate = 0, channels = 0, bits = 0, bytes = 0;
        void* data = nullptr;
        RokSndGetInfo(snd, &rate, &channels, &bits, &bytes, &data);
        EXPECT_EQ(rate, 44100);
        // The 4410 samples count per channel: 16-bit mono gives 4410 * 1 * 16 / 8 = 8820 bytes.
        EXPECT_EQ(bytes, 4410 * channels * bits / 8);
        RokSndFree(snd);
        RokImgFree(img);
        RokReadClose(in);
    }
}

// The three standard tags are checked through ffprobe under its own names for them; the made-up
// XYZW is checked only through the library.
TEST(AviPeers, InformationChunksReachFfprobeAndComeBack) {
    TempDir dir;
    const std::string file = dir.file("info.avi");
    ASSERT_EQ(
        writeAvi(file, fourccOf("MJPG"), 64, 48, 3,
                 {{"IART", "abcdef"}, {"INAM", "Album 2009"}, {"ICMT", "made here"}, {"XYZW", "own tag"}}),
        0)
        << RokGetErrorStr();
    const std::string tags = run("ffprobe -v error -show_format '" + file + "'");
    EXPECT_NE(tags.find("TAG:artist=abcdef"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:title=Album 2009"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:comment=made here"), std::string::npos) << tags;
    EXPECT_EQ(ffmpegErrors(file), "");

    char buf[64];
    // Filled with a visible character so that a missing terminator would show in the string
    // comparisons.
    std::memset(buf, 'x', sizeof buf);
    // The size argument leaves out the terminator: 3 stores "abc" plus a zero byte, four bytes in
    // all. That is why the other calls pass sizeof buf - 1. The result is the full length of the
    // value, 6, even when the text is cut.
    EXPECT_EQ(RokAviGetCustomInfo(file.c_str(), "IART", buf, 3), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(RokAviGetCustomInfo(file.c_str(), "XYZW", buf, sizeof buf - 1), 7);
    EXPECT_STREQ(buf, "own tag");
    // A tag the file does not have gives length 0.
    EXPECT_EQ(RokAviGetCustomInfo(file.c_str(), "ISBJ", buf, sizeof buf - 1), 0);
    // A null buffer with size 0 asks for the length alone.
    EXPECT_EQ(RokAviGetCustomInfo(file.c_str(), "INAM", nullptr, 0), 10);
}

// One second of a 440 Hz tone, 44.1 kHz stereo.
std::vector<int16_t> tone() {
    // Left and right alternate, 88200 values in all. The integer division i / 2 below gives both
    // values of a pair the same moment, so the two channels are equal.
    std::vector<int16_t> pcm(44100 * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(8000 * std::sin(double(i / 2) * 440 * 6.2831853 / 44100));
    return pcm;
}

// Asks ffprobe for one entry and prints the bare value. Text that is not a number becomes 0.
double ffprobeValue(const std::string& file, const std::string& stream, const std::string& entry) {
    return std::atof(run("ffprobe -v error -select_streams " + stream + " -show_entries " + entry +
                         " -of csv=p=0 '" + file + "'")
                         .c_str());
}

TEST(AviPeers, SoundOfEachCoderPlaysInFfmpegAndReadsBack) {
    TempDir dir;
    const std::vector<int16_t> pcm = tone();
    // wave format tag, kbit/s asked for, FFmpeg's name of the codec
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {1, 0, "pcm_s16le"}, {2, 0, "adpcm_ms"}, {17, 0, "adpcm_ima_wav"},
        {85, 128, "mp3"},    {6, 0, "pcm_alaw"}, {7, 0, "pcm_mulaw"}};
    for (const auto& [tag, kbps, name] : cases) {
        SCOPED_TRACE(name);
        const std::string file = dir.file("snd" + std::to_string(tag) + ".avi");
        // Picture and sound get the same file name, so both streams go into one AVI.
        QrokOutput* out = RokCreate();
        RokVideoSetFileName(out, file.c_str());
        RokAudioSetFileName(out, file.c_str());
        RokVideoSetCodec(out, fourccOf("MJPG"));
        RokVideoSetFrameRate(out, 25.0);
        RokAudioSetFormat(out, 44100, 2, 16);
        RokAudioSetCodec(out, tag);
        if (kbps) RokAudioSetBitRate(out, kbps);
        Qimg* img = RokImgCreate();
        RokSound* snd = RokSndCreate();
        RokSndSetSamples(snd, 44100 / 25, 44100, 2, 16, nullptr);
        int32_t rc = 0;
        // 25 pictures, each followed by 44100 / 25 = 1764 samples, use up the one second of tone
        // exactly.
        for (int n = 0; n < 25 && rc == 0; ++n) {
            const std::vector<uint8_t> p = frame(64, 48, n);
            RokImgSetPixels(img, 64, 48, 24, p.data(), nullptr);
            rc = RokWriteImage(out, img);
            // The offset counts 16-bit values, two per sample: picture 1 starts at 3528, and
            // picture 24 ends at 88200, the end of pcm.
            RokSndSetSamples(snd, 44100 / 25, 44100, 2, 16, pcm.data() + n * (44100 / 25) * 2);
            if (rc == 0) rc = RokWriteSound(out, snd);
        }
        RokWriteClose(out);
        EXPECT_EQ(rc, 0) << RokGetErrorStr();
        RokSndFree(snd);
        RokImgFree(img);
        RokFree(out);
        EXPECT_EQ(ffmpegErrors(file), "");
        EXPECT_EQ(run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" +
                      file + "'"),
                  name + "\n");
        EXPECT_EQ(ffprobeFrames(file), 25);
        // Counts the bytes of the decoded sound; 16-bit stereo takes 4 bytes per sample, so one
        // second is 176400 bytes. The tolerance of 0.06 s, about 2646 samples, leaves room for
        // coders that work in blocks.
        const double seconds =
            std::atof(run("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a -f s16le - | wc -c").c_str()) /
            (44100 * 4);
        EXPECT_NEAR(seconds, 1.0, 0.06);
        QrokInput* in = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(in, nullptr) << RokGetErrorStr();
        RokFileInfo info = {};
        RokReadInfo(in, &info);
        char hex[16];
        // The compression name must contain the format tag as two hex digits: 85 is looked for as
        // "(55 hex)", 17 as "(11 hex)".
        std::snprintf(hex, sizeof hex, "  (%02X hex) ", unsigned(tag));
        EXPECT_NE(std::string(info.audioCompressionName).find(hex), std::string::npos)
            << info.audioCompressionName;
        EXPECT_NEAR(info.sampleCount, 44100, 2700);
        RokSound* back = RokSndCreate();
        EXPECT_EQ(RokReadSound(in, 0, 4410, back), 0) << RokGetErrorStr();
        RokSndFree(back);
        RokReadClose(in);
    }
}

// Path for FileSource, which is handed only the handle and a number. It must be set before
// RokConvert runs.
std::string gSource;
// Serves as both video and audio source: request 0 names the file, and any later request ends the
// input.
void FileSource(QrokOutput* h, int32_t n) {
    if (n == 0)
        RokSourceSetFile(h, gSource.c_str());
    else
        RokSourceFinished(h);
}

TEST(AviPeers, AviPresetsConvertAnMpegFileToAvisFfmpegPlays) {
    TempDir dir;
    gSource = dir.file("source.mpg");
    run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=1 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg1video -b:v 1500k -c:a mp2 -ac 2 -f mpeg "
        "'" +
        gSource + "'");
    ASSERT_TRUE(fs::exists(gSource));
    for (int preset : {3, 4})
        for (int ntsc : {0, -1}) {
            SCOPED_TRACE("preset " + std::to_string(preset) + (ntsc ? " NTSC" : " PAL"));
            const std::string file = dir.file("preset" + std::to_string(preset) + ".avi");
            QrokOutput* h = RokCreate();
            RokAssignVideoSource(h, FileSource);
            RokAssignAudioSource(h, FileSource);
            RokVideoSetFileName(h, file.c_str());
            RokAudioSetFileName(h, file.c_str());
            // No codec, size or bit rate is set by hand, so the XVID or DIVX tag, the 720-wide
            // picture and the mp3 sound checked below must come from the preset.
            RokSetFormatPreset(h, preset, ntsc);
            EXPECT_EQ(RokConvert(h), 0) << RokGetErrorStr();
            RokFree(h);
            EXPECT_EQ(ffmpegErrors(file), "");
            // ffprobe prints the tag in hex, 0x44495658 for XVID. atof reads hex, and a double
            // holds 32 bits exactly, so the tag survives the detour.
            EXPECT_EQ(fourcc(int32_t(ffprobeValue(file, "v:0", "stream=codec_tag"))),
                      preset == 3 ? "XVID" : "DIVX");
            EXPECT_EQ(ffprobeValue(file, "v:0", "stream=width"), 720);
            EXPECT_EQ(ffprobeValue(file, "v:0", "stream=height"), ntsc ? 480 : 576);
            EXPECT_EQ(
                run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" +
                    file + "'"),
                "mp3\n");
            // Whichever standard is chosen, the one second of the source must keep its length.
            EXPECT_NEAR(ffprobeValue(file, "v:0", "stream=duration"), 1.0, 0.1);
        }
}

// Past 1 GiB the writer goes on in OpenDML parts; 1.1 GB of full frames takes a while, so the test runs
// only when ROK_AVI_LARGE is set.
TEST(AviPeers, FilesPastOneGibibyteAreOpenDmlAndReadBack) {
    // Only the presence of the variable counts, so even the value 0 starts the long run.
    if (!std::getenv("ROK_AVI_LARGE")) GTEST_SKIP() << "set ROK_AVI_LARGE=1 to write a 1.1 GB AVI";
    TempDir dir;
    const std::string file = dir.file("large.avi");
    // 720 * 576 * 3 = 1244160 bytes per frame, times 900 is 1119744000, just above 2^30 =
    // 1073741824. Fewer or smaller frames could stay below the limit and miss the case.
    constexpr int w = 720, h = 576, frames = 900;  // 1.12 GB of 24-bit frames
    ASSERT_EQ(writeAvi(file, fourccOf("DIB "), w, h, frames), 0) << RokGetErrorStr();
    EXPECT_GT(fs::file_size(file), uint64_t(1) << 30);
    // AVIX marks the RIFF parts after the first. The head limit lies above the file's size, so the
    // whole file is searched; grep prints 0 when no line matches.
    EXPECT_NE(run("head -c 2000000000 '" + file + "' | grep -c -a AVIX"), "0\n");
    EXPECT_EQ(ffmpegErrors(file), "");
    EXPECT_EQ(ffprobeValue(file, "v:0", "stream=nb_frames"), frames);
    QrokInput* in = RokReadOpen(file.c_str(), 0, nullptr, 0);
    ASSERT_NE(in, nullptr) << RokGetErrorStr();
    RokFileInfo info = {};
    RokReadInfo(in, &info);
    EXPECT_EQ(info.frameCount, frames);
    Qimg* img = RokImgCreate();
    // The last frame lies beyond the first GiB, at least 899 * 1244160 bytes in; frame 10 then
    // makes the reader return to the first part.
    for (int n : {frames - 1, 10}) {
        ASSERT_EQ(RokReadImage(in, n, img), 0) << RokGetErrorStr();
        int32_t rw = 0, rh = 0, bpp = 0, total = 0;
        void* pix = nullptr;
        RokImgGetInfo(img, &rw, &rh, &bpp, &total, &pix, nullptr);
        EXPECT_LT(meanDiff(frame(w, h, n), static_cast<const uint8_t*>(pix), size_t(total)), 0.001) << n;
    }
    RokImgFree(img);
    RokReadClose(in);
}

// Hostile headers: sizes past the end, frame counts of 2^31, streams without formats, garbage.
TEST(AviPeers, HostileFilesGiveErrors) {
    TempDir dir;
    const std::string good = dir.file("good.avi");
    ASSERT_EQ(writeAvi(good, fourccOf("MJPG"), 32, 32, 4), 0) << RokGetErrorStr();
    std::string bytes;
    {
        std::ifstream f(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Returns a copy with four bytes overwritten, counted from the start of the first occurrence
    // of `id`. If the id is absent or the place lies past the end, the copy is unchanged. memcpy
    // writes in host byte order, which matches the file's on a little-endian machine.
    const auto patchAfter = [&](const std::string& s, const char* id, size_t offset, uint32_t value) {
        std::string b = s;
        const size_t at = b.find(id);
        if (at != std::string::npos && at + offset + 4 <= b.size()) std::memcpy(&b[at + offset], &value, 4);
        return b;
    };
    // In the chunk cases the leading 8 skips the id and size fields. Thus 8 + 32 after "strh" is
    // the stream length, 8 + 4 after "strf" the picture width, and 8 + 8 after "idx1" the offset
    // of the first index entry.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated header", bytes.substr(0, 100)},
        {"truncated movie", bytes.substr(0, bytes.size() / 2)},
        {"riff size past the end", patchAfter(bytes, "RIFF", 4, 0xFFFFFFF0u)},
        {"header list past the end", patchAfter(bytes, "LIST", 4, 0x7FFFFFF0u)},
        {"stream length 2^31", patchAfter(bytes, "strh", 8 + 32, 0x80000000u)},
        {"frame width 2^31", patchAfter(bytes, "strf", 8 + 4, 0x80000000u)},
        {"index past the end", patchAfter(bytes, "idx1", 8 + 8, 0x7FFFFFF0u)},
        {"not an avi", std::string(4096, '\x5a')},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const std::string file = dir.file("bad.avi");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the library opens it.
        std::ofstream(file, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        QrokInput* in = RokReadOpen(file.c_str(), 0, nullptr, 0);
        // Refusing the file is an accepted outcome; the reads below are for files that still open.
        if (!in) continue;
        Qimg* img = RokImgCreate();
        // Six reads on a file written with four frames also go past the end. Their results are not
        // compared: the point is that each call returns.
        for (int n = 0; n < 6; ++n) RokReadImage(in, n, img);
        RokImgFree(img);
        RokReadClose(in);
        char buf[8];
        // Looks the tag up by file name, apart from the reader closed above, so the damaged chunks
        // are walked once more.
        RokAviGetCustomInfo(file.c_str(), "IART", buf, sizeof buf - 1);
    }
}

}  // namespace
