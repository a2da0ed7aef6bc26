// HAV movies: the older generation's strip codes, key frames, chunks and sound chain from hand-made files,
// hostile files, and round trips of the newer generation through the public exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "librok/formats/fmt_hav.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/format_test_support.h"
#include "tests/librok/formats/hav_old_fixture.h"

namespace {

using namespace havtest;
using rok::HavMethod;

// ---- strip codes ----

struct StripCase {
    const char* what;
    HavMethod method;
    int32_t bytesPerPixel;
    int64_t rowBytes;
    Bytes before;  // the buffer before decoding
    int64_t areaStart, areaBytes;
    std::string bits;
    std::optional<Bytes> after;  // none: the stream is refused
};

TEST(HavStrips, CodesOfBothMethods) {
    const HavMethod F = HavMethod::Fast, Bm = HavMethod::Best;
    const std::string fastEnd = "0111 000000", bestEnd = "0001 11 000000";
    const std::vector<StripCase> cases = {
        {"fast: a byte and the end", F, 1, 1, {0}, 0, 1, "1 01000001 0111 000000", Bytes{65}},
        {"fast: copy of the row above",
         F,
         1,
         3,
         {1, 2, 3, 0, 0, 0},
         3,
         3,
         "010 000001" + fastEnd,
         Bytes{1, 2, 3, 1, 2, 3}},
        {"fast: skip keeps the old bytes",
         F,
         1,
         4,
         {9, 9, 9, 9},
         0,
         4,
         "0110 000000 1" + B(7, 8) + "1" + B(8, 8) + fastEnd,
         Bytes{9, 9, 7, 8}},
        {"fast: long skip", F, 1, 70, Bytes(70, 5), 0, 70, "0111 000011" + N(2) + "1" + B(1, 8) + fastEnd,
         [] {
             Bytes b(70, 5);
             b[69] = 1;
             return b;
         }()},
        {"fast: run of 3-byte pixels", F, 3, 6, Bytes(6, 0), 0, 6,
         "00" + B(10, 8) + B(20, 8) + B(30, 8) + N(2) + fastEnd, Bytes{10, 30, 20, 10, 30, 20}},
        {"fast: run of 2-byte pixels", F, 2, 4, Bytes(4, 0), 0, 4, "00" + B(1, 8) + B(2, 8) + N(2) + fastEnd,
         Bytes{2, 1, 2, 1}},
        {"fast: run of 300 bytes", F, 1, 300, Bytes(300, 0), 0, 300, "00" + B(4, 8) + N(300) + fastEnd,
         Bytes(300, 4)},
        {"best: a byte", Bm, 1, 1, {0}, 0, 1, "11" + B(200, 8) + bestEnd, Bytes{200}},
        {"best: match, then its repeat",
         Bm,
         1,
         8,
         {1, 2, 0, 0, 0, 0, 0, 0},
         0,
         6,
         "0001 10 000000" + B(1536 + 62, 12) + N(2) + B(512, 12) + bestEnd,
         Bytes{1, 2, 1, 2, 1, 2, 0, 0}},
        {"best: far match (row distance)",
         Bm,
         1,
         2,
         {5, 6, 0, 0},
         2,
         2,
         B(1536 + 12 * 64, 12) + N(2) + bestEnd,
         Bytes{5, 6, 5, 6}},
        {"best: copy of the row above",
         Bm,
         1,
         2,
         {3, 4, 0, 0},
         2,
         2,
         "0001 0 0000000" + bestEnd,
         Bytes{3, 4, 3, 4}},
        {"best: run", Bm, 1, 3, Bytes(3, 0), 0, 3, "0000" + B(9, 8) + N(3) + bestEnd, Bytes(3, 9)},
        {"fast: no end code", F, 1, 2, Bytes(2, 0), 0, 2, "1" + B(1, 8) + "1" + B(2, 8), std::nullopt},
        {"fast: write past the area", F, 1, 1, Bytes(2, 0), 0, 1, "1" + B(1, 8) + "1" + B(2, 8) + fastEnd,
         std::nullopt},
        {"fast: copy before the buffer", F, 1, 4, Bytes(4, 0), 0, 4, "010 000000" + fastEnd, std::nullopt},
        {"fast: run past the area", F, 3, 3, Bytes(3, 0), 0, 3, "00" + B(1, 24) + N(2) + fastEnd,
         std::nullopt},
        {"best: repeat of an empty slot", Bm, 1, 2, Bytes(2, 0), 0, 2, B(600, 12) + bestEnd, std::nullopt},
        {"best: end code before the area is full, then nothing", Bm, 1, 2, Bytes(2, 0), 0, 2, bestEnd,
         std::nullopt},
    };
    for (const StripCase& c : cases) {
        Bytes buf = c.before;
        const Bytes data = BitsOf(c.bits);
        const bool ok = rok::HavDecodeStrip(c.method, data.data(), int64_t(data.size()), buf.data(),
                                            c.areaStart, c.areaBytes, c.rowBytes, c.bytesPerPixel);
        EXPECT_EQ(ok, c.after.has_value()) << c.what;
        if (ok && c.after) {
            EXPECT_EQ(buf, *c.after) << c.what;
        }
    }
}

TEST(HavStrips, RunningSumsPerByteOfThePixel) {
    const Bytes predicted = {1, 10, 100, 2, 20, 200, 3, 30, 100};
    Bytes out(predicted.size());
    rok::HavRunningSums(predicted.data(), out.data(), int64_t(out.size()), 3);
    EXPECT_EQ(out, (Bytes{1, 10, 100, 3, 30, 44, 6, 60, 144}));
}

TEST(HavStrips, NearestKeyFrame) {
    struct Case {
        int32_t interval, count, current, n, direction, key;
    };
    for (const Case& c : std::vector<Case>{{25, 100, 0, 31, -1, 26},
                                           {0, 100, 0, 31, -1, 1},
                                           {25, 100, 0, 1, -1, 1},
                                           {25, 100, 0, 500, -1, 76},
                                           {25, 100, 0, 27, +1, 51},
                                           {25, 100, 60, 27, +1, 1}})
        EXPECT_EQ(rok::HavNearestKeyFrame(c.interval, c.count, c.current, c.n, c.direction), c.key)
            << c.interval << " " << c.n << " " << c.direction;
}

// ---- the older generation from hand-made files ----

class HavFiles : public ::testing::Test, public rok::test::TempDir {
  protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

Bytes Pixels(Qimg* img) {
    int32_t w = 0, h = 0, bpp = 0, total = 0;
    void* pix = nullptr;
    void* pal = nullptr;
    RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, &pal);
    const auto* p = static_cast<const uint8_t*>(pix);
    return Bytes(p, p + total);
}

Bytes PaletteOf(Qimg* img, size_t entries) {
    int32_t w = 0, h = 0, bpp = 0, total = 0;
    void* pix = nullptr;
    void* pal = nullptr;
    RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, &pal);
    const auto* p = static_cast<const uint8_t*>(pal);
    return Bytes(p, p + entries * 3);
}

