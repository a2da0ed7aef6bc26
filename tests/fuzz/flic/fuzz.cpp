// The FLI and FLC reader on any bytes: information, every frame in order, then frames out of order.
#include <algorithm>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool fli = size > 0 && data[0] % 2;  // the name decides the speed unit
    const std::string path = fuzz::NewInput(fli ? ".fli" : ".flc", data, size);
    if (QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0)) {
        RokFileInfo info{};
        RokReadInfo(r, &info);
        if (info.hasVideo && int64_t(info.width) * info.height <= fuzz::kMaxPixels) {
            Qimg* img = RokImgCreate();
            // Big frames are read fewer times: the decoder is what is tested, not memory bandwidth.
            const int64_t pixels = std::max<int64_t>(1, int64_t(info.width) * info.height);
            const int32_t frames =
                int32_t(std::min<int64_t>({info.frameCount, 64, std::max<int64_t>(2, (1 << 22) / pixels)}));
            for (int32_t f = 0; f < frames; ++f)
                if (RokReadImage(r, f, img) != 0) break;
            for (int32_t f : {0, frames / 2, frames - 1})
                if (f >= 0) RokReadImage(r, f, img);
            RokImgFree(img);
        }
        RokReadClose(r);
    }
    RokClearErrors();
    return 0;
}
