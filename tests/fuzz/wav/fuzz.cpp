// The WAV reader on any bytes: information, then sound from the start, the middle and the end.
#include <algorithm>

#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".wav", data, size);
    if (QrokInput* r = RokReadOpen(path.c_str(), 0, nullptr, 0)) {
        RokFileInfo info{};
        RokReadInfo(r, &info);
        if (info.hasSound && info.sampleCount > 0) {
            RokSound* snd = RokSndCreate();
            const int32_t n = std::min(info.sampleCount, 4000);
            RokReadSound(r, 0, n, snd);
            RokReadSound(r, n, n, snd);
            RokReadSound(r, info.sampleCount / 2 + 1, n, snd);
            RokReadSound(r, std::max(0, info.sampleCount - n / 2), n, snd);
            RokSndFree(snd);
        }
        RokReadClose(r);
    }
    RokClearErrors();
    return 0;
}