Bytes SoundOf(RokSound* snd) {
    int32_t rate = 0, ch = 0, bits = 0, bytes = 0;
    void* data = nullptr;
    RokSndGetInfo(snd, &rate, &ch, &bits, &bytes, &data);
    const auto* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + bytes);
}

// 30 frames of 4 × 2 24-bit pixels with key frames every 25 (FAST method) and 16-bit stereo sound in two
// chunks. Frames 2 to 25 cannot be decoded; frames 27 to 30 each write one pixel over frame 26.
Movie KeyFrameMovie() {
    Movie m;
    m.codec = 1;
    const Bytes broken = BitsOf("1" + B(1, 8));  // no end code
    for (uint32_t k = 1; k <= 30; ++k) {
        FrameBuilder b;
        if (k == 1 || k == 26) {
            b.Image({{Bytes(24, uint8_t(k)), 2, false}}, 1);
        } else if (k <= 25) {
            b.Image({{broken, 2, true}}, 1);
        } else {
            const uint32_t at = 3 * (k - 27);
            std::string bits = at ? "0110" + B(at - 2, 6) : "";
            bits += "1" + B(k, 8) + "0110" + B(24 - at - 1 - 2, 6) + "0111 000000";
            b.Image({{BitsOf(bits), 2, true}}, 1);
        }
        m.frames.push_back(b.Build());
    }
    m.soundFlags = 7;
    m.sampleRate = 8000;
    m.blockAlign = 4;
    Bytes first, second;
    for (uint8_t i = 0; i < 12; ++i) first.push_back(i);
    for (uint8_t i = 12; i < 32; ++i) second.push_back(i);
    m.sound = {first, second};
    return m;
}

