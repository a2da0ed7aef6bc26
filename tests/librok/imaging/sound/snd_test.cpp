// Tests of the sound record: wave formats and scores, editing, the converter's contract, chunked loading,
// exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/snd_basic.h"

namespace {

// Checks the sound code from format arithmetic up to the exported calls. Test signals are built as
// raw bytes, put into sound records or fed to the converter, and compared as bytes where the
// result is exact or as scaled samples where resampling or coding loses precision. A conversion is
// opened by AcmConvertInit, fed in pieces and closed by AcmConvertDone, which still delivers what
// was held back; output goes to a callback or stays in the converter's own buffer. Internal calls
// report failure by throwing, which errorOf turns into a status, while exported calls leave an
// error code.
WaveFmt pcm(int32_t rate, int32_t ch, int32_t bits) {
    return SndWaveFmtMakePCM(rate, ch, bits);
}

// A sound record that frees itself.
struct Sound {
    // Zeroed, so a record that was not filled counts as an empty sound and can still go through
    // SndFree.
    RokSound s{};
    ~Sound() { SndFree(&s); }
    RokSound* operator->() { return &s; }
    RokSound* get() { return &s; }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(s.sndData, s.sndData + SndBytesInUse(&s));
    }
};

// A sine of `frames` frames at 16 or 8 bits, every channel with its own phase.
std::vector<uint8_t> sine(int32_t frames, int32_t rate, int32_t ch, int32_t bits) {
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < ch; ++c) {
            // The offset c, in radians, makes the channels differ, so swapped or mixed channels
            // show. The 0.6 leaves headroom for overshoot in resampling: 16-bit peaks are near
            // 19660 and 8-bit values stay within 128 ± 76.
            const double v = 0.6 * std::sin(2 * M_PI * 440.0 * i / rate + c);
            if (bits == 8) {
                out.push_back(uint8_t(128 + std::lround(v * 127)));
            } else {
                const int16_t s = int16_t(std::lround(v * 32767));
                // Low byte first, the order sampleAt reads.
                out.push_back(uint8_t(s & 0xFF));
                out.push_back(uint8_t((s >> 8) & 0xFF));
            }
        }
    return out;
}

// Expects whole frames: the division drops a remainder. 20 bytes at block align 2 give 10, and 8
// bytes of 8-bit stereo give 4, so numOfSamples counts frames and not single channel values.
void fill(RokSound* snd, const WaveFmt& f, const std::vector<uint8_t>& data) {
    SndAlloc(snd, int64_t(data.size()), __LINE__, "test");
    std::memcpy(snd->sndData, data.data(), data.size());
    snd->waveFmt = f;
    snd->numOfSamples = int32_t(data.size() / f.blockAlign);
}

// The index counts single channel values, not frames. 8-bit sound is unsigned around 128, 16-bit
// is signed: bytes 0x00, 0x80 form 0x8000, which the cast turns into -32768 and the division into
// -1.0.
double sampleAt(const std::vector<uint8_t>& d, size_t i, int32_t bits) {
    if (bits == 8) return (d[i] - 128) / 128.0;
    return int16_t(d[2 * i] | (d[2 * i + 1] << 8)) / 32768.0;
}

// Runs `body` in a frame and returns the monitor error it left.
template <class F>
MonStatus errorOf(F&& body) {
    // Clears first so that an error from earlier work is not taken for one of this body.
    MonClearError();
    MonEnter();
    try {
        body();
    } catch (...) {
        MonHandle();
    }
    // Read before MonLeave, which may throw again on a pending error; that throw is swallowed
    // below because the status is already in hand.
    const MonStatus st = MonGetError();
    try {
        MonLeave();
    } catch (...) {
    }
    MonClearError();
    return st;
}

// ---- formats ----

struct ScoreCase {
    WaveFmt wanted, candidate;
    int32_t score;
};

