// The HEIF reader of the picture import on any bytes.
#include "app/picture/read_heif.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 16 MB at 4 bytes a pixel: the reader refuses pictures over fuzz::kMaxPixels before decoding.
    pic::SetDecodeLimitMb(16);
    const std::string path = fuzz::NewInput(".heic", data, size);
    QImage img;
    std::string error;
    pic::ReadHeif(path, img, error, [](int, int, int& w, int& h) { w = h = 64; });
    return 0;
}
