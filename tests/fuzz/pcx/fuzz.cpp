// The PCX reader on any bytes.
#include "tests/fuzz/still_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::StillPicture(rok::kFmtPCX, ".pcx", data, size);
}
