// Whether every directory of a TIFF declares a picture small enough to decode in a fuzz run.
#pragma once

#include <string>

#include "app/picture/read_tiff.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline bool SmallTiff(const std::string& path) {
    tiff::TFileTiff file;
    file.SetFileName(path);
    for (const tiff::TGraphicTiff& dir : file.Directories) {
        uint32_t w = 0, h = 0;
        const tiff::TiffEntry* we = dir.FindEntry(256);
        const tiff::TiffEntry* he = dir.FindEntry(257);
        if (we && he && file.Value(*we, 0, w) && file.Value(*he, 0, h) && int64_t(w) * h > kMaxPixels)
            return false;
    }
    return true;
}

}  // namespace fuzz