TEST(SndWaveFmt, MatchScore) {
    // Unless the formats are equal, the score is (rate + channels + bits) * 256 plus a data rate
    // part. The three parts are at most 100, 80 and 75, together 255, so with a data rate part of
    // 255 the top is 65535.
    const ScoreCase cases[] = {
        {pcm(44100, 2, 16), pcm(44100, 2, 16), 65535},
        // rate part round(100 / 3.75625) = 27; data rate part round(255 / 2) = 128 (half to even)
        {pcm(44100, 2, 16), pcm(22050, 2, 16), ((27 + 80 + 75) << 8) + 128},
        // asking for less than the candidate costs one point more
        {pcm(22050, 2, 16), pcm(44100, 2, 16), ((26 + 80 + 75) << 8) + 128},
        // channels 2 against 1: round(80 / 2) - 1; data rate round(255 / 2)
        {pcm(44100, 2, 16), pcm(44100, 1, 16), ((100 + 39 + 75) << 8) + 128},
        // bits 16 against 8: round(600 / 16) - 1 = 37 (37.5 to even is 38, less one)
        {pcm(44100, 1, 16), pcm(44100, 1, 8), ((100 + 80 + 37) << 8) + 128},
    };
    for (const auto& c : cases) EXPECT_EQ(SndWaveFmtCalcMatchScore(&c.wanted, &c.candidate), c.score);
    WaveFmt anyRate = pcm(44100, 2, 16);
    // A candidate with rate 0 accepts any rate and gets the full 100 points, but without a byte
    // rate the low part adds nothing.
    anyRate.samplesPerSec = 0;
    anyRate.avgBytesPerSec = 0;
    WaveFmt want = pcm(8000, 2, 16);
    EXPECT_EQ(SndWaveFmtCalcMatchScore(&want, &anyRate), (100 + 80 + 75) << 8);
}

struct CheckCase {
    int32_t rate, ch, bits;
    bool ok;
    uint16_t blockAlign;
};

TEST(SndWaveFmt, PcmCheck) {
    const CheckCase cases[] = {
        {44100, 2, 16, true, 4}, {22050, 1, 8, true, 1},   {48000, 6, 24, true, 18},
        {8000, 1, 32, true, 4},  {44100, 2, 12, false, 0}, {44100, 2, 0, false, 0},
        {0, 2, 16, false, 0},    {44100, 0, 16, false, 0}, {44100, 2, 7, false, 0},
    };
    for (const auto& c : cases) {
        WaveFmt f = pcm(c.rate, c.ch, c.bits);
        // A wrong value is planted so that the check has to work out the block align itself, such
        // as 6 * 24 / 8 = 18.
        f.blockAlign = 99;
        EXPECT_EQ(SndWaveFmtPCMCheck(&f), c.ok) << c.rate << " " << c.ch << " " << c.bits;
        if (c.ok) {
            EXPECT_EQ(f.blockAlign, c.blockAlign);
            EXPECT_EQ(f.avgBytesPerSec, uint32_t(c.rate) * c.blockAlign);
        }
    }
    // A format made with 12 bits gets channels × 1 as block align, and fails the check.
    EXPECT_EQ(pcm(44100, 2, 12).blockAlign, 2);
}

TEST(SndWaveFmt, Compare) {
    WaveFmt a = pcm(44100, 2, 16), b = pcm(44100, 2, 16);
    EXPECT_EQ(SndWaveFmtCompare(&a, &b), 0);
    b.channels = 1;
    // The sign follows the first field that differs: 2 channels against 1 give 1, and swapping the
    // arguments gives -1. A missing format gives 2, apart from both.
    EXPECT_EQ(SndWaveFmtCompare(&a, &b), 1);
    EXPECT_EQ(SndWaveFmtCompare(&b, &a), -1);
    EXPECT_EQ(SndWaveFmtCompare(&a, nullptr), 2);
}

// ---- editing ----

TEST(SndEdit, SilenceBytes) {
    // 8-bit samples are unsigned with their rest level at 128; wider ones are signed and rest at
    // 0.
    const struct {
        int32_t bits;
        uint8_t byte;
    } cases[] = {{8, 128}, {16, 0}, {24, 0}};
    for (const auto& c : cases) {
        Sound s;
        SndMakeSilence(s.get(), 10, 22050, 2, c.bits);
        ASSERT_EQ(s->numOfSamples, 10);
        const auto b = s.bytes();
        ASSERT_EQ(b.size(), size_t(10 * 2 * c.bits / 8));
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [&](uint8_t v) { return v == c.byte; })) << c.bits;
    }
    Sound bad;
    // 12 bits do not make whole bytes, so no frame size exists and the call must fail.
    const MonStatus e = errorOf([&] { SndMakeSilence(bad.get(), 10, 22050, 2, 12); });
    EXPECT_EQ(e.cls, MonClass::Audio);
    EXPECT_EQ(e.code, 4);
}

