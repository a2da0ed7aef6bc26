// The library's TIFF unit on any bytes: its probe, the load with alpha of a small picture and the tag
// reader (the generic probe of every format is the file_info target's).
#include "tests/fuzz/still_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".tif", data, size);
    fuzz::StillPictureAt(rok::kFmtTIFF, path, fuzz::kSmallPixels);
    // One tag a run, each file opening costing as much as the load: the input's size picks it.
    static const int32_t kTags[] = {256, 259, 282, 34071};
    uint8_t tag[64];
    RokTiffGetTag(path.c_str(), kTags[size % 4], tag, sizeof tag);
    RokClearErrors();
    return 0;
}
