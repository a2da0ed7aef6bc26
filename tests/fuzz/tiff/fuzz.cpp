// The program's own TIFF reader on any bytes.
#include "app/picture/read_tiff.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Whether every directory declares a picture small enough to decode here.
bool smallPictures(const std::string& path) {
    tiff::TFileTiff file;
    file.SetFileName(path);
    for (const tiff::TGraphicTiff& dir : file.Directories) {
        uint32_t w = 0, h = 0;
        const tiff::TiffEntry* we = dir.FindEntry(256);
        const tiff::TiffEntry* he = dir.FindEntry(257);
        if (we && he && file.Value(*we, 0, w) && file.Value(*he, 0, h) && int64_t(w) * h > fuzz::kMaxPixels)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".tif", data, size);
    if (!smallPictures(path)) return 0;
    tiff::TiffBitmap bmp;
    std::vector<std::string> messages;
    if (tiff::LoadTiff(path, bmp, messages) && bmp.pixels.size() < size_t(bmp.stride) * bmp.height)
        std::abort();
    return 0;
}
