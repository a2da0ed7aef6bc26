// The file-list parser on any pattern list: splitting, mask matching and listing inside a scratch folder.
// Input: one byte choosing the file type filter, then the pattern list.
#include "librok/engine/file_masks.h"
#include "librok/frame/rok.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>

namespace {

const char* const kNames[] = {"a.jpg", "B.MPG",   "x[1].tif", "space name.wav",
                              "noext", ".hidden", "c.d.e.mp3"};

const std::string& folder() {
    static const std::string dir = [] {
        std::string d = fuzz::ScratchDir() + "/list";
        std::filesystem::create_directory(d);
        for (const char* n : kNames) fuzz::WriteFile(std::string("list/") + n, nullptr, 0);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::QuietLibraries();
    static const int32_t kTypes[] = {0x7FFFFFFF, 0x70000000, 0x70000001, 0x08000000 | 0x7FFFFFFF, 1, 4};
    const int32_t type = kTypes[data[0] % std::size(kTypes)];
    const std::string spec(reinterpret_cast<const char*>(data + 1), size - 1);
    // Masks stay inside the scratch folder: no separators, each prefixed with the folder.
    std::string local;
    for (const std::string& mask : rok::SplitFileSpec(spec)) {
        for (const char* n : kNames) rok::MaskMatches(mask, n);
        if (mask.find('/') != std::string::npos) continue;
        local += folder() + "/" + mask + ";";
    }
    if (RokFileList* list = RokListCreate()) {
        RokListAdd(list, local.c_str(), type, nullptr, 0);
        RokListFree(list);
    }
    RokClearErrors();
    return 0;
}
