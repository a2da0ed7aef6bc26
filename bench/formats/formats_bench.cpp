// Times one still-picture read or write of the library, for bench/formats/parts/*.sh.
//   formats_bench read FILE                        reads the file's picture
//   formats_bench write SOURCE FILE CODEC [QUALITY] reads SOURCE (not timed), then writes FILE
// Prints the seconds the timed call took; exits nonzero when a call fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

using namespace rok;

namespace {

template <class F>
bool run(F&& body, double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    Monitored(body, true);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!MonGetError().isSet()) return true;
    std::fprintf(stderr, "formats_bench: %s\n", MonCurrentErrorText().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool read = argc == 3 && std::strcmp(argv[1], "read") == 0;
    const bool write = (argc == 5 || argc == 6) && std::strcmp(argv[1], "write") == 0;
    if (!read && !write) {
        std::fprintf(stderr,
                     "usage: formats_bench read FILE | formats_bench write SOURCE FILE CODEC [QUALITY]\n");
        return 2;
    }
    Qimg img{};
    double s = 0;
    bool ok = run([&] { ImgLoad(argv[2], &img, K_AUTO, nullptr); }, &s);
    if (ok && write) {
        const int32_t codec = std::atoi(argv[4]);
        const double quality = argc == 6 ? std::atof(argv[5]) : 0.0;
        ok = run([&] { ImgSave(argv[3], &img, K_AUTO, quality, codec); }, &s);
    }
    ImgFree(&img);
    if (!ok) return 1;
    std::printf("%.4f\n", s);
    return 0;
}
