// The CINE reader on any bytes.
#include "tests/fuzz/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::Container(rok::kFmtCINE, ".cin", data, size);
}