TEST(SndEdit, DefaultFormatForUntaggedSound) {
    Sound s;
    s->waveFmt = pcm(44100, 2, 16);
    // Tag 0 marks the format as unset. The other fields still say 44100 Hz stereo, which shows
    // that they are dropped for the default and not merged with it.
    s->waveFmt.formatTag = 0;
    SndAddSilence(s.get(), 4);
    EXPECT_EQ(s->waveFmt.samplesPerSec, 22050u);
    EXPECT_EQ(s->waveFmt.channels, 1);
    EXPECT_EQ(s->waveFmt.bitsPerSample, 8);
    EXPECT_EQ(s.bytes(), std::vector<uint8_t>(4, 128));
}

TEST(SndEdit, DeleteMoveJoin) {
    const WaveFmt f = pcm(8000, 1, 16);
    std::vector<uint8_t> data;
    // Each 16-bit sample has its index as low byte and 0 as high byte, so reading every second
    // byte lists which samples are left.
    for (int i = 0; i < 10; ++i) data.insert(data.end(), {uint8_t(i), 0});

    // A count past the end is cut: 50 from sample 7 removes three. A start at the end or below 0
    // removes nothing.
    struct DeleteCase {
        int32_t first, count;
        std::vector<int> left;
    } cases[] = {
        {2, 3, {0, 1, 5, 6, 7, 8, 9}},
        {7, 50, {0, 1, 2, 3, 4, 5, 6}},  // past the end: the first samples stay
        {10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {-1, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        Sound s;
        fill(s.get(), f, data);
        SndDelete(s.get(), c.first, c.count);
        std::vector<int> left;
        const auto b = s.bytes();
        for (size_t i = 0; i < b.size(); i += 2) left.push_back(b[i]);
        EXPECT_EQ(left, c.left) << c.first << "+" << c.count;
    }

    Sound src, dst;
    fill(src.get(), f, data);
    // Five samples are asked for from 8, but two exist. The source keeps its ten, since the join
    // below counts 10 + 2 = 12.
    SndMove(src.get(), dst.get(), 8, 5);
    EXPECT_EQ(dst->numOfSamples, 2);
    EXPECT_EQ(dst.bytes(), (std::vector<uint8_t>{8, 0, 9, 0}));

    Sound joined;
    SndJoin(joined.get(), src.get());  // an empty sound takes the other's format
    SndJoin(joined.get(), dst.get());
    EXPECT_EQ(joined->numOfSamples, 12);
    EXPECT_EQ(SndWaveFmtCompare(&joined->waveFmt, &f), 0);

    Sound other;  // a different format is converted first
    // Eight bytes of 8-bit stereo are four frames, which become four mono 16-bit samples: 12 + 4 =
    // 16. Silence has to change from 128 to 0, checked from byte 24, where the twelve older
    // samples end.
    fill(other.get(), pcm(8000, 2, 8), std::vector<uint8_t>(8, 128));
    SndJoin(joined.get(), other.get());
    EXPECT_EQ(joined->numOfSamples, 16);
    const auto b = joined.bytes();
    for (size_t i = 24; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
}

// ---- the converter ----

struct Collect {
    std::vector<uint8_t> out;
    // Static with a self pointer because the converter takes a plain function pointer. The bytes
    // are copied during the call, so nothing here depends on the converter's buffer afterwards.
    static void cb(void* self, uint8_t* data, int32_t n) {
        auto* c = static_cast<Collect*>(self);
        c->out.insert(c->out.end(), data, data + n);
    }
};

// Converts `in` in chunks of `chunk` bytes (0: one call), flushing at done through the callback;
// `made` receives the destination format as the converter completed it.
std::vector<uint8_t> convertChunked(const std::vector<uint8_t>& in, const WaveFmt& from, const WaveFmt& to,
                                    int32_t chunk, WaveFmt* made = nullptr) {
    Collect c;
    AcmConvState st{};
    const int32_t step = chunk > 0 ? chunk : int32_t(in.size());
    // The last argument announces the largest input piece, from which the output buffer is sized;
    // the loop must not pass more than that.
    EXPECT_NE(AcmConvertInit(&st, &from, &to, Collect::cb, &c, step), nullptr);
    // Copied while the conversion is open, because the completed format is reached through the
    // converter's state.
    if (made && st.destWaveFmtP) *made = *st.destWaveFmtP;
    for (size_t pos = 0; pos < in.size(); pos += step) {
        const int32_t n = int32_t(std::min<size_t>(step, in.size() - pos));
        EXPECT_LE(AcmConvertCalcDestSize(&st, n), st.outBufSize);
        AcmConvert(&st, in.data() + pos, n);
    }
    // The result is complete after this call and not before, as the converter may still hold
    // samples back.
    AcmConvertDone(&st);
    EXPECT_EQ(st.stream, nullptr);
    return c.out;
}

struct RoundTrip {
    int32_t ch, bits;
};

TEST(SndConverter, RoundTripChunkedMatchesOneCall) {
    for (const RoundTrip& rt : {RoundTrip{2, 16}, RoundTrip{1, 16}, RoundTrip{2, 8}, RoundTrip{1, 8}}) {
        const WaveFmt cd = pcm(44100, rt.ch, rt.bits), dvd = pcm(48000, rt.ch, rt.bits);
        const int32_t frames = 44100 / 4;
        const auto in = sine(frames, 44100, rt.ch, rt.bits);
        // Chunks that split frames, so leftover bytes travel to the next call.
        const int32_t chunk = 4097;
        const auto upWhole = convertChunked(in, cd, dvd, 0);
        const auto upChunked = convertChunked(in, cd, dvd, chunk);
        ASSERT_EQ(upWhole.size(), upChunked.size()) << rt.ch << "ch " << rt.bits;
        const int64_t upFrames = int64_t(upWhole.size()) / dvd.blockAlign;
        // 11025 frames at 44100 Hz are a quarter of a second, so about 12000 are expected at 48000
        // Hz.
        EXPECT_NEAR(double(upFrames), frames * 48000.0 / 44100.0, 2.0);

        const auto backWhole = convertChunked(upWhole, dvd, cd, 0);
        const auto backChunked = convertChunked(upChunked, dvd, cd, 3001);
        ASSERT_EQ(backWhole.size(), backChunked.size());
        EXPECT_NEAR(double(backWhole.size() / cd.blockAlign), double(frames), 2.0);

        // Chunking may shift a sample by rounding: up to 3 steps at 8 bits and 2 steps at 16 bits.
        const double tol = rt.bits == 8 ? 3.0 / 128 : 2.0 / 32768;
        const size_t samples = backWhole.size() / (rt.bits / 8);
        double worstChunk = 0, worstOrig = 0;
        for (size_t i = 0; i < samples; ++i) {
            worstChunk = std::max(
                worstChunk, std::fabs(sampleAt(backWhole, i, rt.bits) - sampleAt(backChunked, i, rt.bits)));
            // Away from the ends the round trip gives the sine back.
            if (i > 200 * size_t(rt.ch) && i + 200 * size_t(rt.ch) < samples)
                worstOrig = std::max(worstOrig,
                                     std::fabs(sampleAt(backWhole, i, rt.bits) - sampleAt(in, i, rt.bits)));
        }
        EXPECT_LE(worstChunk, tol) << rt.ch << "ch " << rt.bits;
        // Looser than the chunk limit, since here two rate changes and their rounding are measured
        // against the original sine.
        EXPECT_LE(worstOrig, rt.bits == 8 ? 0.05 : 0.01) << rt.ch << "ch " << rt.bits;
    }
}

TEST(SndConverter, LeftoverAndSameFormat) {
    const WaveFmt f16 = pcm(22050, 2, 16), f8 = pcm(22050, 1, 8);
    AcmConvState st{};
    // With no callback, AcmConvert returns the byte count and the output stays in outBufP.
    AcmConvertInit(&st, &f16, &f8, nullptr, nullptr, 64);
    // The start flag is set until the first conversion call has run; the check after that call
    // finds it gone.
    EXPECT_EQ(st.convFlags, kAcmStart | kAcmBlockAlign);
    const std::vector<uint8_t> seven(7, 0);
    EXPECT_EQ(AcmConvert(&st, seven.data(), 7), 1);  // one whole frame, 3 bytes kept
    EXPECT_EQ(st.leftover, 3);
    EXPECT_EQ(st.convFlags, kAcmBlockAlign);
    EXPECT_EQ(AcmConvert(&st, seven.data(), 1), 1);  // with the 3 kept, one more frame
    EXPECT_EQ(st.leftover, 0);
    EXPECT_EQ(AcmConvert(&st, seven.data(), 0), 0);  // nothing to do
    AcmConvertDone(&st);

    AcmConvState same{};
    AcmConvertInit(&same, &f16, &f16, nullptr, nullptr, 16);
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6};
    // Six bytes are no whole number of 4-byte frames, yet all six come out: equal formats are
    // passed through without holding back a partial frame.
    EXPECT_EQ(AcmConvert(&same, data.data(), 6), 6);
    EXPECT_EQ(std::vector<uint8_t>(same.outBufP, same.outBufP + 6), data);
    AcmConvertDone(&same);
}

TEST(SndConverter, Errors) {
    const WaveFmt f16 = pcm(22050, 2, 16), f8 = pcm(44100, 1, 8);
    WaveFmt adpcm = f16;
    // The tag alone changes, so the 16-bit PCM layout that remains does not fit the coded format
    // and the opening is refused.
    adpcm.formatTag = 2;
    AcmConvState st{};
    MonStatus e = errorOf([&] { AcmConvertInit(&st, &adpcm, &f16, nullptr, nullptr, 0); });
    EXPECT_EQ(e.cls, MonClass::Acm);
    EXPECT_EQ(st.stream, nullptr);

    e = errorOf([&] {
        // Twice the announced input is passed. 800 bytes are 200 stereo frames, which at double
        // rate and one byte each need about 400 bytes, while the buffer was sized for half that
        // input.
        AcmConvertInit(&st, &f16, &f8, nullptr, nullptr, 400);
        std::vector<uint8_t> big(800, 0);
        AcmConvert(&st, big.data(), int32_t(big.size()));
    });
    EXPECT_EQ(e.cls, MonClass::Acm);
    EXPECT_EQ(e.code, kAcmErrOutputTooSmall);
    AcmConvertAbandon(&st);
}

// ---- chunked loading ----

struct FakeReader {
    std::vector<uint8_t> data;
    size_t pos = 0;
    // Must be set before the first read, which divides by it.
    int32_t block;
    // Rounds the request down to whole blocks, so 4099 wanted bytes with block 4 yield at most
    // 4096. The end of the data is reported as 0 bytes with the buffer left alone; otherwise the
    // buffer is newly allocated and handed to the caller.
    static void read(void* self, uint8_t** buffer, int32_t wanted, int32_t* got, int32_t* blocks) {
        auto* r = static_cast<FakeReader*>(self);
        const size_t n = std::min<size_t>(size_t(wanted / r->block * r->block), r->data.size() - r->pos);
        *got = int32_t(n);
        *blocks = int32_t(n / r->block);
        if (n == 0) return;
        MemAlloc(*buffer, int64_t(n), "test.read");
        std::memcpy(*buffer, r->data.data() + r->pos, n);
        r->pos += n;
    }
};

TEST(SndLoad, DeliversTheWholeStreamInPieces) {
    const WaveFmt in = pcm(48000, 2, 16), out = pcm(44100, 2, 16);
    FakeReader reader;
    reader.data = sine(4800, 48000, 2, 16);
    reader.block = in.blockAlign;
    const auto whole = convertChunked(reader.data, in, out, 0);

    AcmConvState conv{};
    SndLoadState ls{};
    ls.outFormat = out;
    ls.blocksTotal = 4800;
    // The loader takes converted data from the converter's own buffer, hence no callback and the
    // returned pointer kept in the load state.
    ls.outBuf = AcmConvertInit(&conv, &in, &out, nullptr, nullptr, 4096);
    std::vector<uint8_t> got;
    // 4800 frames become about 4410, or 14 pieces of up to 333. The bound of 100 stops a loader
    // that would not end.
    for (int i = 0; i < 100; ++i) {
        Sound piece;
        SndLoad(&reader, &conv, &ls, FakeReader::read, 333, piece.get());
        const auto b = piece.bytes();
        if (b.empty()) break;
        // A short piece is allowed once the stream has ended; before that a piece must be full.
        EXPECT_TRUE(b.size() == 333u * out.blockAlign || ls.ended);
        got.insert(got.end(), b.begin(), b.end());
    }
    AcmConvertDone(&conv);
    EXPECT_TRUE(ls.ended);
    ASSERT_EQ(got.size(), whole.size());
    for (size_t i = 0; i < got.size() / 2; ++i)
        ASSERT_NEAR(sampleAt(got, i, 16), sampleAt(whole, i, 16), 2.0 / 32768) << i;
}

// ---- exports ----

TEST(SndExports, SetGetCopyResample) {
    RokSound* a = RokSndCreate();
    RokSound* b = RokSndCreate();
    ASSERT_NE(a, nullptr);
    const std::vector<uint8_t> data{1, 0, 2, 0, 3, 0, 4, 0};
    RokSndSetSamples(a, 2, 22050, 2, 16, data.data());
    ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
    int32_t rate = 0, ch = 0, bits = 0, total = 0;
    void* ptr = nullptr;
    RokSndGetInfo(a, &rate, &ch, &bits, &total, &ptr);
    EXPECT_EQ(std::vector<int32_t>({rate, ch, bits, total}), std::vector<int32_t>({22050, 2, 16, 8}));
    // The filler differs from the data, so bytes that were not written show.
    std::vector<uint8_t> back(8, 0xEE);
    RokSndGetSamples(a, back.data());
    EXPECT_EQ(back, data);

    RokSndCopy(b, a);
    RokSndGetInfo(b, &rate, &ch, &bits, &total, &ptr);
    EXPECT_EQ(total, 8);

    RokSound* empty = RokSndCreate();
    RokSndCopy(b, empty);  // a source without samples leaves the destination
    RokSndGetInfo(b, &rate, &ch, &bits, &total, &ptr);
    EXPECT_EQ(total, 8);

    RokSndResample(a, 22050, 2, 16);  // same format: samples unchanged
    RokSndGetSamples(a, back.data());
    EXPECT_EQ(back, data);

    RokSndResample(a, 22050, 1, 8);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    RokSndGetInfo(a, &rate, &ch, &bits, &total, &ptr);
    // Two stereo 16-bit frames of 8 bytes become two mono 8-bit frames of 2 bytes.
    EXPECT_EQ(std::vector<int32_t>({rate, ch, bits, total}), std::vector<int32_t>({22050, 1, 8, 2}));

    RokSndResample(a, 22050, 1, 12);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_EQ(std::string(RokGetErrorStr()), "Audio conversion error.");

    RokSndSetSamples(a, 2, 22050, 2, 12, data.data());  // no whole-byte block align: refused
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_EQ(std::string(RokGetErrorStr()), "Invalid audio format.");
    // 2^30 frames of 32 bytes are 2^35 bytes, which would wrap to 0 in 32 bits, so the size has to
    // be worked out wider. It must be refused before copying, since data holds 8 bytes.
    RokSndSetSamples(a, 0x40000000, 48000, 8, 32, data.data());  // far beyond what a sound may hold
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_EQ(std::string(RokGetErrorStr()), "Invalid memory request.");

    RokSndFree(a);
    RokSndFree(b);
    RokSndFree(empty);
    RokSndFree(nullptr);
    EXPECT_EQ(RokGetError(), 0);
    RokSndGetInfo(a, &rate, &ch, &bits, &total, &ptr);  // freed
    EXPECT_EQ(RokGetError(), 100);
}

// ---- coded formats ----

WaveFmt codedFmt(uint16_t tag, int32_t rate, int32_t ch) {
    // Block align, byte rate, bits and extras stay 0. As a destination the converter fills them
    // in; as a source for decoding the caller must supply what the coder needs.
    WaveFmt f{};
    f.formatTag = tag;
    f.channels = uint16_t(ch);
    f.samplesPerSec = uint32_t(rate);
    return f;
}

// Signal-to-noise ratio in dB of channel 0 of `got` against `ref` (16-bit), `got` shifted by the lag
// up to `maxLag` frames that matches best (coders with a start delay), over the middle of the sound.
double snrDb(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& got, int32_t ch, int32_t maxLag) {
    const int64_t n = int64_t(ref.size()) / (2 * ch), m = int64_t(got.size()) / (2 * ch);
    double best = -1e9;
    for (int32_t lag = 0; lag <= maxLag; ++lag) {
        double sig = 0, err = 0;
        // Leaves out the first and last eighth, where coders start up and run out, and stops where
        // the shifted sound ends.
        for (int64_t i = n / 8; i < n - n / 8 && i + lag < m; ++i) {
            const double a = sampleAt(ref, size_t(i * ch), 16), b = sampleAt(got, size_t((i + lag) * ch), 16);
            sig += a * a;
            err += (a - b) * (a - b);
        }
        // The floor keeps an exact match from dividing by zero. For half a second at 48000 Hz it
        // gives about 155 dB, well over the 90 that stands for exact. A silent reference keeps
        // -1e9 and fails the limits.
        if (sig > 0) best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-12)));
    }
    return best;
}

