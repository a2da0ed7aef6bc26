// The CINE reader on any bytes: the read handle's information, then a few frames in and out of order.
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".cin", data, size);
    if (QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0)) {
        RokFileInfo info{};
        RokReadInfo(r, &info);
        if (info.hasVideo && int64_t(info.width) * info.height <= fuzz::kMaxPixels) {
            Qimg* img = RokImgCreate();
            for (int32_t f : {0, info.frameCount - 1, 1, info.frameCount})
                if (f >= 0) RokReadImage(r, f, img);
            RokImgFree(img);
        }
        RokReadClose(r);
    }
    RokClearErrors();
    return 0;
}
