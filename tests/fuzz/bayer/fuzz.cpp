// The Bayer reader and exports on any bytes: the first byte picks a size from the file-size table, so
// that the trailer lies inside the input; the rest goes through the raw export at a size it names.
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const size_t kSizes[] = {74752, 197632, 263168, 307200, 481024};
    std::vector<uint8_t> file(kSizes[data[0] % std::size(kSizes)], 0);
    const size_t n = std::min(size - 3, file.size());
    // The input fills the end of the file, where the trailer lies.
    std::copy(data + 3, data + 3 + n, file.end() - std::ptrdiff_t(n));
    const std::string path = fuzz::NewInput(".bay", file.data(), file.size());
    RokFileInfo info{};
    RokGetFileInfo(path.c_str(), 0, &info, nullptr, 0);
    Qimg* img = RokImgCreate();
    RokSimpleReadImage(path.c_str(), 0, img);
    char trailer[16];
    RokBayerGetHdr(path.c_str(), trailer, int32_t(sizeof trailer));
    const int32_t w = 1 + data[1] % 64, h = 1 + data[2] % 64;
    if (size_t(w) * size_t(h) <= size - 3) RokBayerToImg(img, data + 3, w, h, data[1] % 6, data[2] & 1);
    RokBayerLoad(img, path.c_str(), w, h, data[2] % 6, data[1] & 1);
    RokImgFree(img);
    RokClearErrors();
    return 0;
}
