// The library's PNG unit on any bytes: its probe, then the load with alpha of a small picture (the
// generic probe of every format is the file_info target's).
#include "tests/fuzz/still_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::StillPicture(rok::kFmtPNG, ".png", data, size, fuzz::kSmallPixels);
}