struct CodedCase {
    uint16_t tag;
    int32_t rate, ch;
    double minSnr;   // dB; above 90 means exact
    int32_t maxLag;  // frames of coder delay to look through
};

TEST(SndCoded, RoundTripThroughEveryCoder) {
    const CodedCase cases[] = {
        {0x11, 22050, 1, 20, 0},    {0x11, 44100, 2, 20, 0},    {0x02, 22050, 2, 20, 0},
        {0x02, 8000, 1, 20, 0},     {0x07, 8000, 1, 30, 0},     {0x06, 44100, 2, 30, 0},
        {0x55, 44100, 2, 15, 2500}, {0x55, 22050, 1, 15, 2500}, {kWaveFormatFloat, 48000, 2, 99, 0},
    };
    for (const CodedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " " << c.rate << " Hz " << c.ch << " ch");
        const WaveFmt plain = pcm(c.rate, c.ch, 16);
        const int32_t frames = c.rate / 2;
        const auto in = sine(frames, c.rate, c.ch, 16);
        WaveFmt made{};
        WaveFmt want = codedFmt(c.tag, c.rate, c.ch);
        // Float needs its sample size given, so it starts as 32-bit PCM and just the tag is
        // changed.
        if (c.tag == kWaveFormatFloat) want = SndWaveFmtMakePCM(c.rate, c.ch, 32), want.formatTag = c.tag;
        // Chunks that split frames and blocks, so partial input waits for the next call.
        const auto coded = convertChunked(in, plain, want, 4001, &made);
        EXPECT_EQ(made.formatTag, c.tag);
        ASSERT_GT(made.blockAlign, 0);
        EXPECT_GT(made.avgBytesPerSec, 0u);
        EXPECT_EQ(coded.size() % made.blockAlign, 0u);
        ASSERT_FALSE(coded.empty());

        // Decoding uses the completed format, because the requested one lacks the block size.
        const auto back = convertChunked(coded, made, plain, 0);
        EXPECT_EQ(convertChunked(coded, made, plain, 777), back);
        const int64_t backFrames = int64_t(back.size()) / plain.blockAlign;
        // Coders fill up their last block, so the sound may grow, here by up to 4608 frames, but
        // must not lose any.
        EXPECT_GE(backFrames, frames);
        EXPECT_LE(backFrames, frames + 4 * 1152);
        const double snr = snrDb(in, back, c.ch, c.maxLag);
        EXPECT_GE(snr, c.minSnr);
        if (c.minSnr > 90) {
            // A 32-bit float holds every 16-bit value exactly, so this path must return the same
            // bytes.
            EXPECT_EQ(back, in);
        }
    }
}

