// The HAV reader on any bytes, both generations: information, frames out of order and in sequence, sound
// from the start and from the middle.
#include <algorithm>

#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".hav", data, size);
    if (QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0)) {
        RokFileInfo info{};
        RokReadInfo(r, &info);
        if (info.hasVideo && int64_t(info.width) * info.height <= fuzz::kMaxPixels) {
            // Frames far into a movie may need every frame before them decoded: they are read only when all
            // the frames together stay small.
            const bool far = int64_t(info.frameCount) * info.width * info.height <= fuzz::kMaxPixels;
            Qimg* img = RokImgCreate();
            for (int32_t f : {far ? info.frameCount - 1 : -1, 0, 1, 2, far ? info.frameCount / 2 : -1})
                if (f >= 0) RokReadImage(r, f, img);
            RokImgFree(img);
        }
        if (info.hasSound && info.sampleCount > 0) {
            RokSound* snd = RokSndCreate();
            const int32_t n = std::min(info.sampleCount, 20000);
            RokReadSound(r, 0, n, snd);
            RokReadSound(r, info.sampleCount / 2, n, snd);
            RokSndFree(snd);
        }
        RokReadClose(r);
    }
    RokClearErrors();
    return 0;
}