TEST_F(HavFiles, OlderGenerationKeyFramesAndSound) {
    const std::string path = Write("keys.hav", KeyFrameMovie().Build());
    QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0);
    ASSERT_NE(r, nullptr) << RokGetErrorStr();
    RokFileInfo info{};
    RokReadInfo(r, &info);
    EXPECT_EQ(info.frameCount, 30);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_DOUBLE_EQ(info.frameRate, 25.0);
    EXPECT_STREQ(info.videoCompressionName, "HAV FAST codec");
    EXPECT_TRUE(info.hasSound);
    EXPECT_EQ(info.sampleCount, 8);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitsPerSample, 16);

    // Frame 30 right after opening decodes from the key frame 26: the broken frames before are not read.
    Qimg* img = RokImgCreate();
    ASSERT_EQ(RokReadImage(r, 29, img), 0) << RokGetErrorStr();
    Bytes want(24, 26);
    for (int k = 27; k <= 30; ++k) want[size_t(3 * (k - 27))] = uint8_t(k);
    EXPECT_EQ(Pixels(img), want);
    EXPECT_EQ(RokReadImage(r, 0, img), 0);
    EXPECT_EQ(Pixels(img), Bytes(24, 1));
    EXPECT_EQ(RokReadImage(r, 1, img), 100);
    EXPECT_STREQ(RokGetErrorStr(), "Cannot decompress movie image data.");

    RokSound* snd = RokSndCreate();
    ASSERT_EQ(RokReadSound(r, 0, 8, snd), 0) << RokGetErrorStr();
    Bytes all(32);
    for (uint8_t i = 0; i < 32; ++i) all[i] = i;
    EXPECT_EQ(SoundOf(snd), all);
    ASSERT_EQ(RokReadSound(r, 2, 3, snd), 0) << RokGetErrorStr();  // across the chunk boundary
    EXPECT_EQ(SoundOf(snd), Bytes(all.begin() + 8, all.begin() + 20));
    RokSndFree(snd);
    RokImgFree(img);
    RokReadClose(r);
}

// 8-bit 4 × 4 frames, BEST method with prediction, the palette only in frame 1, the second strip's data
// after the frame data.
TEST_F(HavFiles, OlderGenerationPredictionPaletteAndOutsideStrips) {
    Movie m;
    m.width = 4;
    m.height = 4;
    m.bytesPerPixel = 1;
    m.codec = 2;
    m.keyInterval = 0;
    const Bytes top = {1, 1, 1, 1, 0, 0, 0, 0};  // predicted: running sums 1 2 3 4 4 4 4 4
    const std::string bottom = "0000" + B(2, 8) + N(8) + "0001 11 000000";
    m.frames.push_back(FrameBuilder()
                           .Palette(0, {10, 20, 30, 40, 50, 60})
                           .Image({{top, 2, false}, {BitsOf(bottom), 2, true}}, 1)
                           .Build());
    // Frame 2 skips everything: the prediction stays, so the picture stays.
    const Bytes skip = BitsOf("0001 10 000110 0001 11 000000");
    m.frames.push_back(FrameBuilder().Image({{skip, 2, true}, {skip, 2, true}}, 2).Build());
    m.frames.push_back(m.frames.back());
    const std::string path = Write("pred.hav", m.Build());
    QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0);
    ASSERT_NE(r, nullptr) << RokGetErrorStr();
    RokFileInfo info{};
    RokReadInfo(r, &info);
    EXPECT_STREQ(info.videoCompressionName, "HAV BEST-P codec");
    EXPECT_FALSE(info.hasSound);
    const Bytes want = {1, 2, 3, 4, 4, 4, 4, 4, 2, 4, 6, 8, 10, 12, 14, 16};
    Qimg* img = RokImgCreate();
    // The last frame first: its palette is found in frame 1.
    ASSERT_EQ(RokReadImage(r, 2, img), 0) << RokGetErrorStr();
    EXPECT_EQ(Pixels(img), want);
    EXPECT_EQ(PaletteOf(img, 2), (Bytes{30, 20, 10, 60, 50, 40}));
    ASSERT_EQ(RokReadImage(r, 0, img), 0) << RokGetErrorStr();
    EXPECT_EQ(Pixels(img), want);
    RokImgFree(img);
    RokReadClose(r);
}

