// The picture import's loading on any bytes: the direct JPEG decode, Qt's readers and the TIFF reader.
#include "app/picture/picture.h"
#include "app/picture/read_tiff.h"
#include "platform/dib.h"
#include "tests/fuzz/fuzz_support.h"

#include <QImageReader>

namespace {

bool smallTiff(const std::string& path) {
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
    QImageReader::setAllocationLimit(16);  // megabytes
    // No extension: Qt picks its reader by content, as for a source named oddly.
    const std::string path = fuzz::NewInput("", data, size);
    if (!smallTiff(path)) return 0;
    std::string error;
    if (DibSection* dib = pic::LoadPicture(path, &error)) DibDelete(dib);
    return 0;
}
