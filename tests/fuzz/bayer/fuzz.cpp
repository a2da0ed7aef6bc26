// The Bayer reader and exports on any bytes: the first byte picks a size from the file-size table, so
// that the trailer lies inside the input; the rest goes through the raw export at a size it names. The
// sizes are the smallest of each kind (the generic probe of every format is the file_info target's).
#include "tests/fuzz/still_picture.h"

#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const size_t kSizes[] = {74752, 197632, 307200};
    // Decoding a file's picture (73,728 pixels or more) would hold the target to a few runs a second, and
    // the raw loads below reach every pixel order: only a first byte from 0xF0 up decodes, and it asks
    // for the smallest file; every other input stops after the probe.
    const bool decode = data[0] >= 0xF0;
    std::vector<uint8_t> file(decode ? kSizes[0] : kSizes[data[0] % std::size(kSizes)], 0);
    const size_t n = std::min(size - 3, file.size());
    // The input fills the end of the file, where the trailer lies.
    std::copy(data + 3, data + 3 + n, file.end() - std::ptrdiff_t(n));
    const std::string path = fuzz::NewInput(".bay", file.data(), file.size());
    fuzz::StillPictureAt(rok::kFmtBAY, path, decode ? fuzz::kMaxPixels : 0);
    char trailer[16];
    RokBayerGetHdr(path.c_str(), trailer, int32_t(sizeof trailer));
    Qimg* img = RokImgCreate();
    const int32_t w = 1 + data[1] % 64, h = 1 + data[2] % 64;
    if (size_t(w) * size_t(h) <= size - 3) RokBayerToImg(img, data + 3, w, h, data[1] % 6, data[2] & 1);
    RokBayerLoad(img, path.c_str(), w, h, data[2] % 6, data[1] & 1);
    RokImgFree(img);
    RokClearErrors();
    return 0;
}
