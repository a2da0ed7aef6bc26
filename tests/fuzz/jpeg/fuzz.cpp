// The JPEG paths on any bytes: the library's reader and the album import's own decoder.
#include "app/picture/picture.h"
#include "librok/frame/rok.h"
#include "platform/dib.h"
#include "tests/fuzz/library_picture.h"

#include <QImageReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Megabytes; the import refuses pictures over Qt's limit before decoding them.
    pic::SetDecodeLimitMb(16);
    const std::string path = fuzz::NewInput(".jpg", data, size);
    fuzz::ProbeAndLoad(path);
    if (DibSection* dib = pic::LoadPicture(path)) DibDelete(dib);
    RokClearErrors();
    return 0;
}
