// The WAV unit: round trips of every depth, the chunk walk, hostile headers, loading and seeking, coded
// tags, and a writer killed mid-run leaving a valid file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "librok/formats/fmt_wav.h"
#include "librok/formats/still_file.h"
#include "tests/librok/formats/wav_support.h"

namespace rok {
namespace {

using test::runMonitored;
using test::TempDir;
using namespace test::wav;

// Tests the WAV unit on files made in two ways: writeWav stores generated samples, while chunk,
// fmtPayload and riff assemble bytes by hand, so that a size field can differ from the content.
// Most results come back through readWav and are compared with the input byte for byte, or by RMS
// error for the coded tags. The seek test calls WAVOpen, WAVLoad and WAVSeek itself, and the last
// test saves from a child process that gets killed. noise returns the same bytes for the same
// seed, so a test can rebuild what it expects.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) v = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    return b;
}

Bytes sine16(int32_t frames, int32_t rate, int32_t ch) {
    Bytes out;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < ch; ++c) {
            // Adding c shifts each channel by one radian, so that mixed-up channels show: in frame
            // 0, channel 0 is 0 and channel 1 is 10098.
            const int16_t s = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440.0 * i / rate + c)));
            out.push_back(uint8_t(s));
            out.push_back(uint8_t(s >> 8));
        }
    return out;
}

// ---- hand-made files ----

