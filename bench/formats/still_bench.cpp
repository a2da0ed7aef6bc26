// Reads or writes one still picture with the library and prints the seconds it took, the best of a few
// runs. Usage: still_bench read FILE | still_bench write SOURCE.ppm FILE OPTION
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

using namespace rok;

namespace {

template <class F>
double bestSeconds(F&& body) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Monitored(body, true);
        if (MonGetError().isSet()) {
            std::fprintf(stderr, "failed: %s\n", MonCurrentErrorText().c_str());
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        Qimg img{};
        std::printf("%.3f\n", bestSeconds([&] { ImgLoad(argv[2], &img, K_AUTO, nullptr); }));
        ImgFree(&img);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
        Qimg img{};
        Monitored([&] { ImgLoad(argv[2], &img, K_AUTO, nullptr); }, true);
        if (!ImgHasPixels(&img)) return 1;
        const int32_t option = std::atoi(argv[4]);
        std::printf("%.3f\n", bestSeconds([&] { ImgSave(argv[3], &img, K_AUTO, 0, option); }));
        ImgFree(&img);
        return 0;
    }
    std::fprintf(stderr, "usage: still_bench read FILE | still_bench write SOURCE.ppm FILE OPTION\n");
    return 2;
}
