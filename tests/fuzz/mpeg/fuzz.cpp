// The MPEG probe and read handle on any bytes: information, the first frames and some sound.
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ReadMovie(fuzz::NewInput(".mpg", data, size), {0, 1, -1});
    RokClearErrors();
    return 0;
}