// Hostile files: each breaks one size or offset of a valid file.
TEST_F(HavFiles, HostileOlderFilesGiveErrors) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool opens;
        const char* error;
    };
    const Movie base = KeyFrameMovie();
    const size_t firstEntry = Movie::kFirstPage;
    // Where frame 1's data begin.
    const auto FrameAt = [&](const Bytes& b) { return size_t(b[firstEntry] | b[firstEntry + 1] << 8); };
    const std::vector<Case> cases = {
        {"not HAV", [](Bytes& b) { b[2] = 'W'; }, false, "Invalid movie format."},
        {"header size past the file", [](Bytes& b) { Set32(b, 4, 0x7FFFFFF0); }, false,
         "Invalid movie format."},
        {"frame count 2^31", [](Bytes& b) { Set32(b, Movie::kFrameCountAt, 0x80000000u); }, false, nullptr},
        {"frame count past the pages", [](Bytes& b) { Set32(b, Movie::kFrameCountAt, 70000); }, false,
         nullptr},
        {"page offset past the file", [](Bytes& b) { Set32(b, Movie::kPageTable, 0x7FFFFFF0); }, false,
         nullptr},
        {"frame offset past the file", [&](Bytes& b) { Set32(b, firstEntry, 0xFFFFFF00u); }, true,
         "Invalid movie format."},
        {"frame size past the file", [&](Bytes& b) { Set32(b, firstEntry + 4, 0x00FFFFFFu); }, true,
         "Invalid movie format."},
        {"chunk count past the frame", [&](Bytes& b) { Set32(b, FrameAt(b) + 8, 1000); }, true,
         "Invalid movie format."},
        {"strip size past the frame", [&](Bytes& b) { Set32(b, FrameAt(b) + 40, 0x7FFFFFFF); }, true,
         "Invalid movie format."},
        {"strip rows past the picture", [&](Bytes& b) { Set32(b, FrameAt(b) + 44, 1000); }, true,
         "Cannot decompress movie image data."},
        {"chunk header size zero",
         [&](Bytes& b) { Set32(b, FrameAt(b) + 16, 9), Set32(b, FrameAt(b) + 20, 0); }, true,
         "Invalid movie format."},
    };
    for (const Case& c : cases) {
        Bytes bytes = base.Build();
        c.damage(bytes);
        const std::string path = Write("bad.hav", bytes);
        QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0);
        if (!c.opens) {
            // A file whose picture part is refused may still open for its sound; it never gives pictures.
            if (r) {
                Qimg* img = RokImgCreate();
                EXPECT_NE(RokReadImage(r, 0, img), 0) << c.what;
                RokImgFree(img);
                RokReadClose(r);
            }
            continue;
        }
        ASSERT_NE(r, nullptr) << c.what << ": " << RokGetErrorStr();
        Qimg* img = RokImgCreate();
        EXPECT_EQ(RokReadImage(r, 0, img), 100) << c.what;
        if (c.error) {
            EXPECT_STREQ(RokGetErrorStr(), c.error) << c.what;
        }
        RokImgFree(img);
        RokReadClose(r);
    }
}

