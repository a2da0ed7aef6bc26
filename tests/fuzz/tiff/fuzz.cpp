// The program's own TIFF reader on any bytes.
#include "app/picture/read_tiff.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/small_tiff.h"

// Turns the bytes into a .tif input, skips it when a directory declares too many pixels, then
// aborts if a successful load holds under stride times height bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".tif", data, size);
    if (!fuzz::SmallTiff(path)) return 0;
    tiff::TiffBitmap bmp;
    std::vector<std::string> messages;
    if (tiff::LoadTiff(path, bmp, messages) && bmp.pixels.size() < size_t(bmp.stride) * bmp.height)
        std::abort();
    return 0;
}
