// Builds HAV files of the older generation byte by byte: header, page table, index pages, frames made of
// palette and image chunks (strip data inside or after the frame data) and a chain of sound chunks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace havtest {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A bit stream written as text: '0' and '1', anything else ignored; the last byte is padded with zeros.
inline Bytes BitsOf(const std::string& text) {
    Bytes out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}
// `count` bits of v, most significant first.
inline std::string B(uint32_t v, int count) {
    std::string s;
    for (int i = count - 1; i >= 0; --i) s += (v >> i) & 1 ? '1' : '0';
    return s + ' ';
}
// The number code for n (2 to 767).
inline std::string N(uint32_t n) {
    if (n >= 256) return "0000000" + B(n - 256, 9);
    int z = 0;
    while ((n >> (z + 2)) != 0) ++z;
    return std::string(size_t(z), '0') + B(n, z + 2);
}

struct Strip {
    Bytes data;
    uint32_t rows;
    bool coded;
};

struct Frame {
    Bytes data;     // frame header and chunks
    Bytes outside;  // strip data that follows the frame data
    uint32_t flags = 0;
};

// Frame data of the given chunks; image chunks keep the first `inside` strips' data inside.
struct FrameBuilder {
    std::vector<Bytes> chunks;
    Bytes outside;
    bool palette = false;
    FrameBuilder& Palette(uint32_t first, const Bytes& rgb) {
        Bytes c;
        for (uint32_t v : {2u, 16u, uint32_t(rgb.size() / 3), first}) Put32(c, v);
        c.insert(c.end(), rgb.begin(), rgb.end());
        chunks.push_back(c);
        palette = true;
        return *this;
    }
    FrameBuilder& Image(const std::vector<Strip>& strips, uint32_t inside) {
        Bytes c;
        for (uint32_t v : {4u, 16u, uint32_t(strips.size()), inside}) Put32(c, v);
        for (const Strip& s : strips)
            for (uint32_t v : {0u, 20u, uint32_t(s.data.size()), s.rows, s.coded ? 1u : 0u}) Put32(c, v);
        for (size_t i = 0; i < strips.size(); ++i) {
            Bytes& to = i < inside ? c : outside;
            to.insert(to.end(), strips[i].data.begin(), strips[i].data.end());
        }
        chunks.push_back(c);
        return *this;
    }
    FrameBuilder& Raw(const Bytes& chunk) {
        chunks.push_back(chunk);
        return *this;
    }
    Frame Build() const {
        Frame f;
        for (uint32_t v : {0u, 16u, uint32_t(chunks.size()), 0u}) Put32(f.data, v);
        for (const Bytes& c : chunks) f.data.insert(f.data.end(), c.begin(), c.end());
        f.outside = outside;
        f.flags = palette ? 1 : 0;
        return f;
    }
};

struct Movie {
    uint32_t width = 4, height = 2, bytesPerPixel = 3, codec = 1, keyInterval = 25;
    double fps = 25;
    uint32_t soundFlags = 0, sampleRate = 0;
    std::vector<Frame> frames;
    std::vector<Bytes> sound;  // chunk samples
    uint32_t blockAlign = 1;

    // Offsets of the laid-out file, for tests that break them.
    static constexpr size_t kHeaderSize = 64, kPageTable = 64, kFirstPage = 64 + 1024;
    static constexpr size_t kFrameCountAt = 28, kSoundStartAt = 52;

    Bytes Build() const {
        const size_t pages = (frames.size() + 255) / 256;
        Bytes f;
        f.insert(f.end(), {'H', 'A', 'V', '1'});
        Put32(f, kHeaderSize);
        for (uint32_t v : {97u, width, height, bytesPerPixel, codec, uint32_t(frames.size()), keyInterval})
            Put32(f, v);
        uint64_t fpsBits;
        std::memcpy(&fpsBits, &fps, 8);
        Put32(f, uint32_t(fpsBits));
        Put32(f, uint32_t(fpsBits >> 32));
        uint32_t samples = 0;
        for (const Bytes& s : sound) samples += uint32_t(s.size() / blockAlign);
        for (uint32_t v : {soundFlags, sampleRate, 0u, 0u, samples}) Put32(f, v);
        f.resize(kFirstPage, 0);
        for (size_t p = 0; p < pages; ++p) Set32(f, kPageTable + 4 * p, uint32_t(kFirstPage + p * 3072));
        f.resize(kFirstPage + pages * 3072, 0);
        for (size_t n = 0; n < frames.size(); ++n) {
            const size_t entry = kFirstPage + (n / 256) * 3072 + (n % 256) * 12;
            Set32(f, entry, uint32_t(f.size()));
            Set32(f, entry + 4, uint32_t(frames[n].data.size()));
            Set32(f, entry + 8, frames[n].flags);
            f.insert(f.end(), frames[n].data.begin(), frames[n].data.end());
            f.insert(f.end(), frames[n].outside.begin(), frames[n].outside.end());
        }
        size_t link = kSoundStartAt;  // where the offset of the next chunk goes
        for (const Bytes& s : sound) {
            Set32(f, link, uint32_t(f.size()));
            link = f.size() + 4;
            for (uint32_t v : {0u, 0u, uint32_t(s.size() / blockAlign), 0u}) Put32(f, v);
            f.insert(f.end(), s.begin(), s.end());
        }
        return f;
    }
};

}  // namespace havtest
