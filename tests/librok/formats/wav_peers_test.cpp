// WAV against the real programs: files FFmpeg and SoX write read back as FFmpeg decodes them, files we
// write decode in FFmpeg to our samples, and an MP3 converted to WAV through the public exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "librok/formats/fmt_wav.h"
#include "librok/frame/rok.h"
#include "tests/librok/formats/wav_support.h"

namespace rok {
namespace {

using test::TempDir;
using namespace test::wav;

// Checks the WAV reader and writer against outside programs run as shell commands. Two
// table-driven tests put a file through readWav and compare its bytes with what ffmpegDecode gets
// from the same file; they differ in who wrote it, a peer tool or writeWav. A third test drives
// the exported conversion calls with an MP3 and compares loudness. The fatal assertion in run
// leaves only run itself, so a caller goes on after a failed command and its later checks see the
// result.
void run(const std::string& cmd) {
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// FFmpeg's decoding of FILE as raw samples of the layout our reader gives for BITS.
Bytes ffmpegDecode(const TempDir& dir, const std::string& file, int32_t bits) {
    // 8-bit WAV samples are unsigned and wider ones signed, low byte first, so the two decodings
    // can be compared as plain bytes.
    const char* layout = bits == 8 ? "u8" : bits == 24 ? "s24le" : bits == 32 ? "s32le" : "s16le";
    const std::string raw = dir.file("ref.raw");
    // The raw file has one fixed name, and -y lets each decoding replace the one before; -nostdin
    // keeps FFmpeg from taking console input.
    run("ffmpeg -nostdin -y -loglevel error -i '" + file + "' -f " + layout + " '" + raw + "'");
    return fileBytes(raw);
}

// A test signal with every bit in use: a tone with noise on each channel.
std::string lavfiSource(int32_t rate, int32_t ch) {
    // random gives 0 to 1, so the sum stays between -0.4 and 0.6 and does not clip.
    std::string e = "0.4*sin(2*PI*440*t)+0.2*random(0)";
    if (ch == 2) e += "|0.4*sin(2*PI*660*t)+0.2*random(1)";
    // The double quotes keep the shell from acting on the bar and the brackets in the expression.
    return "-f lavfi -i \"aevalsrc=exprs=" + e + ":s=" + std::to_string(rate) + ":d=0.4\"";
}

struct PeerCase {
    const char* tool;    // "ffmpeg" or "sox"
    const char* coding;  // FFmpeg codec, or SoX's encoding and size
    int32_t rate, ch;
    int32_t bits;  // what our reader gives
};

TEST(WavPeers, FilesOtherProgramsWriteReadBackExactly) {
    TempDir dir;
    // The last column is the reader's depth, not the file's: float comes back as 32-bit integers,
    // and the mu-law, A-law and ADPCM rows as 16-bit.
    const PeerCase cases[] = {
        {"ffmpeg", "pcm_u8", 8000, 1, 8},
        {"ffmpeg", "pcm_s16le", 44100, 2, 16},
        {"ffmpeg", "pcm_s24le", 96000, 2, 24},
        {"ffmpeg", "pcm_s32le", 48000, 1, 32},
        {"ffmpeg", "pcm_f32le", 22050, 2, 32},
        {"ffmpeg", "pcm_mulaw", 8000, 1, 16},
        {"ffmpeg", "pcm_alaw", 16000, 2, 16},
        {"ffmpeg", "adpcm_ima_wav", 22050, 2, 16},
        {"ffmpeg", "adpcm_ms", 11025, 1, 16},
        {"sox", "-e unsigned-integer -b 8", 11025, 2, 8},
        {"sox", "-e signed-integer -b 16", 8000, 1, 16},
        {"sox", "-e signed-integer -b 24", 44100, 2, 24},
        {"sox", "-e signed-integer -b 32", 96000, 2, 32},
        {"sox", "-e floating-point -b 32", 48000, 1, 32},
        {"sox", "-e u-law", 8000, 2, 16},
        {"sox", "-e a-law", 22050, 1, 16},
        {"sox", "-e ima-adpcm", 44100, 1, 16},
        {"sox", "-e ms-adpcm", 22050, 2, 16},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tool << " " << c.coding << " " << c.rate << " Hz " << c.ch << " ch");
        const std::string file = dir.file("peer.wav");
        // The tool is a char pointer, so it is made a string to compare the text and not the
        // address.
        if (std::string(c.tool) == "ffmpeg") {
            run("ffmpeg -nostdin -y -loglevel error " + lavfiSource(c.rate, c.ch) + " -c:a " + c.coding +
                " '" + file + "'");
        } else {
            // -n stands for no input file, so the options after it describe the output, and synth
            // makes the sound.
            run("sox -q -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.ch) + " " + c.coding +
                " '" + file + "' synth 0.4 sine 440 whitenoise vol 0.5");
        }
        const Read r = readWav(file);
        ASSERT_EQ(r.st.cls, 0) << r.st.code;
        EXPECT_EQ(r.fmt.bitsPerSample, c.bits);
        EXPECT_EQ(r.fmt.channels, c.ch);
        EXPECT_EQ(r.fmt.samplesPerSec, uint32_t(c.rate));
        const Bytes ref = ffmpegDecode(dir, file, c.bits);
        // Without this check, a failed decoding and an empty read would compare as equal.
        ASSERT_FALSE(ref.empty());
        // The sizes are compared on their own so that a failure shows two numbers; the next check
        // reports only true or false, not the whole content.
        EXPECT_EQ(r.data.size(), ref.size());
        EXPECT_TRUE(r.data == ref);
    }
}

struct OwnCase {
    uint16_t tag;  // 1: PCM of the input's depth
    int32_t rate, ch, bits;
};

TEST(WavPeers, FilesWeWriteDecodeInFfmpegToOurSamples) {
    TempDir dir;
    const OwnCase cases[] = {{1, 22050, 1, 8},     {1, 44100, 2, 16},    {1, 48000, 2, 24},
                             {1, 96000, 1, 32},    {3, 44100, 2, 16},    {0x07, 8000, 1, 16},
                             {0x06, 8000, 2, 16},  {0x11, 22050, 2, 16}, {0x02, 22050, 1, 16},
                             {0x55, 44100, 2, 16}, {0x55, 22050, 1, 16}};
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "tag " << c.tag << " " << c.rate << " Hz " << c.ch << " ch " << c.bits);
        const WaveFmt f = SndWaveFmtMakePCM(c.rate, c.ch, c.bits);
        // Half a second of sound: 22050 Hz 8-bit mono gives 11025 bytes, an odd count, and 44100
        // Hz 16-bit stereo gives 88200.
        Bytes in(size_t(c.rate / 2) * f.blockAlign);
        // A fixed pattern taken from bits 13 to 20 of the product, the same on each run: byte 0 is
        // 0 and byte 1 is 187.
        for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 2654435761u >> 13);
        if (c.tag != 1)  // coders get a tone, which they keep
            for (size_t i = 0; i < in.size() / 2; ++i) {
                // i counts samples across channels, so in stereo the right channel runs one step
                // behind the left. The peak of 12000 stays well inside 16 bits.
                const int16_t s = int16_t(12000 * std::sin(i * 0.05));
                in[2 * i] = uint8_t(s), in[2 * i + 1] = uint8_t(s >> 8);
            }
        WaveFmt target{};
        target.formatTag = c.tag;
        const std::string file = dir.file("ours.wav");
        ASSERT_EQ(writeWav(file, f, {in}, c.tag == 1 ? nullptr : &target).cls, 0);
        const Read r = readWav(file);
        ASSERT_EQ(r.st.cls, 0) << r.st.code;
        // Only PCM must return the input bytes. The coders lose detail, and float reads back at
        // another depth, so those rows are held to FFmpeg's decoding alone.
        if (c.tag == 1) {
            EXPECT_TRUE(r.data == in);
        }
        const Bytes ref = ffmpegDecode(dir, file, r.fmt.bitsPerSample);
        EXPECT_EQ(r.data.size(), ref.size());
        EXPECT_TRUE(r.data == ref);
    }
}

