// The XPM reader on any bytes: probe, then load when the picture is small enough.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProbeAndLoad(".xpm", data, size);
    return 0;
}
