// What the Ogg tests share: tones, Ogg Vorbis files written through the library's writer, and the page
// checksum that lets a test change a header and still have the page taken.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/snd_basic.h"
#include "tests/librok/formats/format_test_support.h"

namespace rok::test {

// `count` samples of a tone whose pitch differs per channel, starting at sample `from` of it.
inline RokSound Tone(int32_t rate, int32_t channels, int32_t count, int64_t from = 0) {
    RokSound snd{};
    SndAlloc(&snd, int64_t(count) * channels * 2, __LINE__, "test.tone");
    auto* s = reinterpret_cast<int16_t*>(snd.sndData);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < channels; ++c)
            s[i * channels + c] = int16_t(9000 * std::sin(double(from + i) * (c + 1) * 2200.0 / rate));
    snd.numOfSamples = count;
    snd.waveFmt = SndWaveFmtMakePCM(rate, channels, 16);
    return snd;
}

// Writes the blocks to an Ogg file through the format-independent writer; the error it left.
inline MonStatus WriteOgg(const std::string& name, std::vector<RokSound>& blocks) {
    QffAudio slot;
    FFAudioInit(&slot, kFmtOGG);
    FFAudioPrepare(&slot, blocks.front().waveFmt);
    UniRec writer;
    return runMonitored([&] {
        UniCreate(&writer, name.c_str());
        UniInit(&writer, nullptr, nullptr, &slot);
        for (RokSound& b : blocks) UniSndSave(&writer, &b);
        UniClose(&writer);
    });
}

// Recomputes the checksum of the Ogg page at `at` after a test changed it.
inline void FixOggPage(std::vector<uint8_t>& f, size_t at) {
    const size_t segments = f[at + 26];
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += f[at + 27 + i];
    for (int i = 0; i < 4; ++i) f[at + 22 + i] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(f[at + i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) f[at + 22 + i] = uint8_t(crc >> (8 * i));
}

}  // namespace rok::test
