// Test pictures for the transitions: owned 24-bit buffers with guarded row padding, patterns and checksums.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/transitions/effects.h"

namespace transitions_test {

constexpr uint8_t Sentinel = 0xA5;

// A 24-bit picture whose rows carry `pad` bytes of sentinel after the pixels. With bottomUp the
// view walks the buffer backwards, as it does over a DIB section.
struct Picture {
    int width = 0, height = 0, pad = 0;
    bool bottomUp = false;
    std::vector<uint8_t> buffer;

    Picture(int w, int h, int padding = 0, bool upsideDown = false)
        : width(w),
          height(h),
          pad(padding),
          bottomUp(upsideDown),
          buffer(size_t(w * 3 + padding) * h, Sentinel) {
        fill(0, 0, 0);
    }
    ptrdiff_t rowBytes() const { return ptrdiff_t(width) * 3 + pad; }
    uint8_t* row(int y) {
        return buffer.data() + (bottomUp ? size_t(height - 1 - y) : size_t(y)) * rowBytes();
    }
    const uint8_t* row(int y) const { return const_cast<Picture*>(this)->row(y); }
    uint8_t* px(int x, int y) { return row(y) + size_t(x) * 3; }
    const uint8_t* px(int x, int y) const { return row(y) + size_t(x) * 3; }
    Bitmap24 view() { return Bitmap24{width, height, bottomUp ? -rowBytes() : rowBytes(), row(0)}; }
    TRect rect() const { return TRect{0, 0, width, height}; }

    void fill(uint8_t b, uint8_t g, uint8_t r) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = px(x, y);
                p[0] = b, p[1] = g, p[2] = r;
            }
    }
    // Every pixel tells where it came from: blue and green hold x, red holds y and a tag bit.
    void coordinates(uint8_t tag) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = px(x, y);
                p[0] = uint8_t(x), p[1] = uint8_t((x >> 8) | (y >> 8) << 4 | tag << 7), p[2] = uint8_t(y);
            }
    }
    bool samePixel(int x, int y, const Picture& o, int ox, int oy) const {
        return std::memcmp(px(x, y), o.px(ox, oy), 3) == 0;
    }
    bool samePixels(const Picture& o) const {
        for (int y = 0; y < height; ++y)
            if (std::memcmp(row(y), o.row(y), size_t(width) * 3) != 0) return false;
        return true;
    }
    bool paddingIntact() const {
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < pad; ++i)
                if (row(y)[width * 3 + i] != Sentinel) return false;
        return true;
    }
    // CRC-32 of the pixels, continuing from `running` (the CRC of what came before).
    uint32_t crc(uint32_t running = 0) const {
        static const auto table = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t n = 0; n < 256; ++n) {
                uint32_t c = n;
                for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
                t[n] = c;
            }
            return t;
        }();
        uint32_t c = ~running;
        for (int y = 0; y < height; ++y) {
            const uint8_t* p = row(y);
            for (int i = 0; i < width * 3; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
        }
        return ~c;
    }
};

// Runs effect `number` over the production's progress values first, first + 2, ..., last.
inline void runSteps(int number, Picture& dst, Picture& src, int first = 2, int last = 100, int by = 2) {
    const TEffect* e = FindEffect(number);
    if (!e) return;
    Bitmap24 d = dst.view(), s = src.view();
    for (int p = first; p <= last; p += by) e->Proc(d, s, dst.rect(), 5, p);
}

}  // namespace transitions_test
