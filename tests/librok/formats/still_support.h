// What the still-picture format tests share: a scratch folder, monitored calls, byte files, generated
// pictures and their pixels as red, green, blue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/format_test_support.h"

namespace still {

namespace fs = std::filesystem;

using rok::test::runMonitored;
using rok::test::TempDir;

using Bytes = std::vector<uint8_t>;

inline void WriteBytes(const std::string& name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// A picture whose every pixel differs from its neighbours, with runs of equal pixels in some rows, at
// any depth; 8-bit pictures get a palette of distinct colours.
inline void Pattern(Qimg* img, int32_t w, int32_t h, int32_t bpp) {
    ImgAlloc(img, w, h, bpp, __LINE__, "test.pattern");
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = img->pixPtr + int64_t(y) * w * img->bytesPerPixel;
        for (int32_t i = 0; i < w * img->bytesPerPixel; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Every third row is runs of equal pixels.
            row[i] = y % 3 == 0 ? uint8_t((i / img->bytesPerPixel / 7) * 37 + i % img->bytesPerPixel)
                                : uint8_t(seed >> 16);
        }
        if (bpp == 15)
            for (int32_t x = 0; x < w; ++x) row[2 * x + 1] &= 0x7F;
    }
    if (bpp == 8)
        for (int i = 0; i < 768; ++i) img->palette[i] = uint8_t(i * 7 + i / 3);
}

// Red, green, blue of every pixel, 15 and 16-bit components kept at their stored precision.
inline Bytes Rgb(const Qimg& img) {
    Bytes out;
    out.reserve(size_t(img.resX) * size_t(img.resY) * 3);
    for (int64_t i = 0; i < int64_t(img.resX) * img.resY; ++i) {
        const uint8_t* p = img.pixPtr + i * img.bytesPerPixel;
        if (img.bpp == 8) {
            const uint8_t* c = img.palette + 3 * p[0];
            out.insert(out.end(), {c[2], c[1], c[0]});
        } else if (img.bpp == 15 || img.bpp == 16) {
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            if (img.bpp == 15)
                out.insert(out.end(), {uint8_t((v >> 10) & 31), uint8_t((v >> 5) & 31), uint8_t(v & 31)});
            else
                out.insert(out.end(), {uint8_t((v >> 11) & 31), uint8_t((v >> 5) & 63), uint8_t(v & 31)});
        } else {
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
    }
    return out;
}

// 8-bit components reduced to the precision of a 15 or 16-bit picture.
inline Bytes Reduce(Bytes rgb, int32_t bpp) {
    if (bpp != 15 && bpp != 16) return rgb;
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(rgb[i] >> (bpp == 16 && i % 3 == 1 ? 2 : 3));
    return rgb;
}

// The output of a command; empty when it fails.
inline Bytes Run(const std::string& cmd) {
    return rok::test::commandOutput(cmd, true);
}

// Runs Python with Pillow (Debian's interpreter: one found first on the path may lack it) on a script
// of one line that gets `args` in sys.argv; its output, empty when it fails.
inline Bytes Pillow(const std::string& script, const std::string& args) {
    return Run("/usr/bin/python3 -c 'import sys; from PIL import Image; " + script + "' " + args +
               " 2>/dev/null");
}

// The pixels Pillow reads from a file, in the mode given ("RGB", "RGBA", "L"); empty when it fails.
inline Bytes PillowPixels(const std::string& file, const std::string& mode = "RGB") {
    return Pillow("sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(sys.argv[2]).tobytes())",
                  "'" + file + "' " + mode);
}

}  // namespace still
