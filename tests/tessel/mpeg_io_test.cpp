// MPEG reading, sound reading, writing and multiplexing through the tessel calls, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

using namespace fixtures;

namespace {

// A file that cannot be opened reads as an empty string, so callers compare the result with
// contents they know are not empty.
std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The string is written by its length, so zero bytes inside the data
// survive, and the unnamed stream closes before the function returns.
void writeAll(const std::string& file, const std::string& data) {
    std::ofstream(file, std::ios::binary) << data;
}

// Encodes FRAMES pictures as a video-only file; returns false on failure.
bool encodeVideo(const std::string& file, int codec, int w, int h, bool ntsc, int frames, bool hq,
                 int aspect = TESSEL_ASPECT_4_3) {
    // HQ chooses between two families of calls with the same shape. One takes the MPEG frame rate
    // code, 3 for 25 and 4 for 30000/1001, the other the rate itself; GetMPEGInfo later reports
    // the code for both.
    tessel_video_handle v = hq ? bbmpeg_create(file.c_str(), w, h, ntsc ? 4 : 3, codec)
                               : ffmpeg_video_create(file.c_str(), w, h, ntsc ? 30000.0 / 1001 : 25.0, codec);
    if (!v) return false;
    // The aspect ratio has to be set before the first picture, because the writers refuse settings
    // once coding has begun.
    bool ok = (hq ? bbmpeg_set_aspect_ratio(v, aspect) : ffmpeg_video_set_aspect_ratio(v, aspect)) == 1;
    for (int i = 0; ok && i < frames; ++i) {
        std::vector<uint8_t> pic = picture(w, h, i);
        ok = (hq ? bbmpeg_write(v, pic.data(), pic.size())
                 : ffmpeg_video_write_bgr24(v, pic.data(), pic.size())) >= 0;
    }
    // The close stands on the left of && so that it runs even when a write has failed. With the
    // operands swapped, a failure would leave the writer open.
    return (hq ? bbmpeg_close(v) : ffmpeg_video_close(v)) == 1 && ok;
}

// Mean absolute difference per byte, from 0 for equal pictures up to 255: {10, 20} against {13,
// 19} gives (3 + 1) / 2 = 2. A must not be empty, and B must be at least as long as A.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Every frame R decodes from where it stands, W x H in BGR.
std::vector<std::vector<uint8_t>> decodeAll(tessel_mpeg_handle r, int w, int h) {
    // The loop ends when GetMPEGFrame returns 0 and leaves the reader at the end of the stream, so
    // a seek is needed before it can be read again.
    std::vector<std::vector<uint8_t>> decoded;
    std::vector<uint8_t> buf(size_t(w) * h * 3);
    while (GetMPEGFrame(r, buf.data(), buf.size())) decoded.push_back(buf);
    return decoded;
}

// A seek to each of TARGETS finds the frame a whole decode gave.
void expectSeeksFind(tessel_mpeg_handle r, const std::vector<std::vector<uint8_t>>& decoded,
                     std::initializer_list<int> targets) {
    // The pictures are compared byte for byte with the earlier decode and not with the source,
    // since the coding is lossy but decoding the same frame twice must give the same result. The
    // first at() throws on an empty decode instead of reading past it.
    std::vector<uint8_t> buf(decoded.at(0).size());
    for (int target : targets) {
        ASSERT_EQ(SeekMPEG(r, target), 1) << target;
        ASSERT_EQ(GetMPEGFrame(r, buf.data(), buf.size()), 1) << target;
        EXPECT_EQ(buf, decoded.at(size_t(target))) << "seek to " << target;
    }
}

// ---- frame-exact reading ------------------------------------------------

struct ReadCase {
    const char* name;
    int codec;
    bool hq;
};

// Each case runs the same clip through one codec and one writer family, so a failure names the
// pair that broke.
class FrameReading : public testing::TestWithParam<ReadCase> {};

TEST_P(FrameReading, CountsDecodesAndSeeksExactly) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.path("clip.mpg");
    const int w = 320, h = 240, frames = 33;
    ASSERT_TRUE(encodeVideo(file, c.codec, w, h, false, frames, c.hq)) << takeMessages();

