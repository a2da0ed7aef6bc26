// Small CINE movies written by the tests: file header, bitmap header, a setup block with the frame rate,
// the image offset table and the images, each behind its annotation block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rok::test {

struct CineSpec {
    int32_t width = 5, height = 3, bits = 8, frames = 3, fps = 50;
    uint32_t white = 0;  // 16-bit samples: the white level; 0 states none
    bool topDown = false;
    uint32_t annotation = 8;  // the annotation block's size, its two size fields included
};

// Field positions for tests that make files lie.
constexpr size_t kCineCountAt = 20, kCineBitmapAt = 24, kCineTableAt = 32, kCineWidthAt = 44 + 4,
                 kCineHeightAt = 44 + 8, kCineBitsAt = 44 + 14, kCinePackingAt = 44 + 16,
                 kCineSetupSize = 6000, kCineTable = 84 + kCineSetupSize;

// The stored value of component c of pixel (x, y), rows counted from the top of the picture.
inline uint32_t CineSample(const CineSpec& s, int32_t frame, int32_t x, int32_t y, int32_t c) {
    const uint32_t v = uint32_t(x * 37 + y * 59 + c * 83 + frame * 101 + 3);
    return s.bits % 16 == 0 ? (v * 977u) & 0xFFFFu : v & 0xFFu;
}

// Where the pixels of a frame start.
inline size_t CineImageAt(const CineSpec& s, int32_t frame) {
    const size_t image = size_t(s.width) * size_t(s.height) * size_t(s.bits / 8);
    return kCineTable + 8 * size_t(s.frames) + size_t(frame) * (s.annotation + image) + s.annotation;
}

// A sample as the reader delivers it: 8-bit samples as stored, 16-bit ones scaled to the white level.
inline uint8_t CineTo8(const CineSpec& s, uint32_t v) {
    const uint32_t white = s.white >= 256 && s.white <= 65536 ? s.white : 65536;
    return s.bits % 16 ? uint8_t(v) : uint8_t(std::min<uint32_t>(255, v * 256 / white));
}

// The picture of a frame as the reader delivers it, rows from the top.
inline std::vector<uint8_t> CineExpected(const CineSpec& s, int32_t frame) {
    const int32_t channels = s.bits > 16 ? 3 : 1;
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            for (int32_t c = 0; c < channels; ++c) out.push_back(CineTo8(s, CineSample(s, frame, x, y, c)));
    return out;
}

inline std::vector<uint8_t> MakeCine(const CineSpec& s) {
    std::vector<uint8_t> f;
    auto put = [&f](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    const int32_t channels = s.bits > 16 ? 3 : 1, sampleBytes = s.bits % 16 == 0 ? 2 : 1;
    const uint32_t image = uint32_t(s.width * s.height * channels * sampleBytes);
    f.insert(f.end(), {'C', 'I'});
    put(44, 2), put(0, 2), put(1, 2), put(0, 4), put(uint32_t(s.frames), 4), put(0, 4),
        put(uint32_t(s.frames), 4);
    put(44, 4), put(84, 4), put(kCineTable, 4), put(0, 8);
    put(40, 4), put(uint32_t(s.width), 4), put(uint32_t(s.topDown ? -s.height : s.height), 4), put(1, 2);
    put(uint32_t(s.bits), 2), put(0, 4), put(image, 4), put(0, 4), put(0, 4), put(0, 4), put(s.white, 4);
    std::vector<uint8_t> setup(kCineSetupSize);
    setup[0] = uint8_t(s.fps), setup[1] = uint8_t(s.fps >> 8);
    std::memcpy(&setup[140], "ST", 2);
    setup[142] = uint8_t(kCineSetupSize), setup[143] = uint8_t(kCineSetupSize >> 8);
    for (int i = 0; i < 4; ++i) setup[768 + i] = uint8_t(uint32_t(s.fps) >> (8 * i));
    f.insert(f.end(), setup.begin(), setup.end());
    for (int32_t n = 0; n < s.frames; ++n) put(CineImageAt(s, n) - s.annotation, 8);
    for (int32_t n = 0; n < s.frames; ++n) {
        put(s.annotation, 4);
        f.resize(f.size() + std::max<uint32_t>(s.annotation, 8) - 8, 0xA5);
        put(image, 4);
        for (int32_t r = 0; r < s.height; ++r) {
            const int32_t y = s.topDown ? r : s.height - 1 - r;
            for (int32_t x = 0; x < s.width; ++x)
                for (int32_t c = 0; c < channels; ++c) put(CineSample(s, n, x, y, c), sampleBytes);
        }
    }
    return f;
}

}  // namespace rok::test
