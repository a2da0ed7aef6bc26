// The library's TIFF unit on any bytes: its probe, the load with alpha of a small picture and the tag
// reader (the generic probe of every format is the file_info target's).
#include "tests/fuzz/still_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".tif", data, size);
    fuzz::StillPictureAt(rok::kFmtTIFF, path, fuzz::kSmallPixels);
    uint8_t tag[64];
    for (int32_t id : {256, 259, 282, 34071}) RokTiffGetTag(path.c_str(), id, tag, sizeof tag);
    RokClearErrors();
    return 0;
}
