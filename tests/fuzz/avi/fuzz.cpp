// The AVI probe, read handle and information chunks on any bytes: information, frames back and forth,
// some sound, and a tag look-up.
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".avi", data, size);
    fuzz::ReadMovie(path, {0, 1, -1, 0});
    char value[300];
    RokAviGetCustomInfo(path.c_str(), "IART", value, sizeof value - 1);
    RokClearErrors();
    return 0;
}
