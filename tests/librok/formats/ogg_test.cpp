// Ogg Vorbis: the sound the library writes reads back with its length, format and signal, from any
// position; files whose headers lie are refused or read to a clean end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "librok/frame/rok.h"
#include "tests/librok/formats/ogg_files.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace rok::test;
using still::Put32;
using still::ReadBytes;
using still::WriteBytes;

namespace {

// Root of the mean squared difference of two blocks of the same format, over `count` samples.
double rmsDiff(const RokSound& a, const RokSound& b, int32_t count) {
    const auto* x = reinterpret_cast<const int16_t*>(a.sndData);
    const auto* y = reinterpret_cast<const int16_t*>(b.sndData);
    double sum = 0;
    const int64_t n = int64_t(count) * a.waveFmt.channels;
    for (int64_t i = 0; i < n; ++i) sum += double(x[i] - y[i]) * double(x[i] - y[i]);
    return std::sqrt(sum / double(std::max<int64_t>(n, 1)));
}

}  // namespace

TEST(Ogg, WrittenSoundReadsBackWithItsLengthFromAnyPosition) {
    TempDir dir;
    struct Case {
        const char* name;
        int32_t rate, channels, first, second;
        int32_t storedRate;  // after the writer's sound rule
    };
    const Case cases[] = {
        {"stereo 44.1 kHz", 44100, 2, 30000, 14777, 44100},
        {"mono 8 kHz, one block", 8000, 1, 8001, 0, 8000},
        {"mono 22.05 kHz", 22050, 1, 1000, 4999, 22050},
        {"96 kHz is taken at 48", 96000, 2, 48000, 24000, 48000},
        {"6 kHz is taken at 8", 6000, 1, 3000, 3000, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("s.ogg");
        std::vector<RokSound> blocks{Tone(c.rate, c.channels, c.first)};
        if (c.second) blocks.push_back(Tone(c.rate, c.channels, c.second, c.first));
        const MonStatus st = WriteOgg(file, blocks);
        for (RokSound& b : blocks) SndFree(&b);
        ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code;

        const int64_t total = int64_t(c.first + c.second) * c.storedRate / c.rate;
        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        RokFileInfo info{};
        RokReadInfo(r, &info);
        EXPECT_EQ(info.hasSound, -1);
        EXPECT_EQ(info.hasVideo, 0);
        EXPECT_NEAR(info.sampleCount, total, 1);
        EXPECT_EQ(info.sampleRate, c.storedRate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_STREQ(info.audioCompressionName, "Ogg Vorbis audio codec");

        // The tone as stored, compared at the start, in the middle and up to the end.
        RokSound* snd = RokSndCreate();
        for (int64_t start : {int64_t(0), total / 3, total - 500}) {
            const int32_t want = 500;
            ASSERT_EQ(RokReadSound(r, int32_t(start), want, snd), 0) << RokGetErrorStr();
            ASSERT_EQ(snd->numOfSamples, want) << "from " << start;
            RokSound ref = Tone(c.storedRate, c.channels, want, start);
            EXPECT_LT(rmsDiff(*snd, ref, want), 1500) << "from " << start;
            SndFree(&ref);
        }
        // Past the end: nothing more, and no error pretending otherwise.
        RokReadSound(r, int32_t(total - 10), 100, snd);
        EXPECT_EQ(snd->numOfSamples, 10);
        RokSndFree(snd);
        RokReadClose(r);
    }
}

TEST(Ogg, HeadersThatLieAreRefusedOrReadToACleanEnd) {
    TempDir dir;
    const std::string good = dir.file("good.ogg");
    std::vector<RokSound> blocks{Tone(22050, 2, 22050 * 4)};
    ASSERT_FALSE(WriteOgg(good, blocks).isSet());
    SndFree(&blocks[0]);
    const std::vector<uint8_t> original = ReadBytes(good);
    const size_t id = 27 + original[26];  // the identification header in the first page
    auto lastPage = [](const std::vector<uint8_t>& f) {
        size_t at = f.size() - 4;
        while (at > 0 && !(f[at] == 'O' && f[at + 1] == 'g' && f[at + 2] == 'g' && f[at + 3] == 'S')) --at;
        return at;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        bool opens;
    };
    const Case cases[] = {
        {"no channels", [&](auto& f) { f[id + 11] = 0, FixOggPage(f, 0); }, false},
        {"255 channels", [&](auto& f) { f[id + 11] = 255, FixOggPage(f, 0); }, false},
        {"rate 0", [&](auto& f) { Put32(f, id + 12, 0), FixOggPage(f, 0); }, false},
        {"rate 2^32 - 1", [&](auto& f) { Put32(f, id + 12, 0xFFFFFFFFu), FixOggPage(f, 0); }, false},
        {"impossible block sizes", [&](auto& f) { f[id + 28] = 0xFF, FixOggPage(f, 0); }, false},
        {"not a Vorbis stream", [&](auto& f) { f[id + 1] = 'w', FixOggPage(f, 0); }, false},
        {"length of 2^62 samples",
         [&](auto& f) {
             const size_t at = lastPage(f);
             Put32(f, at + 10, 0x40000000u);
             FixOggPage(f, at);
         },
         true},
        {"cut in half", [](auto& f) { f.resize(f.size() / 2); }, true},
        // Without a last page the length is unknown: the reader refuses rather than guess.
        {"noise after the headers",
         [](auto& f) {
             for (size_t i = f.size() / 3; i < f.size(); ++i) f[i] = uint8_t(i * 7919 >> 3);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = original;
        c.change(bytes);
        const std::string file = dir.file("bad.ogg");
        WriteBytes(file, bytes);
        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        EXPECT_EQ(r != nullptr, c.opens);
        if (!r) continue;
        RokFileInfo info{};
        RokReadInfo(r, &info);
        RokSound* snd = RokSndCreate();
        EXPECT_EQ(RokReadSound(r, 0, 4000, snd), 0) << RokGetErrorStr();
        EXPECT_LE(snd->numOfSamples, 4000);
        // Far beyond what the file holds: an error or an empty block, never more than asked.
        RokReadSound(r, info.sampleCount > 10000 ? info.sampleCount - 5000 : 0, 4000, snd);
        EXPECT_LE(snd->numOfSamples, 4000);
        RokSndFree(snd);
        RokReadClose(r);
    }
}
