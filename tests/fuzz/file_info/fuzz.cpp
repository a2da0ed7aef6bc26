// RokGetFileInfo on any bytes under any of the names the formats know. Input: one byte choosing the
// extension, then the file's content.
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {"",     ".jpg", ".mpg", ".mp2", ".mp3",  ".m2v", ".vob", ".tif",
                                              ".bmp", ".png", ".wav", ".avi", ".gif",  ".dat", ".m1v", ".tga",
                                              ".pcx", ".sgi", ".rgb", ".ras", ".pnm",  ".ppm", ".pgm", ".xpm",
                                              ".bay", ".tp2", ".dib", ".rle", ".tiff", ".jpeg"};
    const std::string path =
        fuzz::NewInput(kExtensions[data[0] % std::size(kExtensions)], data + 1, size - 1);
    RokFileInfo info{};
    RokGetFileInfo(path.c_str(), 0, &info, nullptr, 0);
    RokClearErrors();
    return 0;
}