TEST(SndCoded, CompletedFormatsCarryTheCoderExtras) {
    WaveFmt ima{}, ms{}, mp3{};
    const auto in = sine(2000, 22050, 2, 16);
    // The coded bytes are dropped; what counts is the format that the converter completed.
    convertChunked(in, pcm(22050, 2, 16), codedFmt(0x11, 22050, 2), 0, &ima);
    convertChunked(in, pcm(22050, 2, 16), codedFmt(0x02, 22050, 2), 0, &ms);
    convertChunked(in, pcm(22050, 2, 16), codedFmt(0x55, 22050, 2), 0, &mp3);
    EXPECT_EQ(ima.bitsPerSample, 4);
    EXPECT_EQ(ima.cbSize, 2);
    EXPECT_EQ(ms.cbSize, 32);
    EXPECT_EQ(mp3.cbSize, 12);
    EXPECT_EQ(mp3.blockAlign, 1);
}

TEST(SndCoded, UnusableFormatsAreAcmErrors) {
    // Each format is unusable for its own reason: blocks too short, no channels, no rate, an
    // unknown tag, or a rate above what MP3 allows.
    WaveFmt imaTiny = codedFmt(0x11, 22050, 1), msTiny = codedFmt(0x02, 22050, 1),
            noCh = codedFmt(0x07, 8000, 0), noRate = codedFmt(0x55, 0, 2),
            unknown = codedFmt(0x1234, 8000, 1), mp3Fast = codedFmt(0x55, 96000, 2);
    // A mono IMA block starts with a 4-byte header and a Microsoft ADPCM block with 7 bytes, so
    // blocks of 4 and 6 have no room for further samples.
    imaTiny.blockAlign = 4, imaTiny.bitsPerSample = 4;
    msTiny.blockAlign = 6, msTiny.bitsPerSample = 4;
    noCh.blockAlign = 1;
    unknown.blockAlign = 1;
    const WaveFmt plain = pcm(22050, 1, 16);
    struct Case {
        WaveFmt from, to;
    };
    const Case cases[] = {{imaTiny, plain}, {msTiny, plain},  {noCh, plain},
                          {noRate, plain},  {unknown, plain}, {plain, codedFmt(0x50, 22050, 1)},
                          {plain, mp3Fast}};
    for (const Case& c : cases) {
        AcmConvState st{};
        const MonStatus e = errorOf([&] { AcmConvertInit(&st, &c.from, &c.to, nullptr, nullptr, 0); });
        EXPECT_EQ(e.cls, MonClass::Acm) << c.from.formatTag << " to " << c.to.formatTag;
        // A refused opening must leave neither stream nor codec behind, as no closing call
        // follows.
        EXPECT_EQ(st.stream, nullptr);
        EXPECT_EQ(st.codec, nullptr);
    }
}