TEST_F(HavFiles, HostileSoundChainsEnd) {
    struct Case {
        const char* what;
        std::function<void(Bytes&, size_t firstChunk)> damage;
    };
    const std::vector<Case> cases = {
        {"chain pointing back", [](Bytes& b, size_t c) { Set32(b, c + 4, uint32_t(c)); }},
        {"sample count past the file", [](Bytes& b, size_t c) { Set32(b, c + 8, 0x10000000); }},
        {"chain past the file", [](Bytes& b, size_t c) { Set32(b, c + 4, 0x7FFFFFF0); }},
    };
    for (const Case& c : cases) {
        Bytes bytes = KeyFrameMovie().Build();
        const size_t first = bytes[Movie::kSoundStartAt] | bytes[Movie::kSoundStartAt + 1] << 8 |
                             bytes[Movie::kSoundStartAt + 2] << 16;
        c.damage(bytes, first);
        const std::string path = Write("snd.hav", bytes);
        QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << c.what;
        RokSound* snd = RokSndCreate();
        EXPECT_EQ(RokReadSound(r, 0, 8, snd), 100) << c.what;
        RokSndFree(snd);
        RokReadClose(r);
    }
}

// ---- the newer generation through the public exports ----

struct RoundTrip {
    const char* what;
    int32_t bits;
    int32_t codec;
    int32_t keyInterval;
    int32_t soundBits, channels;  // 0: no sound
    const char* compressionName;
};

Bytes FramePixels(int32_t w, int32_t h, int32_t bytes, int32_t n) {
    Bytes p(size_t(w) * h * bytes);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + n * 13 + (i / 5) * n) & 0xFF);
    return p;
}

TEST_F(HavFiles, NewerGenerationRoundTrips) {
    const std::vector<RoundTrip> cases = {
        {"8-bit, raw", 8, 1, 25, 8, 1, "Uncompressed, full frames"},
        {"16-bit, fast", 16, 2, 25, 16, 2, "HAV FAST codec"},
        {"24-bit, best", 24, 3, 25, 0, 0, "HAV BEST codec"},
        {"24-bit, predicted, key every 3", 24, 4, 3, 16, 1, "HAV BEST (with prediction) codec"},
        {"8-bit, predicted, one key frame", 8, 4, 0, 0, 0, "HAV BEST (with prediction) codec"},
    };
    const int32_t w = 10, h = 6, frames = 7;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            file(std::string("rt") + std::to_string(c.bits) + "-" + std::to_string(c.codec) + ".hav");
        QrokOutput* out = RokCreate();
        RokVideoSetFileName(out, path.c_str());
        if (c.soundBits) RokAudioSetFileName(out, path.c_str());
        RokVideoSetCodec(out, c.codec);
        RokVideoSetKeyFrameRate(out, c.keyInterval);
        RokVideoSetFrameRate(out, 12.5);
        Qimg* img = RokImgCreate();
        std::vector<Bytes> palettes;
        for (int32_t n = 0; n < frames; ++n) {
            const Bytes pix = FramePixels(w, h, c.bits / 8, n);
            Bytes pal(768);
            for (size_t i = 0; i < pal.size(); ++i)
                pal[i] = uint8_t(i + (n / 3) * 40);  // changes every 3 frames
            palettes.push_back(pal);
            RokImgSetPixels(img, w, h, c.bits, pix.data(), c.bits == 8 ? pal.data() : nullptr);
            ASSERT_EQ(RokWriteImage(out, img), 0) << RokGetErrorStr();
        }
        Bytes samples(size_t(1000) * c.channels * c.soundBits / 8);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 3);
        if (c.soundBits) {
            RokSound* snd = RokSndCreate();
            RokSndSetSamples(snd, 600, 11025, c.channels, c.soundBits, samples.data());
            ASSERT_EQ(RokWriteSound(out, snd), 0) << RokGetErrorStr();
            RokSndSetSamples(snd, 400, 11025, c.channels, c.soundBits,
                             samples.data() + samples.size() * 6 / 10);
            ASSERT_EQ(RokWriteSound(out, snd), 0) << RokGetErrorStr();
            RokSndFree(snd);
        }
        RokWriteClose(out);
        ASSERT_EQ(RokGetError(), 0) << RokGetErrorStr();
        RokFree(out);

        QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        RokFileInfo info{};
        RokReadInfo(r, &info);
        EXPECT_EQ(info.frameCount, frames);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        EXPECT_DOUBLE_EQ(info.frameRate, 12.5);
        EXPECT_STREQ(info.videoCompressionName, c.compressionName);
        EXPECT_EQ(bool(info.hasSound), c.soundBits != 0);
        // Backwards, then forwards: every frame decodes alone and in sequence.
        for (int32_t n : {6, 2, 5, 0, 1, 2, 3, 4, 5, 6}) {
            ASSERT_EQ(RokReadImage(r, n, img), 0) << n << ": " << RokGetErrorStr();
            EXPECT_EQ(Pixels(img), FramePixels(w, h, c.bits / 8, n)) << n;
            if (c.bits == 8) {
                EXPECT_EQ(PaletteOf(img, 256), palettes[size_t(n)]) << n;
            }
        }
        EXPECT_EQ(RokReadImage(r, frames, img), 100);
        if (c.soundBits) {
            EXPECT_EQ(info.sampleCount, 1000);
            EXPECT_EQ(info.sampleRate, 11025.0);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.bitsPerSample, c.soundBits);
            RokSound* snd = RokSndCreate();
            ASSERT_EQ(RokReadSound(r, 0, 1000, snd), 0) << RokGetErrorStr();
            EXPECT_EQ(SoundOf(snd), samples);
            const size_t align = size_t(c.channels * c.soundBits / 8);
            ASSERT_EQ(RokReadSound(r, 550, 100, snd), 0) << RokGetErrorStr();  // across the two records
            EXPECT_EQ(SoundOf(snd), Bytes(samples.begin() + 550 * align, samples.begin() + 650 * align));
            RokSndFree(snd);
        }
        RokImgFree(img);
        RokReadClose(r);
    }
}

