// Times the library's still-picture reading and writing of one file, best of several runs.
//   formats_bench write FILE CODEC QUALITY RUNS   writes a generated 3000 x 2000 24-bit picture
//   formats_bench read FILE RUNS                  reads the file's first picture
//   formats_bench raw FILE                        writes the generated picture as raw RGB bytes
// Prints the best time in seconds; exits nonzero when a call fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "librok/frame/rok.h"

namespace {

constexpr int32_t kWidth = 3000, kHeight = 2000;

// A photo-like picture: smooth gradients with some noise, so that no coder gets it for free.
Qimg* testPicture() {
    std::vector<uint8_t> pix(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int32_t noise = int32_t(seed >> 28);
            uint8_t* p = &pix[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t((x * 255 / kWidth + noise) & 255);
            p[1] = uint8_t((y * 255 / kHeight + noise) & 255);
            p[2] = uint8_t(((x + y) * 128 / (kWidth + kHeight) + noise * 2) & 255);
        }
    Qimg* img = RokImgCreate();
    RokImgSetPixels(img, kWidth, kHeight, 24, pix.data(), nullptr);
    return img;
}

template <class F>
double best(int runs, F&& once) {
    double b = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!once()) return -1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < b) b = s;
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    double t = -1;
    if (argc == 6 && std::strcmp(argv[1], "write") == 0) {
        Qimg* img = testPicture();
        const int32_t codec = std::atoi(argv[3]);
        const double quality = std::atof(argv[4]);
        t = best(std::atoi(argv[5]), [&] { return RokSimpleWriteImage(img, argv[2], codec, quality) == 0; });
        RokImgFree(img);
    } else if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
        Qimg* img = RokImgCreate();
        t = best(std::atoi(argv[3]), [&] { return RokSimpleReadFirstImage(argv[2], img) == 0; });
        RokImgFree(img);
    } else if (argc == 3 && std::strcmp(argv[1], "raw") == 0) {
        Qimg* img = testPicture();
        std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
        RokImgGetPixels(img, bgr.data(), nullptr);
        RokImgFree(img);
        for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
        FILE* f = std::fopen(argv[2], "wb");
        const bool ok = f && std::fwrite(bgr.data(), 1, bgr.size(), f) == bgr.size();
        if (f) std::fclose(f);
        return ok ? 0 : 1;
    } else {
        std::fprintf(stderr,
                     "usage: formats_bench write FILE CODEC QUALITY RUNS | read FILE RUNS | raw FILE\n");
        return 2;
    }
    if (t < 0) {
        std::fprintf(stderr, "formats_bench: %s\n", RokGetErrorStr());
        return 1;
    }
    std::printf("%.3f\n", t);
    return 0;
}