TEST(SndCoded, GarbageDecodesWithoutFault) {
    std::vector<uint8_t> junk(20000);
    uint32_t x = 12345;
    // The fixed seed gives the same bytes on each run, and the top byte is taken because the low
    // bits of such a generator repeat quickly.
    for (auto& b : junk) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
    for (uint16_t tag : {uint16_t(0x02), uint16_t(0x11), uint16_t(0x50), uint16_t(0x55)}) {
        WaveFmt f = codedFmt(tag, 44100, 2);
        f.blockAlign = (tag == 0x02 || tag == 0x11) ? 1024 : 1;
        f.bitsPerSample = 4;
        f.avgBytesPerSec = 16000;
        // Pieces of 3000 bytes do not line up with 1024-byte blocks, so partial blocks are carried
        // over as well.
        const MonStatus e = errorOf([&] { convertChunked(junk, f, pcm(44100, 2, 16), 3000); });
        EXPECT_EQ(e.cls, 0) << tag;
    }
}

TEST(SndCoded, SuggestedPcmAndNames) {
    struct Case {
        WaveFmt src;
        bool ok;
        int32_t bits;
    };
    WaveFmt f32 = SndWaveFmtMakePCM(48000, 2, 32), odd = pcm(8000, 1, 8);
    f32.formatTag = kWaveFormatFloat;
    odd.bitsPerSample = 12;
    // Plain PCM and float keep their sample size, while coded formats decode to 16 bits. The
    // 12-bit format and the unknown tag have no suggestion.
    const Case cases[] = {{pcm(44100, 2, 24), true, 24},         {f32, true, 32},
                          {codedFmt(0x11, 22050, 1), true, 16},  {codedFmt(0x55, 44100, 2), true, 16},
                          {codedFmt(0x1234, 8000, 1), false, 0}, {odd, false, 0}};
    for (const Case& c : cases) {
        WaveFmt out{};
        ASSERT_EQ(AcmSuggestPCM(&c.src, &out), c.ok) << c.src.formatTag;
        if (!c.ok) continue;
        EXPECT_EQ(out.formatTag, kWaveFormatPcm);
        EXPECT_EQ(out.bitsPerSample, c.bits);
        EXPECT_EQ(out.samplesPerSec, c.src.samplesPerSec);
        EXPECT_EQ(out.channels, c.src.channels);
    }
    EXPECT_STREQ(AcmTagName(0x11), "IMA ADPCM");
    EXPECT_STREQ(AcmTagName(0x1234), "");
    EXPECT_TRUE(AcmTagEncodable(0x55));
    // Tag 0x50 can be decoded but not produced, which is why the test of unusable formats expects
    // it to fail as a destination.
    EXPECT_FALSE(AcmTagEncodable(0x50));
    EXPECT_TRUE(AcmTagCoded(0x50));
}

}  // namespace