// The fuzz seeds are written by a separate script straight from the layouts: every file reads whole, and
// the predicted 24-bit one gives the pictures the script coded.
TEST_F(HavFiles, FilesOfASeparateWriterRead) {
    const char* source = std::getenv("ROK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string folder = file("seeds");
    ASSERT_EQ(
        std::system(("python3 '" + std::string(source) + "/tests/fuzz/hav/seeds' '" + folder + "'").c_str()),
        0);
    struct Expect {
        const char* name;
        int32_t frames, samples;
    };
    for (const Expect& e : std::vector<Expect>{{"old-fast.hav", 6, 14},
                                               {"old-best.hav", 2, 100},
                                               {"new-raw8.hav", 3, 0},
                                               {"new-fast16.hav", 4, 64},
                                               {"new-pred24.hav", 4, 32}}) {
        SCOPED_TRACE(e.name);
        QrokInput* r = RokReadOpen((folder + "/" + e.name).c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        RokFileInfo info{};
        RokReadInfo(r, &info);
        EXPECT_EQ(info.frameCount, e.frames);
        EXPECT_EQ(info.sampleCount, e.samples);
        Qimg* img = RokImgCreate();
        for (int32_t n = e.frames - 1; n >= 0; --n) {
            ASSERT_EQ(RokReadImage(r, n, img), 0) << n << ": " << RokGetErrorStr();
            if (std::string(e.name) == "new-pred24.hav") {
                Bytes want(96);
                for (size_t i = 0; i < want.size(); ++i) want[i] = uint8_t((i * 7 + size_t(n) * 13) & 255);
                EXPECT_EQ(Pixels(img), want) << n;
            }
        }
        if (e.samples) {
            RokSound* snd = RokSndCreate();
            ASSERT_EQ(RokReadSound(r, 0, e.samples, snd), 0) << RokGetErrorStr();
            EXPECT_EQ(int32_t(SoundOf(snd).size()), e.samples * info.blockAlign);
            RokSndFree(snd);
        }
        RokImgFree(img);
        RokReadClose(r);
    }
}

}  // namespace
