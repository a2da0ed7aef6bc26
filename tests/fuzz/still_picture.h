// One of the library's own still-picture readers on any bytes: its probe, then the load with alpha when
// the probe accepts a picture small enough.
#pragma once

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// The reader of `format` on the file at `path`; pictures above maxPixels are only probed.
inline void StillPictureAt(int32_t format, const std::string& path, int64_t maxPixels = kMaxPixels) {
    rok::FFInfoRec rec;
    Monitored([&] { rok::FFInfo(path.c_str(), format, &rec, nullptr); }, true);
    if (!MonGetError().isSet() && int64_t(rec.width) * rec.height <= maxPixels) {
        Qimg img{}, alpha{};
        Monitored([&] { rok::ImgLoad(path.c_str(), &img, format, &alpha); }, true);
        ImgFree(&img);
        ImgFree(&alpha);
    }
    MonClearError();
    MonClearWarning();
    if (FOpenCount() != 0) __builtin_trap();  // every path closes its file
}

inline int StillPicture(int32_t format, const std::string& extension, const uint8_t* data, size_t size,
                        int64_t maxPixels = kMaxPixels) {
    StillPictureAt(format, NewInput(extension, data, size), maxPixels);
    return 0;
}

}  // namespace fuzz
