// The library's PNG unit on any bytes: the probe and the load of the first picture.
#include "tests/fuzz/library_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProbeAndLoad(fuzz::NewInput(".png", data, size));
    RokClearErrors();
    return 0;
}
