// The JPEG paths on any bytes: the library's reader and the album import's own decoder.
#include "app/picture/picture.h"
#include "librok/frame/rok.h"
#include "platform/dib.h"
#include "tests/fuzz/fuzz_support.h"

#include <QImageReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Megabytes; the import refuses pictures over Qt's limit before decoding them.
    pic::SetDecodeLimitMb(16);
    const std::string path = fuzz::NewInput(".jpg", data, size);
    RokFileInfo info{};
    RokGetFileInfo(path.c_str(), 0, &info, nullptr, 0);
    if (int64_t(info.width) * info.height <= fuzz::kMaxPixels) {
        Qimg* img = RokImgCreate();
        RokSimpleReadFirstImage(path.c_str(), img);
        RokImgFree(img);
    }
    if (DibSection* dib = pic::LoadPicture(path)) DibDelete(dib);
    RokClearErrors();
    return 0;
}