void le32(Bytes& b, uint32_t v) {
    // Shifting puts the low byte first whatever the host's byte order: 301 becomes 2D 01 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds one RIFF chunk. A claimed size of 0 or more goes into the size field in place of the real
// one, while the payload stays as it is; a negative one means the true size.
Bytes chunk(const char* id, const Bytes& payload, int64_t claimed = -1) {
    Bytes b(id, id + 4);
    le32(b, uint32_t(claimed >= 0 ? claimed : int64_t(payload.size())));
    b.insert(b.end(), payload.begin(), payload.end());
    // Chunks start at even offsets, and the pad byte is not counted in the size: a payload of 301
    // bytes makes a chunk of 310.
    if (payload.size() & 1) b.push_back(0);
    return b;
}

Bytes fmtPayload(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t ba, uint16_t bits, size_t size = 16) {
    // The buffer has at least 16 bytes while the fields are filled, so a shorter size, such as 10,
    // is cut only at the end and no write goes past the buffer.
    Bytes b(std::max<size_t>(size, 16), 0);
    PutLe16(b.data(), tag);
    PutLe16(b.data() + 2, ch);
    PutLe32(b.data() + 4, rate);
    PutLe32(b.data() + 8, rate * ba);
    PutLe16(b.data() + 12, ba);
    PutLe16(b.data() + 14, bits);
    b.resize(size);
    return b;
}

// Wraps the chunks in a RIFF header. The size counts the form type and the chunks but not the 8
// bytes before them, unless a claimed size replaces it.
Bytes riff(const std::vector<Bytes>& chunks, const char* form = "WAVE", int64_t claimed = -1) {
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    le32(b, uint32_t(claimed >= 0 ? claimed : int64_t(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// ---- round trips ----

TEST(Wav, PcmOfEveryDepthRoundTripsExactly) {
    TempDir dir;
    struct Case {
        int32_t rate, ch, bits;
        // Frames of two separate saves into one file. A count of 0 makes an empty run, which
        // writeWav skips.
        int32_t frames1, frames2;
    } cases[] = {{22050, 1, 8, 1000, 500},  {22050, 1, 8, 1001, 0},   {44100, 2, 16, 3000, 1234},
                 {48000, 2, 24, 2000, 777}, {96000, 1, 32, 1500, 10}, {8000, 6, 16, 800, 801}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.ch << " ch " << c.bits << " bits");
        const WaveFmt f = SndWaveFmtMakePCM(c.rate, c.ch, c.bits);
        // Different seeds let a swapped or repeated run show up.
        const Bytes a = noise(size_t(c.frames1) * f.blockAlign, 1),
                    b = noise(size_t(c.frames2) * f.blockAlign, 2);
        const std::string name = dir.file("rt.wav");
        ASSERT_EQ(writeWav(name, f, {a, b}).cls, 0);
        const Bytes file = fileBytes(name);
        const size_t n = a.size() + b.size();
        // One 46-byte header, both runs, the pad byte of an odd data chunk; both sizes right.
        ASSERT_EQ(file.size(), 46 + n + (n & 1));
        // The RIFF size includes the pad byte, while the data size at offset 42 does not: 1040 and
        // 1001 for the odd case.
        EXPECT_EQ(Le32(file.data() + 4), file.size() - 8);
        EXPECT_EQ(Le32(file.data() + 16), 18u);
        EXPECT_EQ(Le32(file.data() + 42), n);
        // Pieces of 997 frames do not line up with the end of the first run, so a load has to
        // cross from one run to the next.
        const Read r = readWav(name, 997);
        ASSERT_EQ(r.st.cls, 0) << r.st.code;
        EXPECT_EQ(r.samples, c.frames1 + c.frames2);
        EXPECT_EQ(r.fmt.bitsPerSample, c.bits);
        Bytes want = a;
        want.insert(want.end(), b.begin(), b.end());
        EXPECT_TRUE(r.data == want);
    }
}

TEST(Wav, CodedTagsAreWrittenWithTheirFormatAndReadBack) {
    TempDir dir;
    const WaveFmt f = SndWaveFmtMakePCM(22050, 2, 16);
    const Bytes in = sine16(11025, 22050, 2);
    struct Case {
        uint16_t tag;
        // Float has tolerance 0 because a 16-bit sample fits exactly in a 32-bit float.
        double tol;  // root-mean-square difference, of full scale
    } cases[] = {{0x11, 0.01}, {0x02, 0.01}, {0x06, 0.005}, {0x07, 0.005}, {kWaveFormatFloat, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        WaveFmt target{};
        target.formatTag = c.tag;
        const std::string name = dir.file("coded.wav");
        ASSERT_EQ(writeWav(name, f, {in}, &target).cls, 0);
        const Bytes file = fileBytes(name);
        EXPECT_EQ(Le16(file.data() + 20), c.tag);
        const uint32_t fmtSize = Le32(file.data() + 16);
        // Offset 36 holds the count of extra format bytes, which follow the 18 fixed ones.
        EXPECT_EQ(fmtSize, 18 + Le16(file.data() + 36));
        // The 28 bytes are the RIFF header (12) and the headers of the fmt and data chunks (8
        // each). The offset is right only if data follows fmt directly.
        EXPECT_EQ(Le32(file.data() + 20 + fmtSize + 4), file.size() - 28 - fmtSize - (file.size() & 1));
        const Read r = readWav(name);
        ASSERT_EQ(r.st.cls, 0) << r.st.code;
        const Bytes& got = r.data;
        // Float comes back as 32-bit PCM, the others as 16-bit.
        const size_t step = c.tag == kWaveFormatFloat ? 4 : 2;
        const size_t n = in.size() / 2;
        // Block coders may fill up their last block, so more samples than were written are
        // accepted, but not fewer.
        ASSERT_GE(got.size(), n * step);
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            // Both sides are scaled to a full scale of 1 so that depths can be compared: 16384 in
            // 16 bits and 1073741824 in 32 bits are both 0.5.
            const double want = int16_t(in[2 * i] | in[2 * i + 1] << 8) / 32768.0;
            const double have = step == 4 ? int32_t(Le32(&got[4 * i])) / 2147483648.0
                                          : int16_t(got[2 * i] | got[2 * i + 1] << 8) / 32768.0;
            sum += (want - have) * (want - have);
        }
        EXPECT_LE(std::sqrt(sum / double(n)), c.tol);
    }
}

// ---- the chunk walk and hostile headers ----

TEST(Wav, ChunkWalkPassesOverOtherChunksAndPadding) {
    TempDir dir;
    const Bytes pcm = noise(301, 7);  // 8-bit mono, odd: padded
    const std::string name = dir.file("walk.wav");
    // The junk, LIST and data payloads have odd sizes (5, 15 and 301). A walk that missed a pad
    // byte would look for the next chunk one byte too early.
    putFile(name, riff({chunk("junk", noise(5, 1)), chunk("fmt ", fmtPayload(1, 1, 11025, 1, 8)),
                        chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0}),
                        chunk("data", pcm), chunk("afte", noise(9, 3))}));
    const Read r = readWav(name);
    ASSERT_EQ(r.st.cls, 0);
    // A 16-byte fmt chunk has no field for extra bytes, so the count must come out as 0.
    EXPECT_EQ(r.fmt.cbSize, 0);
    EXPECT_EQ(r.samples, 301);
    EXPECT_TRUE(r.data == pcm);
}

TEST(Wav, HostileHeadersAreOpenErrors) {
    TempDir dir;
    const Bytes fmt = chunk("fmt ", fmtPayload(1, 2, 8000, 4, 16));
    const Bytes data = chunk("data", noise(400, 9));
    // Claims 0x7FFFFFF0 bytes of data but holds 4.
    const Bytes big = {'d', 'a', 't', 'a', 0xF0, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
    // Two rows differ in a way that is easy to miss: "fmt past the file" claims 60000 bytes and
    // holds 16, while "fmt too large" really holds its 70000.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"not WAVE", riff({fmt, data}, "AVI ")},
        {"too short", Bytes{'R', 'I', 'F', 'F'}},
        {"no fmt", riff({data})},
        {"no data", riff({fmt})},
        {"fmt too small", riff({chunk("fmt ", fmtPayload(1, 2, 8000, 4, 16, 10)), data})},
        {"fmt past the file", riff({chunk("fmt ", fmtPayload(1, 2, 8000, 4, 16), 60000)})},
        {"fmt too large", riff({chunk("fmt ", Bytes(70000, 0)), data})},
        {"chunk past the file hides data", riff({fmt, chunk("junk", noise(8, 1), 0x7FFFFFF0), data})},
        {"data longer than the file", riff({fmt, big})},
        {"block align 0", riff({chunk("fmt ", fmtPayload(1, 2, 8000, 0, 16)), data})},
    };
    for (const Case& c : cases) {
        const std::string name = dir.file("bad.wav");
        putFile(name, c.file);
        const Read r = readWav(name);
        EXPECT_EQ(r.st.cls, MonClass::Wav) << c.what;
        EXPECT_EQ(r.st.code, 1) << c.what;
        FFInfoRec info;
        // WAVInfo must refuse the same files as a full open, not just describe them.
        EXPECT_EQ(runMonitored([&] { WAVInfo(name.c_str(), &info); }).cls, MonClass::Wav) << c.what;
    }
}

TEST(Wav, StreamedSizesReadToTheEndAndUnknownCodingsAreNamed) {
    TempDir dir;
    const Bytes pcm = noise(4000, 4);
    const std::string name = dir.file("streamed.wav");
    // All ones in both size fields means an unknown length, as written by a program that cannot go
    // back to fill it in. The parameter has 64 bits, so 0xFFFFFFFF stays positive and is not taken
    // for the default of -1.
    Bytes file = riff({chunk("fmt ", fmtPayload(1, 2, 8000, 4, 16)), chunk("data", pcm, 0xFFFFFFFF)}, "WAVE",
                      0xFFFFFFFF);
    putFile(name, file);
    const Read r = readWav(name);
    ASSERT_EQ(r.st.cls, 0);
    EXPECT_TRUE(r.data == pcm);

    // An unknown tag is not an error for WAVInfo: it succeeds and reports sound that cannot be
    // decoded.
    putFile(name, riff({chunk("fmt ", fmtPayload(0x1234, 1, 8000, 1, 8, 18)), chunk("data", pcm)}));
    FFInfoRec info;
    ASSERT_EQ(runMonitored([&] { WAVInfo(name.c_str(), &info); }).cls, 0);
    EXPECT_TRUE(info.hasSound);
    EXPECT_FALSE(info.soundDecodable);
    EXPECT_EQ(info.audioCompressionName, "Unknown codec");
    EXPECT_EQ(info.format, kFmtWAV);
    EXPECT_EQ(info.fileSize, double(fileBytes(name).size()));
}

TEST(Wav, ExtensibleFormatsReadAsTheirSubFormat) {
    TempDir dir;
    // 40 bytes are the 16 common ones, a 2-byte count and the 22 extra bytes it announces. A block
    // of 6 is 2 channels of 3 bytes.
    Bytes ext = fmtPayload(0xFFFE, 2, 48000, 6, 24, 40);
    PutLe16(ext.data() + 16, 22);
    PutLe16(ext.data() + 18, 24);
    // The sub-format starts at offset 24 with the real format tag, here 1 for PCM; the 14 bytes
    // copied below complete it, 24 + 2 + 14 = 40.
    PutLe16(ext.data() + 24, 1);
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(ext.data() + 26, tail, 14);
    const Bytes pcm = noise(600, 5);
    const std::string name = dir.file("ext.wav");
    putFile(name, riff({chunk("fmt ", ext), chunk("data", pcm)}));
    const Read r = readWav(name);
    ASSERT_EQ(r.st.cls, 0);
    EXPECT_EQ(r.fmt.formatTag, kWaveFormatPcm);
    EXPECT_EQ(r.fmt.bitsPerSample, 24);
    EXPECT_TRUE(r.data == pcm);
}

// ---- loading and seeking ----

TEST(Wav, LoadContinuesOrSeeksAndSeeksLandOnTheSample) {
    TempDir dir;
    const WaveFmt f = SndWaveFmtMakePCM(22050, 1, 16);
    const Bytes in = sine16(22050, 22050, 1);
    struct Case {
        const char* what;
        const WaveFmt* target;
    };
    WaveFmt ima{};
    ima.formatTag = 0x11;
    for (const Case& c : {Case{"pcm", nullptr}, Case{"ima adpcm", &ima}}) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.file("seek.wav");
        ASSERT_EQ(writeWav(name, f, {in}, c.target).cls, 0);
        // The reference is a straight read of the file and not the input, because ADPCM does not
        // give the input back exactly.
        const Read all = readWav(name);
        ASSERT_EQ(all.st.cls, 0);
        WavRec w;
        const MonStatus st = runMonitored([&] {
            WAVOpen(&w, name.c_str());
            // Copies the samples out before the sound is freed, so the result can be compared
            // later.
            auto load = [&](int64_t first, int32_t n, int32_t flags) {
                RokSound s{};
                WAVLoad(&w, &s, first, n, flags);
                Bytes b(s.sndData, s.sndData + SndBytesInUse(&s));
                SndFree(&s);
                return b;
            };
            // The file is 16-bit mono, so sample first starts at byte first * 2.
            auto slice = [&](int64_t first, int32_t n) {
                return Bytes(all.data.begin() + first * 2, all.data.begin() + (first + n) * 2);
            };
            EXPECT_TRUE(load(0, 1000, 0) == slice(0, 1000));
            EXPECT_TRUE(load(1000, 500, kWavLoadContinue) == slice(1000, 500));    // reads on
            EXPECT_TRUE(load(12345, 700, kWavLoadContinue) == slice(12345, 700));  // another first: seeks
            EXPECT_TRUE(load(5003, 300, 0) == slice(5003, 300));                   // backwards
            // The position is left just after the last sample loaded: 5003 + 300.
            EXPECT_EQ(w.pos, 5303);
            WAVSeek(&w, w.outSamples + 5000);  // past the end: the last block
            EXPECT_LE(w.pos, w.outSamples);
            // The margin allows for a seek that lands on the start of a block. For PCM, with 22050
            // samples, the position must lie between 19951 and 22050.
            EXPECT_GT(w.pos, w.outSamples - 2100);
        });
        EXPECT_EQ(st.cls, 0);
        // Closing is a run of its own, so it also happens when an error ended the one above early.
        // The next case writes to the same file name.
        runMonitored([&] { WAVClose(&w); });
    }
}

// ---- a writer that is killed ----

TEST(Wav, WriterKilledMidRunLeavesAValidFile) {
    TempDir dir;
    const std::string name = dir.file("killed.wav");
    const WaveFmt f = SndWaveFmtMakePCM(44100, 2, 16);
    const int32_t frames = 4410;
    int fds[2];
    // The pipe must exist before the fork, so that both processes hold its ends.
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        WavRec w;
        runMonitored([&] {
            WAVCreate(&w, name.c_str());
            // The loop has no end of its own: the child saves until it is killed, or leaves with
            // an exit code if a save or a write to the pipe fails.
            for (uint32_t k = 0;; ++k) {
                RokSound s{};
                SndAlloc(&s, int64_t(frames) * 4, __LINE__, "test.snd");
                // The seed follows from the number of the sound, so the parent can rebuild each
                // one without being sent it.
                const Bytes b = noise(size_t(frames) * 4, k + 1);
                std::memcpy(s.sndData, b.data(), b.size());
                s.waveFmt = f;
                s.numOfSamples = frames;
                WAVSave(&w, &s);
                SndFree(&s);
                // The number is sent only after WAVSave has returned, so each sound the parent
                // hears of has been through a save.
                if (write(fds[1], &k, sizeof k) != sizeof k) _exit(3);
            }
        });
        _exit(2);
    }
    // While the parent held this end open, its read would not see the end of the pipe if the child
    // died early.
    close(fds[1]);
    uint32_t k = 0;
    // Stops at number 5, when six sounds (0 to 5) have been saved, or when the child is gone.
    while (read(fds[0], &k, sizeof k) == sizeof k && k < 5) {
    }
    // SIGKILL cannot be caught, so the child gets no chance to close the file or correct its
    // header.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    // False if the child ended by itself with code 2 or 3, in which case the file would prove
    // nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    const Bytes file = fileBytes(name);
    ASSERT_GE(file.size(), 46u);
    const uint32_t dataSize = Le32(file.data() + 42);
    // The file may hold samples the header does not count yet, but the header must not count
    // samples that are absent.
    EXPECT_LE(46 + dataSize, file.size());
    // The RIFF size goes first: a kill between the two sizes leaves it one sound ahead of the data's.
    const uint32_t riffSize = Le32(file.data() + 4);
    // 38 is the 46-byte header less the 8 bytes the RIFF size leaves out. One sound is 4410 * 4 =
    // 17640 bytes.
    EXPECT_TRUE(riffSize == 38 + dataSize || riffSize == 38 + dataSize + frames * 4) << riffSize;
    EXPECT_GE(dataSize, 5u * frames * 4);
    // The size must cover whole sounds, so a save cut short is not counted in part.
    EXPECT_EQ(dataSize % (frames * 4), 0u);
    const Read r = readWav(name);
    ASSERT_EQ(r.st.cls, 0);
    ASSERT_EQ(r.data.size(), dataSize);
    for (uint32_t i = 0; i < dataSize / (frames * 4); ++i)
        EXPECT_TRUE(Bytes(r.data.begin() + i * frames * 4, r.data.begin() + (i + 1) * frames * 4) ==
                    noise(size_t(frames) * 4, i + 1))
            << i;
}

}  // namespace
}  // namespace rok
