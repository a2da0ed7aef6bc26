// Whole-file reading and writing for the small still-picture units.
#include "librok/formats/still_io.h"

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"

namespace rok {

// Moves whole files between disk and a byte vector. Both functions close the handle before they
// raise their own size or count errors, so these leave no file open.
std::vector<uint8_t> StillReadAll(const char* name, int64_t limit) {
    const int32_t h = FOpen(name ? name : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    const int64_t size = FSize(h);
    if (size > limit) {
        FClose(h);
        FFFail(MonClass::Image, 1, __LINE__);
    }
    // A size of zero or less gives an empty vector and a wanted count of 0.
    std::vector<uint8_t> data(size_t(size > 0 ? size : 0));
    const int64_t got = FReadUpTo(h, data.data(), int64_t(data.size()));
    FClose(h);
    if (got != int64_t(data.size())) FFFail(MonClass::File, 3, __LINE__);
    return data;
}

void StillWriteAll(const char* name, const std::vector<uint8_t>& data) {
    const std::string file = name ? name : "";
    FDelete(file);
    const int32_t h = FOpen(file, kFileCreate);
    if (!h) FFFail(MonClass::Image, 11, __LINE__);
    const int64_t put = FWrite(h, data.data(), int64_t(data.size()));
    FClose(h);
    // A short write counts as a failure, not as a partial result.
    if (put != int64_t(data.size())) FFFail(MonClass::File, 4, __LINE__);
}

}  // namespace rok
