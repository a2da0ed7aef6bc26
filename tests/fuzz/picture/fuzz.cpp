// The picture import's loading on any bytes: the direct JPEG decode, Qt's readers with a PNG's eXIf
// orientation, the TIFF reader, and the album copy's way with the library's check of BMP files.
#include "app/picture/picture.h"
#include "app/picture/read_tiff.h"
#include "platform/dib.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/small_tiff.h"

#include <QImageReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pic::SetDecodeLimitMb(16);
    // No extension: Qt picks its reader by content, as for a source named oddly.
    const std::string path = fuzz::NewInput("", data, size);
    if (!fuzz::SmallTiff(path)) return 0;
    std::string error;
    if (DibSection* dib = pic::LoadPicture(path, &error)) DibDelete(dib);
    pic::ConvertToJpeg(path, fuzz::ScratchDir() + "/copy.jpg", &error);
    return 0;
}