// Source callback: index 0 names the file, and a later index ends the list. It has no parameter
// for user data, so the path comes from ROK_TEST_SONG, which must be set before the conversion
// starts. The string is static so that its characters outlive the call.
void songSource(QrokOutput* h, int32_t n) {
    static std::string song;
    if (n == 0) {
        song = std::getenv("ROK_TEST_SONG");
        RokSourceSetFile(h, song.c_str());
    } else {
        RokSourceFinished(h);
    }
}

TEST(WavPeers, Mp3ConvertsToWavThroughTheExports) {
    TempDir dir;
    const std::string mp3 = dir.file("song.mp3"), wav = dir.file("song.wav"), ima = dir.file("song_ima.wav");
    run("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=500:sample_rate=44100:duration=3 -ac "
        "2 "
        "-c:a libmp3lame -b:a 128k '" +
        mp3 + "'");
    setenv("ROK_TEST_SONG", mp3.c_str(), 1);
    struct Case {
        const std::string& out;
        int32_t codec;
    } cases[] = {{wav, 0}, {ima, 0x11}};
    for (const Case& c : cases) {
        QrokOutput* h = RokCreate();
        RokAssignAudioSource(h, songSource);
        RokAudioSetFileName(h, c.out.c_str());
        // Codec 0 means none is set here; the file is then expected to report compression 1, plain
        // PCM.
        if (c.codec) RokAudioSetCodec(h, c.codec);
        ASSERT_EQ(RokConvert(h), 0) << RokGetErrorStr();
        RokFree(h);
        RokFileInfo info{};
        RokGetFileInfo(c.out.c_str(), 0, &info, nullptr, 0);
        EXPECT_TRUE(info.hasSound);
        EXPECT_STREQ(info.formatDesc, "WAV, Windows Wave Sound");
        EXPECT_EQ(info.audioCompression, c.codec ? c.codec : 1);
        // MP3 codes whole frames of 1152 samples, about 26 ms at 44100 Hz, so the length is not
        // exactly 3 seconds.
        EXPECT_NEAR(info.audioDuration, 3.0, 0.1);
        // FFmpeg hears the same song: the tone at 500 Hz, as loud as the MP3 decodes.
        const Bytes ours = ffmpegDecode(dir, c.out, 16), song = ffmpegDecode(dir, mp3, 16);
        // 44100 frames of 4 bytes for 2 seconds is 352800 bytes, which keeps the loop below inside
        // our decoding.
        ASSERT_GT(ours.size(), 44100u * 4 * 2);
        double a = 0, b = 0;
        // Covers the second second only, bytes 176400 to 352800, away from the start and end of
        // the song.
        for (size_t i = 44100 * 4; i < 2 * 44100 * 4; i += 2) {
            a += std::pow(int16_t(ours[i] | ours[i + 1] << 8), 2);
            b += std::pow(int16_t(song[i] | song[i + 1] << 8), 2);
        }
        // The root of the ratio of the two sums is the ratio of the RMS levels. Comparing levels
        // and not bytes leaves room for ADPCM noise.
        EXPECT_NEAR(std::sqrt(a / b), 1.0, 0.05);
    }
}

}  // namespace
}  // namespace rok
