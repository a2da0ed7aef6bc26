// AVI timings for parts/avi.sh: "decode FILE" reads every frame through RokReadImage; "encode OUT RAW W H
// FRAMES KBPS" writes FRAMES frames (the pictures of the raw BGR file, over and over) as MPEG-4 ("XVID").
// Each prints the seconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "librok/frame/rok.h"

namespace {

// Measures how long librok takes to read an AVI to its end or to write one from raw pictures. main
// picks the mode by its name and the exact argument count; decode and encode then each run one
// session, print the elapsed seconds on stdout and return the exit code. Failures go to stderr
// with code 1, so stdout carries nothing but a valid time.
double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int decode(const char* file) {
    const auto t0 = std::chrono::steady_clock::now();
    QrokInput* in = RokReadOpen(file, 0, nullptr, 0);
    if (!in) return std::fprintf(stderr, "cannot open %s: %s\n", file, RokGetErrorStr()), 1;
    RokFileInfo info = {};
    RokReadInfo(in, &info);
    Qimg* img = RokImgCreate();
    for (int n = 0; n < info.frameCount; ++n)
        if (RokReadImage(in, n, img) != 0)
            return std::fprintf(stderr, "frame %d: %s\n", n, RokGetErrorStr()), 1;
    RokImgFree(img);
    RokReadClose(in);
    std::printf("%.3f\n", seconds(t0));
    return 0;
}

int encode(const char* out, const char* raw, int w, int h, int frames, int kbps) {
    std::vector<uint8_t> pictures;
    if (FILE* f = std::fopen(raw, "rb")) {
        std::vector<uint8_t> buf(1 << 20);
        // A piece may come back short, so just the n bytes read are appended, not the whole
        // buffer.
        for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;)
            pictures.insert(pictures.end(), buf.begin(), buf.begin() + long(n));
        std::fclose(f);
    }
    const size_t frameBytes = size_t(w) * h * 3;
    // Whole pictures only: the division drops a partial one at the end. The zero test below also
    // keeps the modulo in the frame loop from dividing by zero.
    const size_t count = pictures.size() / frameBytes;
    if (count == 0) return std::fprintf(stderr, "no pictures in %s\n", raw), 1;
    // Started after the raw file is in memory, so loading it is not timed.
    const auto t0 = std::chrono::steady_clock::now();
    QrokOutput* o = RokCreate();
    RokVideoSetFileName(o, out);
    // The first letter sits in the lowest byte, giving 0x44495658.
    RokVideoSetCodec(o, 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24);
    RokVideoSetBitRate(o, kbps, 0, kbps * 2);
    RokVideoSetFrameRate(o, 25.0);
    Qimg* img = RokImgCreate();
    for (int n = 0; n < frames; ++n) {
        // With 3 pictures, frame 4 takes picture 1.
        RokImgSetPixels(img, w, h, 24, pictures.data() + (size_t(n) % count) * frameBytes, nullptr);
        if (RokWriteImage(o, img) != 0) return std::fprintf(stderr, "frame %d: %s\n", n, RokGetErrorStr()), 1;
    }
    // Closing comes before the time is taken, so finishing the file counts as encoding.
    RokWriteClose(o);
    RokImgFree(img);
    RokFree(o);
    std::printf("%.3f\n", seconds(t0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "decode" && argc == 3) return decode(argv[2]);
    if (mode == "encode" && argc == 8)
        return encode(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                      std::atoi(argv[7]));
    std::fprintf(stderr, "usage: avi_bench decode FILE | encode OUT RAW W H FRAMES KBPS\n");
    return 2;
}
