// The library's way to a picture from a fuzz input: the probe, then the first picture when it is small
// enough to be worth decoding.
#pragma once

#include <string>

#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline void ProbeAndLoad(const std::string& path) {
    RokFileInfo info{};
    RokGetFileInfo(path.c_str(), 0, &info, nullptr, 0);
    if (int64_t(info.width) * info.height <= kMaxPixels) {
        Qimg* img = RokImgCreate();
        RokSimpleReadFirstImage(path.c_str(), img);
        RokImgFree(img);
    }
}

}  // namespace fuzz