    TesselMpegInfo info{};
    ASSERT_EQ(GetMPEGInfo(file.c_str(), &info, nullptr, nullptr), 1) << takeMessages();
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.frame_rate_code, 3);
    // The field is a number, so it has to be exactly 1 for MPEG-2 and 0 for MPEG-1.
    EXPECT_EQ(info.mpeg2, c.codec == TESSEL_CODEC_MPEG2);
    EXPECT_EQ(info.has_sound, 0);

    tessel_mpeg_handle r = OpenMPEG(file.c_str());
    ASSERT_NE(r, nullptr);
    const std::vector<std::vector<uint8_t>> decoded = decodeAll(r, w, h);
    // The count must hold before the loop below, which indexes decoded by frame number. It also
    // ties the count GetMPEGInfo reports to what a decode really delivers.
    ASSERT_EQ(int(decoded.size()), frames);
    // Each decoded picture is its own source picture, in BGR order.
    for (int i = 0; i < frames; ++i)
        EXPECT_LT(meanDifference(decoded[i], picture(w, h, i)), 10.0) << "frame " << i;

    // The reader stands at the end here, so the first seek goes back. The list then mixes jumps
    // both ways, the same frame twice, and the first and last frames, 0 and 32.
    expectSeeksFind(r, decoded, {17, 0, 29, 5, 5, 32, 1});
    std::vector<uint8_t> buf(size_t(w) * h * 3);
    // Valid frame numbers are 0 to 32, so 33 and -1 lie just outside on either side. A picture
    // needs 320 * 240 * 3 = 230400 bytes, and a buffer one byte smaller must be refused rather
    // than partly filled.
    EXPECT_EQ(SeekMPEG(r, frames), 0);
    EXPECT_EQ(SeekMPEG(r, -1), 0);
    EXPECT_EQ(GetMPEGFrame(r, buf.data(), buf.size() - 1), 0);
    CloseMPEG(r);
    CloseMPEG(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Encoders, FrameReading,
                         testing::Values(ReadCase{"Mpeg1Fast", TESSEL_CODEC_MPEG1, false},
                                         ReadCase{"Mpeg1HighQuality", TESSEL_CODEC_MPEG1, true},
                                         ReadCase{"Mpeg2Fast", TESSEL_CODEC_MPEG2, false},
                                         ReadCase{"Mpeg2HighQuality", TESSEL_CODEC_MPEG2, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- held pictures --------------------------------------------------------

struct HeldCase {
    const char* name;
    int codec, width, height;
    bool ntsc;
};

class HeldPictures : public testing::TestWithParam<HeldCase> {};

// A slideshow's held pictures decode as their source, frame for frame and after a seek, and once the
// encoder has made a held picture's intra picture every frame after it shows exactly that.
TEST_P(HeldPictures, DecodeAsTheirSourceAndStayPut) {
    const HeldCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.path("held.mpg");
    // Runs of one picture: single frames, a short hold, and holds across several GOPs (15 or 18).
    const int runs[] = {1, 40, 2, 1, 3, 45};
    // Holds the run number for each frame, 92 in all. The runs cover frames 0, 1 to 40, 41 to 42,
    // 43, 44 to 46 and 47 to 91.
    std::vector<int> source;
    for (int r = 0; r < int(std::size(runs)); ++r) source.insert(source.end(), runs[r], r);
    tessel_video_handle v =
        ffmpeg_video_create(file.c_str(), c.width, c.height, c.ntsc ? 30000.0 / 1001 : 25.0, c.codec);
    ASSERT_NE(v, nullptr) << takeMessages();
    for (int index : source) {
        // The factor 5 puts five steps of motion between one run and the next, so a frame showing
        // the neighbouring run's picture stands out more.
        std::vector<uint8_t> pic = picture(c.width, c.height, index * 5);
        ASSERT_GE(ffmpeg_video_write_bgr24(v, pic.data(), pic.size()), 0) << takeMessages();
    }
    ASSERT_EQ(ffmpeg_video_close(v), 1) << takeMessages();
    std::string out;
    // A second decoder reads the whole file and throws the pictures away. At this log level it
    // prints errors only, so empty output means it found nothing to complain about.
    EXPECT_EQ(run("ffmpeg -v error -i '" + file + "' -f null -", &out), 0);
    EXPECT_EQ(out, "");

    tessel_mpeg_handle r = OpenMPEG(file.c_str());
    ASSERT_NE(r, nullptr);
    const std::vector<std::vector<uint8_t>> decoded = decodeAll(r, c.width, c.height);
    ASSERT_EQ(decoded.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_LT(meanDifference(decoded[i], picture(c.width, c.height, source[i] * 5)), 10.0)
            << "frame " << i;
    // Within a hold the picture changes at most twice: the encoder refines it once and codes it intra once.
    for (size_t i = 0, begin = 0; i <= source.size(); ++i) {
        // A hold ends where the run number changes or the list does. The pass with i equal to the
        // size closes the last hold, and the size test comes first so that source is not read past
        // its end.
        if (i < source.size() && source[i] == source[begin]) continue;
        int changes = 0;
        // Neighbouring frames are compared exactly: even a one-level shift in a single byte counts
        // as a change. Starting at begin + 1 leaves out the step from the previous hold.
        for (size_t k = begin + 1; k < i; ++k) changes += decoded[k] != decoded[k - 1];
        EXPECT_LE(changes, 2) << "hold from frame " << begin;
        begin = i;
    }
    // 70 lies deep in the last hold and 30 in the long one before it; 47 is the first frame of the
    // last hold, 91 the final frame, and 2 is close to the start of the long hold.
    expectSeeksFind(r, decoded, {70, 30, 47, 91, 2});
    CloseMPEG(r);
}

INSTANTIATE_TEST_SUITE_P(Targets, HeldPictures,
                         testing::Values(HeldCase{"Mpeg2", TESSEL_CODEC_MPEG2, 320, 240, false},
                                         HeldCase{"SvcdPal", TESSEL_CODEC_SVCD, 480, 576, false},
                                         HeldCase{"DvdNtsc", TESSEL_CODEC_DVD, 720, 480, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- sequence header signalling -------------------------------------------

struct HeaderCase {
    const char* name;
    int codec, width, height;
    bool ntsc;
    // The shape asked for through the tessel call, as opposed to the code that ends up in the
    // file.
    int aspect;
    int aspectCode;   // raw code in the sequence header
    int32_t bitRate;  // 0: not checked
    // Sequence headers count this buffer in units of 16384 bits: 40960 bytes are 20 units and
    // 229376 bytes are 112.
    int32_t vbvBytes;
    int constrained;
    int stream;
};

// MPEG-1 codes the shape of a pixel and MPEG-2 the shape of the whole picture, so the same request
// for 4:3 gives 8 or 12 for the two VCD sizes but 2 for SVCD and DVD. Code 1 means square pixels
// in both.
const HeaderCase kHeaders[] = {
    {"VcdPal", TESSEL_CODEC_VCD, 352, 288, false, TESSEL_ASPECT_4_3, 8, 1150000, 40960, 1,
     TESSEL_STREAM_PROGRAM},
    {"VcdNtsc", TESSEL_CODEC_VCD, 352, 240, true, TESSEL_ASPECT_4_3, 12, 1150000, 40960, 1,
     TESSEL_STREAM_PROGRAM},
    {"Mpeg1Square", TESSEL_CODEC_MPEG1, 320, 240, false, TESSEL_ASPECT_SQUARE, 1, 0, 40960, 1,
     TESSEL_STREAM_PROGRAM},
    {"SvcdPal", TESSEL_CODEC_SVCD, 480, 576, false, TESSEL_ASPECT_4_3, 2, 2420000, 229376, 1,
     TESSEL_STREAM_PROGRAM},
    {"DvdNtsc", TESSEL_CODEC_DVD, 720, 480, true, TESSEL_ASPECT_4_3, 2, 8000000, 229376, 1,
     TESSEL_STREAM_PROGRAM},
    {"DvdWide", TESSEL_CODEC_DVD, 720, 576, false, TESSEL_ASPECT_16_9, 3, 8000000, 229376, 1,
     TESSEL_STREAM_PROGRAM},
    {"Mpeg2Square", TESSEL_CODEC_MPEG2, 320, 240, false, TESSEL_ASPECT_SQUARE, 1, 0, 229376, 1,
     TESSEL_STREAM_PROGRAM},
};

class HeaderSignalling : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderSignalling, WritesTheTargetsCodes) {
    const HeaderCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.path("clip.mpg");
    // Four frames are enough, as the checks concern header fields and not pictures. HQ is false,
    // so these rows exercise the ffmpeg_video writer alone.
    ASSERT_TRUE(encodeVideo(file, c.codec, c.width, c.height, c.ntsc, 4, false, c.aspect)) << takeMessages();
    TesselMpegInfo info{};
    ASSERT_EQ(GetMPEGInfo(file.c_str(), &info, nullptr, nullptr), 1) << takeMessages();
    EXPECT_EQ(info.aspect_code, c.aspectCode);
    EXPECT_EQ(info.frame_rate_code, c.ntsc ? 4 : 3);
    // The rows with 0 are the plain MPEG-1 and MPEG-2 targets, for which the table gives no
    // expected rate.
    if (c.bitRate) {
        EXPECT_EQ(info.bit_rate, c.bitRate);
    }
    EXPECT_EQ(info.vbv_bytes, c.vbvBytes);
    EXPECT_EQ(info.constrained, c.constrained);
    EXPECT_EQ(info.stream_type, c.stream);
    // mpg_get_type finds the type by a separate call, and the two answers must agree.
    EXPECT_EQ(mpg_get_type(file.c_str()), c.stream);
    if (c.codec == TESSEL_CODEC_DVD || c.codec == TESSEL_CODEC_MPEG2) {
        EXPECT_EQ(info.closed_gops, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, HeaderSignalling, testing::ValuesIn(kHeaders),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(VideoWriting, RejectsBadArgumentsAndLateSettings) {
    TempDir dir;
    // The four refusals are an odd width, a size DVD does not accept at 25 frames a second, codec
    // number 9, and frame rate code 0. The DVD refusal must also name the size it needs.
    EXPECT_EQ(ffmpeg_video_create(dir.path("a.mpg").c_str(), 351, 288, 25, TESSEL_CODEC_MPEG1), nullptr);
    EXPECT_EQ(ffmpeg_video_create(dir.path("b.mpg").c_str(), 320, 240, 25, TESSEL_CODEC_DVD), nullptr);
    EXPECT_NE(takeMessages().find("needs 720x576"), std::string::npos);
    EXPECT_EQ(ffmpeg_video_create(dir.path("c.mpg").c_str(), 320, 240, 25, 9), nullptr);
    EXPECT_EQ(bbmpeg_create(dir.path("d.mpg").c_str(), 320, 240, 0, TESSEL_CODEC_MPEG1), nullptr);

    tessel_video_handle v = ffmpeg_video_create(dir.path("e.mpg").c_str(), 64, 48, 25, TESSEL_CODEC_MPEG1);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> pic = picture(64, 48, 0);
    // A buffer of the wrong size is refused without spoiling the writer: the full picture right
    // after it is accepted. A failed disk write is different and stays failed.
    EXPECT_LT(ffmpeg_video_write_bgr24(v, pic.data(), pic.size() - 1), 0);
    EXPECT_GE(ffmpeg_video_write_bgr24(v, pic.data(), pic.size()), 0);
    // One picture has been coded, so the settings are fixed and both calls must return 0.
    EXPECT_EQ(ffmpeg_video_set_bitrate(v, 1000000, 0, 0), 0);
    EXPECT_EQ(ffmpeg_video_set_aspect_ratio(v, TESSEL_ASPECT_SQUARE), 0);
    EXPECT_EQ(ffmpeg_video_close(v), 1);
    EXPECT_EQ(ffmpeg_video_close(nullptr), 0);

    // A stream with no frames is a failure and leaves no file behind.
    v = ffmpeg_video_create(dir.path("f.mpg").c_str(), 64, 48, 25, TESSEL_CODEC_MPEG1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(ffmpeg_video_close(v), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path("f.mpg")));
}

TEST(VideoWriting, Mpeg4GoesIntoMp4) {
    TempDir dir;
    // The name ends in $$$ and says nothing about the format, so the container has to follow from
    // the codec.
    const std::string video = dir.path("v.$$$");
    ASSERT_TRUE(encodeVideo(video, TESSEL_CODEC_MPEG4, 320, 240, false, 12, false)) << takeMessages();
    EXPECT_EQ(mpg_get_type(video.c_str()), TESSEL_STREAM_MP4);
    EXPECT_EQ(decodedFrames(video), 12);
    std::string out;
    // The single quotes in the command matter: without them the shell would replace $$ in the file
    // name by its process id.
    ASSERT_EQ(
        run("ffprobe -v error -show_entries format=format_name:stream=codec_name -of csv=p=0 '" + video + "'",
            &out),
        0);
    EXPECT_NE(out.find("mpeg4"), std::string::npos) << out;
    EXPECT_NE(out.find("mp4"), std::string::npos) << out;

    const std::string audio = dir.path("a.$$$"), movie = dir.path("movie.mp4");
    tessel_audio_enc_handle a = ffmpeg_audio_create(audio.c_str(), 44100, 2, TESSEL_AUDIO_MP2);
    // Half a second of sound, 22050 samples, against 12 frames at 25 a second, which last 0.48
    // seconds.
    std::vector<int16_t> pcm = tone(44100, 0, 44100 / 2);
    ASSERT_GT(ffmpeg_audio_write(a, pcm.data(), 44100 / 2), 0);
    ASSERT_EQ(ffmpeg_audio_close(a), 1);
    ASSERT_EQ(mpg_mplex(movie.c_str(), video.c_str(), audio.c_str(), 0, TESSEL_CODEC_MPEG4, 0), 1)
        << takeMessages();
    TesselMpegInfo info{};
    ASSERT_EQ(GetMPEGInfo(movie.c_str(), &info, nullptr, nullptr), 1);
    EXPECT_EQ(info.frames, 12);
    EXPECT_EQ(info.has_sound, 1);
}

// ---- generic program streams ---------------------------------------------------

TEST(Multiplexing, GenericProgramStreamsCarryBothStreams) {
    // The second row asks for AC-3 and still expects layer 2, so there the sound has to change its
    // coding on the way into the stream.
    struct Case {
        int codec, soundCodec;
        int layer;  // layer of the multiplexed sound: 2, or 0 for AC-3
    } cases[] = {{TESSEL_CODEC_MPEG1, TESSEL_AUDIO_MP2, 2},
                 {TESSEL_CODEC_MPEG1, TESSEL_AUDIO_AC3, 2},  // MPEG-1 systems carry MPEG audio only
                 {TESSEL_CODEC_MPEG2, TESSEL_AUDIO_AC3, 0},
                 {TESSEL_CODEC_MPEG2, TESSEL_AUDIO_MP2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << " sound " << c.soundCodec);
        // A new folder for each row lets the file names repeat; the writers refuse a file that
        // already exists.
        TempDir dir;
        const std::string video = dir.path("v.$$$"), audio = dir.path("a.$$$"), out = dir.path("out.mpg");
        // 25 frames last one second, the same as the 44100 samples of tone below.
        ASSERT_TRUE(encodeVideo(video, c.codec, 320, 240, false, 25, false)) << takeMessages();
        tessel_audio_enc_handle a = ffmpeg_audio_create(audio.c_str(), 44100, 2, c.soundCodec);
        std::vector<int16_t> pcm = tone(44100, 0, 44100);
        ASSERT_GT(ffmpeg_audio_write(a, pcm.data(), 44100), 0);
        ASSERT_EQ(ffmpeg_audio_close(a), 1);
        ASSERT_EQ(mpg_mplex(out.c_str(), video.c_str(), audio.c_str(), 0, c.codec, 0), 1) << takeMessages();
        TesselMpegInfo info{};
        ASSERT_EQ(GetMPEGInfo(out.c_str(), &info, nullptr, nullptr), 1);
        EXPECT_EQ(info.stream_type, TESSEL_STREAM_PROGRAM);
        EXPECT_EQ(info.frames, 25);
        EXPECT_EQ(info.mpeg2, c.codec == TESSEL_CODEC_MPEG2);
        EXPECT_EQ(info.has_sound, 1);
        TesselAudioInfo sound{};
        ASSERT_EQ(mpg_audio_info(out.c_str(), &sound, nullptr, nullptr), 1);
        EXPECT_EQ(sound.layer, c.layer);
        // The length may be off by a tenth of a second, because coded sound comes in whole frames:
        // 1152 samples of MPEG layer II are about 26 ms at 44100 Hz.
        EXPECT_NEAR(double(sound.samples) / sound.sample_rate, 1.0, 0.1);
        EXPECT_EQ(decodedFrames(out), 25);
    }
}

// A sound shorter than the video goes on as coded silence to the video's end, in the sound's own
// coding, so the multiplexer keeps streaming instead of holding the rest of the video back.
TEST(Multiplexing, ShortSoundGoesOnAsSilence) {
    // 100 frames last four seconds while each tone lasts one, so three seconds are left to fill.
    // The rows differ in sound coding and in whether the rate already suits the target.
    struct Case {
        int codec, width, height, soundCodec, soundRate;
    } cases[] = {{TESSEL_CODEC_DVD, 720, 576, TESSEL_AUDIO_AC3, 48000},
                 {TESSEL_CODEC_VCD, 352, 288, TESSEL_AUDIO_MP2, 44100},
                 {TESSEL_CODEC_VCD, 352, 288, TESSEL_AUDIO_MP2, 48000}};  // coded again while multiplexing
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << " sound rate " << c.soundRate);
        TempDir dir;
        const std::string video = dir.path("v.$$$"), audio = dir.path("a.$$$"), out = dir.path("out.mpg");
        ASSERT_TRUE(encodeVideo(video, c.codec, c.width, c.height, false, 100, false)) << takeMessages();
        tessel_audio_enc_handle a = ffmpeg_audio_create(audio.c_str(), c.soundRate, 2, c.soundCodec);
        std::vector<int16_t> pcm = tone(c.soundRate, 0, c.soundRate);
        ASSERT_GT(ffmpeg_audio_write(a, pcm.data(), c.soundRate), 0);
        ASSERT_EQ(ffmpeg_audio_close(a), 1);
        ASSERT_EQ(
            mpg_mplex(out.c_str(), video.c_str(), audio.c_str(), 0, c.codec, c.codec == TESSEL_CODEC_VCD), 1)
            << takeMessages();
        EXPECT_EQ(decodedFrames(out), 100);

        TesselAudioInfo info{};
        ASSERT_EQ(mpg_audio_info(out.c_str(), &info, nullptr, nullptr), 1);
        // Within 0.05 seconds of the video's four: both a sound that stops early and padding that
        // runs on too long fail.
        const double seconds = double(info.samples) / info.sample_rate;
        EXPECT_GT(seconds, 4.0 - 0.05);
        EXPECT_LT(seconds, 4.0 + 0.05);
        tessel_audio_handle r = mpg_audio_open(out.c_str());
        ASSERT_NE(r, nullptr);
        // Samples are counted per channel and stored interleaved, so the buffer needs samples
        // times channels values.
        std::vector<int16_t> heard(size_t(info.samples) * info.channels);
        ASSERT_EQ(mpg_audio_read(r, heard.data(), int32_t(info.samples)), info.samples);
        mpg_audio_close(r);
        // The highest absolute value in a stretch of time, over all channels. Seconds become a
        // sample number before the multiplication by the channel count, so the range starts on the
        // first channel: 0.2 s at 44100 Hz in stereo starts at value 8820 * 2 = 17640.
        auto loudest = [&](double from, double to) {
            int peak = 0;
            for (int64_t i = int64_t(from * info.sample_rate) * info.channels;
                 i < int64_t(to * info.sample_rate) * info.channels; ++i)
                peak = std::max(peak, std::abs(int(heard[size_t(i)])));
            return peak;
        };
        // The first range stays clear of both ends of the tone. The second starts 0.3 seconds
        // after it, leaving the decoder time to die away, and allows a peak below 16 because lossy
        // coding need not return exact zeros.
        EXPECT_GT(loudest(0.2, 0.8), 4000) << "the tone is lost";
        EXPECT_LT(loudest(1.3, seconds), 16) << "the padding is not silent";
    }
}

// ---- files are created exclusively; a failed multiplex keeps the old output --------

TEST(FileSafety, WritersNeverFollowOrClobber) {
    TempDir dir;
    const std::string existing = dir.path("existing.mpg"), link = dir.path("link.mpg");
    writeAll(existing, "keep");
    // The link points at an existing file. A writer that followed it would destroy contents it was
    // never given by name, so both the file and the link must be refused.
    ASSERT_EQ(symlink(existing.c_str(), link.c_str()), 0);
    EXPECT_EQ(ffmpeg_video_create(existing.c_str(), 64, 48, 25, TESSEL_CODEC_MPEG1), nullptr);
    EXPECT_EQ(ffmpeg_video_create(link.c_str(), 64, 48, 25, TESSEL_CODEC_MPEG1), nullptr);
    EXPECT_EQ(ffmpeg_audio_create(link.c_str(), 44100, 2, TESSEL_AUDIO_MP2), nullptr);
    EXPECT_EQ(readAll(existing), "keep");
}

TEST(FileSafety, FailedMultiplexKeepsTheOutput) {
    TempDir dir;
    const std::string out = dir.path("album.mpg");
    writeAll(out, "previous album");
    writeAll(dir.path("junk.$$$"), std::string(5000, 'x'));
    // The inputs fail in two ways: first the video is missing, then it exists but is not video.
    // Both must return 0 and leave the old album untouched.
    EXPECT_EQ(mpg_mplex(out.c_str(), dir.path("missing.$$$").c_str(), dir.path("junk.$$$").c_str(), 0, 1, 1),
              0);
    EXPECT_EQ(mpg_mplex(out.c_str(), dir.path("junk.$$$").c_str(), dir.path("junk.$$$").c_str(), 0, 1, 1), 0);
    EXPECT_FALSE(takeMessages().empty());
    EXPECT_EQ(readAll(out), "previous album");
    // The two files expected are the album and the junk. A directory counts as 100, so a leftover
    // folder breaks the sum just as a leftover file does. The count has to come before
    // encodeMovie, which puts its own files here.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path(""))) entries += e.is_directory() ? 100 : 1;
    EXPECT_EQ(entries, 2) << "a temporary was left behind";

    // On success the old output is replaced.
    Encoded movie = encodeMovie(dir, TESSEL_CODEC_VCD, 352, 288, false, 10, false);
    ASSERT_FALSE(movie.output.empty());
    ASSERT_EQ(mpg_mplex(out.c_str(), movie.video.c_str(), movie.audio.c_str(), 0, 1, 1), 1);
    // This holds only while multiplexing the same two parts twice gives the same bytes.
    EXPECT_EQ(readAll(out), readAll(movie.output));
}

// Each writer stops at its first failed write and names the file with the reason. Full disks are small
// tmpfs mounts, which need root.
TEST(FileSafety, AFullDiskStopsEachWriterAtItsFirstFailedWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs mount";
    TempDir dir;
    const std::string full = dir.path("full");
    std::filesystem::create_directories(full);
    ASSERT_EQ(run("mount -t tmpfs -o size=48k tmpfs '" + full + "'"), 0);
    // Unmounts on each way out of the test, including a failed ASSERT. It is declared after the
    // mount has succeeded, so a failed mount is not undone, and after dir, so it is destroyed
    // first and the folder is free when TempDir removes it.
    struct Unmount {
        std::string at;
        ~Unmount() { run("umount '" + at + "'"); }
    } unmount{full};
    // Drops older messages, so that the searches below see what this test caused.
    takeMessages();

    const std::string video = full + "/v.m1v";
    tessel_video_handle v = ffmpeg_video_create(video.c_str(), 352, 288, 25, TESSEL_CODEC_VCD);
    ASSERT_NE(v, nullptr);
    // At the VCD rate of 1150000 bits a second a frame averages 5750 bytes, so 48 KB fill after
    // about nine. Buffering can delay the failure; the limit of 200 ends the loop if the writer
    // never reports one.
    int frames = 0;
    for (; frames < 200; ++frames) {
        std::vector<uint8_t> pic = picture(352, 288, frames);
        if (ffmpeg_video_write_bgr24(v, pic.data(), pic.size()) < 0) break;
    }
    EXPECT_LT(frames, 200);
    // The disk is still full. Whatever the state of its buffers, the writer must go on reporting
    // failure, and its close must return 0 as well.
    std::vector<uint8_t> pic = picture(352, 288, 0);
    EXPECT_LT(ffmpeg_video_write_bgr24(v, pic.data(), pic.size()), 0) << "a writer that failed stays failed";
    EXPECT_EQ(ffmpeg_video_close(v), 0);
    EXPECT_NE(takeMessages().find("no space left on device: " + video), std::string::npos);

    // Removing the video gives its space back, so the sound writer starts on an empty disk.
    std::filesystem::remove(video);
    const std::string sound = full + "/a.mp2";
    tessel_audio_enc_handle a = ffmpeg_audio_create(sound.c_str(), 44100, 2, TESSEL_AUDIO_MP2);
    ASSERT_NE(a, nullptr);
    int blocks = 0;
    // Each block is a tenth of a second and continues the sine where the last one stopped. This
    // writer reports failure as 0, where the video writer returns a negative number.
    for (; blocks < 200; ++blocks) {
        std::vector<int16_t> pcm = tone(44100, int64_t(blocks) * 4410, 4410);
        if (ffmpeg_audio_write(a, pcm.data(), 4410) == 0) break;
    }
    EXPECT_LT(blocks, 200);
    EXPECT_EQ(ffmpeg_audio_close(a), 0);
    EXPECT_NE(takeMessages().find("no space left on device: " + sound), std::string::npos);

    std::filesystem::remove(sound);
    // The parts are encoded into the outer folder, which has room, so that the multiplexer's
    // output alone meets the full disk. Two seconds at the VCD rate are roughly 290 KB, far more
    // than it holds.
    Encoded movie = encodeMovie(dir, TESSEL_CODEC_VCD, 352, 288, false, 50, false);
    ASSERT_FALSE(movie.output.empty());
    takeMessages();
    const std::string out = full + "/album.mpg";
    EXPECT_EQ(mpg_mplex(out.c_str(), movie.video.c_str(), movie.audio.c_str(), 0, TESSEL_CODEC_VCD, 1), 0);
    EXPECT_NE(takeMessages().find("no space left on device: " + out), std::string::npos);
    // An empty disk means that neither a partial album nor a temporary remains.
    EXPECT_TRUE(std::filesystem::is_empty(full)) << "the multiplexer's side folder stays behind";
}

TEST(FileSafety, PrivateTemporaryFolder) {
    const char* folder = tessel_temp_folder();
    ASSERT_NE(folder, nullptr);
    // The closing slash lets a file name be appended directly.
    EXPECT_EQ(std::string(folder).back(), '/');
    // The owner's pid in the name lets a later process remove the folder if this one is killed.
    EXPECT_NE(std::string(folder).find("/tessel-" + std::to_string(getpid()) + "-"), std::string::npos)
        << folder;
    struct stat st {};
    ASSERT_EQ(stat(folder, &st), 0);
    // The mask keeps the permission bits: the owner may do everything, group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call has to name the same folder and not make another.
    EXPECT_EQ(std::string(tessel_temp_folder()), folder);
}

// ---- sound reading is sample-exact ------------------------------------------

struct SoundCase {
    const char* name;
    const char* make;  // ffmpeg encoder arguments, or empty for the tessel encoder
    int codec;         // tessel codec when MAKE is empty
    int rate;
    int layer;
    int version;
    bool exactLength;  // the file tells its padding, so the sample count is the source's
};

// 22050 Hz belongs to the low sampling rates added by MPEG-2, hence version 2. AC-3 is not MPEG
// audio, so its layer and version are both 0.
const SoundCase kSounds[] = {
    {"Mp3", "-c:a libmp3lame -b:a 128k", 0, 44100, 3, 1, true},
    {"Mp3LowRate", "-c:a libmp3lame -b:a 64k", 0, 22050, 3, 2, true},
    {"Mp2", "", TESSEL_AUDIO_MP2, 48000, 2, 1, false},
    {"Ac3", "", TESSEL_AUDIO_AC3, 48000, 0, 0, false},
};

class SoundReading : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundReading, ReadsAndSeeksSampleExactly) {
    const SoundCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.path("song.snd");
    // The odd 777 keeps the length from being a whole number of coded frames. At 44100 Hz there
    // are 88977 samples, which is 77 frames of 1152 and 273 more, so the last frame carries
    // padding.
    const int samples = c.rate * 2 + 777;
    // An empty MAKE starts with its terminating zero, which sends the case to the tessel encoder.
    if (*c.make) {
        std::vector<int16_t> pcm = tone(c.rate, 0, samples);
        writeAll(dir.path("tone.raw"), std::string(reinterpret_cast<char*>(pcm.data()), pcm.size() * 2));
        ASSERT_EQ(run("ffmpeg -v error -f s16le -ar " + std::to_string(c.rate) + " -ac 2 -i '" +
                      dir.path("tone.raw") + "' " + c.make + " -f mp3 '" + file + "'"),
                  0);
    } else {
        tessel_audio_enc_handle a = ffmpeg_audio_create(file.c_str(), c.rate, 2, c.codec);
        ASSERT_NE(a, nullptr);
        std::vector<int16_t> pcm = tone(c.rate, 0, samples);
        // The writer returns the bytes it took, four for each stereo 16-bit sample.
        ASSERT_EQ(ffmpeg_audio_write(a, pcm.data(), samples), samples * 4);
        ASSERT_EQ(ffmpeg_audio_close(a), 1);
    }
    TesselAudioInfo info{};
    ASSERT_EQ(mpg_audio_info(file.c_str(), &info, nullptr, nullptr), 1) << takeMessages();
    EXPECT_EQ(info.sample_rate, c.rate);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.layer, c.layer);
    EXPECT_EQ(info.ac3, c.layer == 0);
    EXPECT_EQ(info.mpeg_version, c.version);
    // Without a record of the padding the reader cannot drop it, so the count may exceed the
    // source but must not fall below it.
    if (c.exactLength) {
        EXPECT_EQ(info.samples, samples);
    } else {
        EXPECT_GE(info.samples, samples);
    }

    tessel_audio_handle r = mpg_audio_open(file.c_str());
    ASSERT_NE(r, nullptr);
    // Room for ten samples more than the file has: the read must stop at the reported length, and
    // a further read must give 0.
    std::vector<int16_t> all(size_t(info.samples + 10) * 2);
    ASSERT_EQ(mpg_audio_read(r, all.data(), int32_t(info.samples + 10)), info.samples);
    all.resize(size_t(info.samples) * 2);
    EXPECT_EQ(mpg_audio_read(r, all.data(), 10), 0);

    const int64_t n = info.samples;
    // The positions include both sides of a frame border, 1152 and 1153, the very start, and the
    // last 100 samples. Decoding a frame can depend on the ones before it, so a seek has to
    // prepare the decoder for its output to equal the straight read.
    for (int64_t at :
         {int64_t(1153), int64_t(0), int64_t(1), n / 2, int64_t(1152), n - 100, int64_t(40000)}) {
        ASSERT_EQ(mpg_audio_seek(r, at), 1) << at;
        std::vector<int16_t> part(2 * 100);
        ASSERT_EQ(mpg_audio_read(r, part.data(), 100), 100) << at;
        EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + at * 2)) << "seek to " << at;
    }
    // One past the end is refused.
    EXPECT_EQ(mpg_audio_seek(r, n + 1), 0);
    mpg_audio_close(r);
    mpg_audio_close(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundReading, testing::ValuesIn(kSounds),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SoundWriting, CodesAtLegalRates) {
    TempDir dir;
    const std::string file = dir.path("low.mp2");
    tessel_audio_enc_handle a = ffmpeg_audio_create(file.c_str(), 22050, 1, TESSEL_AUDIO_MP2);
    ASSERT_NE(a, nullptr);
    // The rate is given in bits a second and reported by mpg_audio_info in thousands, so 128000
    // comes back as 128. The same call after the first samples must return 0.
    EXPECT_EQ(ffmpeg_audio_set_bitrate(a, 128000), 1);
    std::vector<int16_t> pcm(22050, 1000);
    // Zero samples give 0, which is also the value of a failed write; the next write succeeding
    // shows that nothing failed here.
    EXPECT_EQ(ffmpeg_audio_write(a, pcm.data(), 0), 0);
    EXPECT_EQ(ffmpeg_audio_write(a, pcm.data(), 22050), 44100);
    EXPECT_EQ(ffmpeg_audio_set_bitrate(a, 64000), 0);
    ASSERT_EQ(ffmpeg_audio_close(a), 1);
    TesselAudioInfo info{};
    ASSERT_EQ(mpg_audio_info(file.c_str(), &info, nullptr, nullptr), 1);
    // The input came at 22050 Hz and the file reports 48000, so one second of input becomes about
    // 48000 samples. The tolerance of 2000 leaves room for a padded last frame of 1152.
    EXPECT_EQ(info.sample_rate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bit_rate, 128);
    EXPECT_NEAR(double(info.samples), 48000.0, 2000.0);
    EXPECT_EQ(ffmpeg_audio_create(dir.path("x.mp2").c_str(), 44100, 2, 3), nullptr);

    // AC-3 is coded at the DVD rate whatever the input rate.
    const std::string ac3 = dir.path("cd.ac3");
    a = ffmpeg_audio_create(ac3.c_str(), 44100, 2, TESSEL_AUDIO_AC3);
    ASSERT_NE(a, nullptr);
    std::vector<int16_t> stereo = tone(44100, 0, 44100);
    // The result counts input samples at the input rate, even though the file holds a different
    // number.
    EXPECT_EQ(ffmpeg_audio_write(a, stereo.data(), 44100), 44100 * 4);
    ASSERT_EQ(ffmpeg_audio_close(a), 1);
    ASSERT_EQ(mpg_audio_info(ac3.c_str(), &info, nullptr, nullptr), 1);
    EXPECT_EQ(info.sample_rate, 48000);
    EXPECT_EQ(info.ac3, 1);
    EXPECT_EQ(info.bit_rate, 192);
    EXPECT_NEAR(double(info.samples), 48000.0, 2000.0);
}

// ---- hostile and broken files fail cleanly ------------------------------------

TEST(HostileFiles, FailCleanly) {
    TempDir dir;
    Encoded movie = encodeMovie(dir, TESSEL_CODEC_DVD, 720, 576, false, 20, false);
    ASSERT_FALSE(movie.output.empty());
    const std::string whole = readAll(movie.output);
    std::string garbage(20000, '\0');
    // The junk comes from a formula and not from a random source, so a failure can be repeated.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + (i >> 3)) & 0xFF);
    // A sequence header claiming a 4095x4095 picture, followed by junk.
    std::string lying = std::string("\x00\x00\x01\xB3\xFF\xFF\xFF\x13\xFF\xFF\xE0\x18", 12) + garbage;

    // In the last case 20000 bytes of junk stand in for 30000 bytes of the movie, so the positions
    // after it shift too. The movie has to be at least 60000 bytes long, as substr throws beyond
    // the end.
    struct Broken {
        const char* name;
        std::string data;
    } cases[] = {{"empty", ""},
                 {"garbage", garbage},
                 {"lying-header", lying},
                 {"cut-in-half", whole.substr(0, whole.size() / 2)},
                 {"cut-early", whole.substr(0, 10000)},
                 {"holes", whole.substr(0, 30000) + garbage + whole.substr(60000)}};
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.name);
        const std::string file = dir.path(std::string(b.name) + ".mpg");
        writeAll(file, b.data);
        TesselMpegInfo info{};
        int32_t rc = GetMPEGInfo(file.c_str(), &info, nullptr, nullptr);
        // A broken file may be refused or partly read; both are accepted. If it is read, the
        // numbers have to stay within what the movie of 20 frames and the 12-bit size in the
        // header can give.
        if (rc == 1) {
            EXPECT_LE(info.frames, 20);
            EXPECT_LE(info.width, 4096);
        }
        if (tessel_mpeg_handle r = OpenMPEG(file.c_str())) {
            // Sized for the movie's own pictures. The file that claims 4095 x 4095 does not fit,
            // which is why the reader is told the buffer's size.
            std::vector<uint8_t> buf(size_t(720) * 576 * 3);
            // The limit of 1000 ends the loop for a reader that never reaches the end, and the
            // check after it then fails.
            int frames = 0;
            while (GetMPEGFrame(r, buf.data(), buf.size()) && frames < 1000) ++frames;
            EXPECT_LE(frames, 20);
            // The result is not checked, since some of these files have no frame 3; the call has
            // to return and leave the reader fit to be closed.
            SeekMPEG(r, 3);
            CloseMPEG(r);
        }
        TesselAudioInfo ainfo{};
        if (mpg_audio_info(file.c_str(), &ainfo, nullptr, nullptr) == 1) {
            EXPECT_GE(ainfo.samples, 0);
        }
        if (tessel_audio_handle a = mpg_audio_open(file.c_str())) {
            // Room for 4096 samples in up to eight channels, because damaged data may announce a
            // channel count the movie never had.
            std::vector<int16_t> pcm(4096 * 8);
            while (mpg_audio_read(a, pcm.data(), 4096) > 0) {
            }
            mpg_audio_close(a);
        }
        int32_t w = 0, h = 0;
        GetMPEGFrameFirstFree(GetMPEGFrameFirst(file.c_str(), &w, &h));
    }
    // The info pointer is null here as well, together with a file that is not a movie. The missing
    // file's message has to contain its name.
    EXPECT_EQ(GetMPEGInfo(dir.path("garbage.mpg").c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(OpenMPEG(dir.path("nothing-here.mpg").c_str()), nullptr);
    EXPECT_NE(takeMessages().find("nothing-here.mpg"), std::string::npos);
    EXPECT_EQ(mpg_get_type(dir.path("empty.mpg").c_str()), TESSEL_STREAM_UNKNOWN);
}

TEST(Progress, ScanReportsAndStops) {
    TempDir dir;
    Encoded movie = encodeMovie(dir, TESSEL_CODEC_VCD, 352, 288, false, 75, false);
    ASSERT_FALSE(movie.output.empty());
    std::vector<double> seen;
    // The library takes a plain function pointer, so the lambda captures nothing and reaches the
    // vector through the user pointer. Returning 0 lets the scan go on.
    auto record = [](double f, void* user) -> int32_t {
        static_cast<std::vector<double>*>(user)->push_back(f);
        return 0;
    };
    TesselMpegInfo info{};
    ASSERT_EQ(GetMPEGInfo(movie.output.c_str(), &info, record, &seen), 1);
    ASSERT_FALSE(seen.empty());
    // Progress may repeat a value but not go back, and the last report has to be exactly 1.0.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(info.has_sound, 1);
    // Stops at the first report. The scans must then return TESSEL_ABORTED and not the 0 of a
    // failure, so a caller can tell the two apart.
    auto stop = [](double, void*) -> int32_t { return 1; };
    EXPECT_EQ(GetMPEGInfo(movie.output.c_str(), &info, stop, nullptr), TESSEL_ABORTED);
    TesselAudioInfo ainfo{};
    EXPECT_EQ(mpg_audio_info(movie.output.c_str(), &ainfo, stop, nullptr), TESSEL_ABORTED);
    // The same file scans normally after the aborted attempts. The expected values are those of
    // Video CD sound: layer II at 44100 Hz and 224 kbit/s.
    ASSERT_EQ(mpg_audio_info(movie.output.c_str(), &ainfo, nullptr, nullptr), 1);
    EXPECT_EQ(ainfo.sample_rate, 44100);
    EXPECT_EQ(ainfo.layer, 2);
    EXPECT_EQ(ainfo.bit_rate, 224);
}

}  // namespace
