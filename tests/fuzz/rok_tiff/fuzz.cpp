// The library's TIFF unit on any bytes: the probe, the load of the first picture and the tag reader.
#include "tests/fuzz/library_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".tif", data, size);
    fuzz::ProbeAndLoad(path);
    uint8_t tag[64];
    for (int32_t id : {256, 259, 282, 34071}) RokTiffGetTag(path.c_str(), id, tag, sizeof tag);
    RokClearErrors();
    return 0;
}
