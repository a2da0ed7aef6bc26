// Hand-made GIF files for the GIF tests: every block laid out by the test, with a plain LZW coder (a
// clear code often enough that the codes never widen), so that any field can be set or broken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace gif {

using Bytes = std::vector<uint8_t>;

struct Image {
    int32_t left = 0, top = 0, width = 0, height = 0;
    Bytes pixels;        // rows from the top
    int32_t delay = -1;  // no graphic control block when negative
    int32_t disposal = 0;
    int32_t transparent = -1;
    bool transparentFlag = true;  // the index is written; the flag says whether it counts
    bool interlaced = false;
    Bytes local;  // red, green, blue triples of a local colour table (a power of two of them)
    Bytes data;   // replaces the coded pixels (code size byte and sub-blocks) when not empty
};

struct File {
    int32_t width = 0, height = 0;
    Bytes global;  // red, green, blue triples; empty: no global table
    int32_t background = 0;
    std::vector<Image> images;
};

inline int32_t TableBits(size_t entries) {
    int32_t k = 0;
    while ((size_t(2) << k) < entries) ++k;
    return k;
}

// The code size byte, then the packed codes in sub-blocks of up to 255 bytes, then the empty sub-block.
inline Bytes SubBlocks(const Bytes& packed, int32_t minSize) {
    Bytes out{uint8_t(minSize)};
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

// Codes of `width` bits packed from the least significant bit, in sub-blocks after the code size byte.
inline Bytes Pack(const std::vector<uint32_t>& codes, int32_t width, int32_t minSize) {
    Bytes packed;
    uint64_t acc = 0;
    int32_t bits = 0;
    for (uint32_t c : codes) {
        acc |= uint64_t(c) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) packed.push_back(uint8_t(acc));
    return SubBlocks(packed, minSize);
}

// The coded `pixels` at 8 bits a code root.
inline Bytes Code(const Bytes& pixels, int32_t minSize = 8) {
    const uint32_t clear = 1u << minSize, width = uint32_t(minSize) + 1;
    std::vector<uint32_t> codes{clear};
    size_t sinceClear = 0;
    for (uint8_t p : pixels) {
        if (sinceClear == (1u << width) - clear - 4) {
            codes.push_back(clear);
            sinceClear = 0;
        }
        codes.push_back(p);
        ++sinceClear;
    }
    codes.push_back(clear + 1);
    return Pack(codes, int32_t(width), minSize);
}

// The pixels coded as an encoder codes them: the table grows, the codes widen up to 12 bits, and a clear
// code starts the table again when it is full.
inline Bytes Lzw(const Bytes& pixels, int32_t minSize) {
    const uint32_t clear = 1u << minSize;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    int32_t width = minSize + 1;
    Bytes packed;
    uint64_t acc = 0;
    int32_t bits = 0;
    auto put = [&](uint32_t code) {
        acc |= uint64_t(code) << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8) packed.push_back(uint8_t(acc));
    };
    put(clear);
    uint32_t prefix = pixels.at(0);
    for (size_t i = 1; i < pixels.size(); ++i) {
        const auto found = table.find({prefix, pixels[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            table[{prefix, pixels[i]}] = next++;
            // The decoder adds this entry one code later, and widens as its table reaches the width.
            if (next > (1u << width) && width < 12) ++width;
        } else {
            put(clear);
            table.clear();
            next = clear + 2;
            width = minSize + 1;
        }
        prefix = pixels[i];
    }
    put(prefix);
    if (next == (1u << width) && width < 12) ++width;
    put(clear + 1);
    if (bits > 0) packed.push_back(uint8_t(acc));
    return SubBlocks(packed, minSize);
}

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Stored order of an interlaced picture's rows.
inline Bytes Interlace(const Bytes& pixels, int32_t width, int32_t height) {
    Bytes out;
    static const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t y = start[pass]; y < height; y += step[pass])
            out.insert(out.end(), pixels.begin() + long(y) * width, pixels.begin() + long(y + 1) * width);
    return out;
}

inline Bytes Make(const File& f) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, uint32_t(f.width));
    Put16(b, uint32_t(f.height));
    b.push_back(f.global.empty() ? 0 : uint8_t(0x80 | 0x70 | TableBits(f.global.size() / 3)));
    b.push_back(uint8_t(f.background));
    b.push_back(0);
    if (!f.global.empty()) {
        b.insert(b.end(), f.global.begin(), f.global.end());
        b.resize(b.size() + (size_t(6) << TableBits(f.global.size() / 3)) - f.global.size());
    }
    for (const Image& im : f.images) {
        if (im.delay >= 0) {
            b.insert(b.end(), {0x21, 0xF9, 4});
            b.push_back(uint8_t(im.disposal << 2 | (im.transparent >= 0 && im.transparentFlag ? 1 : 0)));
            Put16(b, uint32_t(im.delay));
            b.push_back(uint8_t(im.transparent >= 0 ? im.transparent : 0));
            b.push_back(0);
        }
        b.push_back(0x2C);
        Put16(b, uint32_t(im.left));
        Put16(b, uint32_t(im.top));
        Put16(b, uint32_t(im.width));
        Put16(b, uint32_t(im.height));
        uint8_t packed = im.interlaced ? 0x40 : 0;
        if (!im.local.empty()) packed |= uint8_t(0x80 | TableBits(im.local.size() / 3));
        b.push_back(packed);
        if (!im.local.empty()) {
            b.insert(b.end(), im.local.begin(), im.local.end());
            b.resize(b.size() + (size_t(6) << TableBits(im.local.size() / 3)) - im.local.size());
        }
        const Bytes data = !im.data.empty()
                               ? im.data
                               : Code(im.interlaced ? Interlace(im.pixels, im.width, im.height) : im.pixels);
        b.insert(b.end(), data.begin(), data.end());
    }
    b.push_back(0x3B);
    return b;
}

// A 256-entry table whose colours all differ.
inline Bytes Palette(uint8_t seed = 0) {
    Bytes p;
    for (int32_t i = 0; i < 256; ++i)
        p.insert(p.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7 + seed)});
    return p;
}

// Pixels of a picture numbered by `k`, all different from 0.
inline Bytes Pixels(int32_t w, int32_t h, int32_t k) {
    Bytes p(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(1 + (i * 13 + size_t(k) * 71) % 250);
    return p;
}

}  // namespace gif
