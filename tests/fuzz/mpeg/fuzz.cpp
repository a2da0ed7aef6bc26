// The MPEG probe and read handle on any bytes: information, the first frames and some sound.
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".mpg", data, size);
    if (QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0)) {
        RokFileInfo info{};
        RokReadInfo(r, &info);
        if (info.hasVideo && int64_t(info.width) * info.height <= fuzz::kMaxPixels) {
            Qimg* img = RokImgCreate();
            for (int32_t f : {0, 1, info.frameCount - 1})
                if (f >= 0) RokReadImage(r, f, img);
            RokImgFree(img);
        }
        if (info.hasSound && info.sampleCount > 0) {
            RokSound* snd = RokSndCreate();
            const int32_t n = std::min(info.sampleCount, 20000);
            RokReadSound(r, 0, n, snd);
            RokReadSound(r, std::max(0, info.sampleCount - n), n, snd);
            RokSndFree(snd);
        }
        RokReadClose(r);
    }
    RokClearErrors();
    return 0;
}
