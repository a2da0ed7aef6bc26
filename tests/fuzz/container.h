// One of the library's container readers on any bytes: its probe, then the container opened straight
// (no trying of other formats), a few frames in and out of order and some sound from both ends.
#pragma once

#include <algorithm>

#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline int Container(int32_t format, const std::string& extension, const uint8_t* data, size_t size) {
    const std::string path = NewInput(extension, data, size);
    rok::FFInfoRec rec;
    Monitored([&] { rok::FFInfo(path.c_str(), format, &rec, nullptr); }, true);
    if (!MonGetError().isSet() && int64_t(rec.width) * rec.height <= kMaxPixels) {
        rok::MviRec m;
        Monitored([&] { rok::MviOpen(&m, format, path.c_str(), nullptr); }, true);
        if (!MonGetError().isSet()) {
            for (int32_t f : {1, m.frameCount, 2, m.frameCount + 1}) {
                if (!m.hasVideo || f < 1) continue;
                Qimg img{};
                Monitored([&] { rok::MviImgLoad(&m, &img, f, 0); }, true);
                ImgFree(&img);
                MonClearError();
            }
            const int32_t n = int32_t(std::min<int64_t>(m.sampleCount, 5000));
            for (int64_t start : {int64_t(0), m.sampleCount - n, int64_t(1)}) {
                if (!m.hasSound || n < 1 || start < 0) continue;
                RokSound snd{};
                Monitored([&] { rok::MviSndLoad(&m, &snd, start, 0, n); }, true);
                SndFree(&snd);
                MonClearError();
            }
        }
        Monitored([&] { rok::MviClose(&m); }, true);
    }
    MonClearError();
    MonClearWarning();
    if (FOpenCount() != 0) __builtin_trap();  // every path closes its file
    return 0;
}

}  // namespace fuzz
