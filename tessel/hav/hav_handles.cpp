// Handles of the newer HAV generation, the checks on its formats and the error texts.
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <map>
#include <memory>

#include "tessel/hav/hav.h"
#include "tessel/hav/hav_file.h"

namespace tessel::hav {
namespace {

// Hands out integer handles for HavFile objects and holds the helpers that reading and writing
// both use. A handle from hav_handle_alloc starts with no file; FreshFile clears it for an open or
// create, and the other calls look it up with FindFile. The map owns the objects, so a HavFile
// pointer is valid until hav_handle_free erases its entry. The format checks and coded size bounds
// are shared, which makes a reader accept the same ranges a writer is held to.
std::map<int32_t, std::unique_ptr<HavFile>>& Files() {
    static std::map<int32_t, std::unique_ptr<HavFile>> files;
    return files;
}
int32_t gNextHandle = 1;

}  // namespace

HavFile* FindFile(int32_t handle) {
    auto it = Files().find(handle);
    return it == Files().end() ? nullptr : it->second.get();
}

void ResetFile(HavFile* f) {
    if (f->fd >= 0) ::close(f->fd);
    *f = HavFile{};
}

// Whatever the handle held before is dropped, even an unfinished output, which then gets no index.
// A null name and an unknown handle both give null.
HavFile* FreshFile(int32_t handle, const char* name) {
    HavFile* f = FindFile(handle);
    if (!f || !name) return nullptr;
    ResetFile(f);
    return f;
}

bool ReadAt(const HavFile* f, int64_t offset, void* buffer, int64_t count) {
    // Subtracting instead of adding offset and count keeps the test free of overflow. fileSize
    // must be set before the first call.
    if (offset < 0 || count < 0 || offset > f->fileSize || count > f->fileSize - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::pread(f->fd, out, size_t(count), offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes here means that the file has become shorter than fileSize.
        if (n <= 0) return false;
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

bool ValidVideo(const VideoFormat& v) {
    // The sides are checked before frameBytes() is called, so it works on bounded numbers. A NaN
    // fps fails the comparison with 0.
    return v.codec >= 1 && v.codec <= 4 && v.width >= 1 && v.width <= kHavMaxSide && v.height >= 1 &&
           v.height <= kHavMaxSide && (v.bits == 8 || v.bits == 16 || v.bits == 24 || v.bits == 32) &&
           v.frameBytes() <= kHavMaxFrameBytes && v.keyInterval >= 0 && v.fps >= 0 && v.fps <= 1e6;
}

bool ValidAudio(const AudioFormat& a) {
    return a.rate >= 1 && a.rate <= kMaxRate && (a.channels == 1 || a.channels == 2) &&
           (a.bits == 8 || a.bits == 16);
}

int64_t MaxCodedBytes(const VideoFormat& v) {
    const int64_t raw = v.frameBytes();
    return v.codec == 1 ? raw : int64_t(compressBound(uLong(raw)));
}

int64_t MinCodedBytes(const VideoFormat& v) {
    const int64_t raw = v.frameBytes();
    // Deflate shrinks data at most about 1032 to 1, so 921600 raw bytes need at least 893 coded
    // ones.
    return v.codec == 1 ? raw : raw / 1032;
}

bool IsKeyFrame(const VideoFormat& v, int64_t n) {
    if (v.codec != 4) return true;
    // With a keyInterval of 10, frames 0, 10 and 20 are key frames; with 0 only frame 0 is.
    return n == 0 || (v.keyInterval > 0 && n % v.keyInterval == 0);
}

}  // namespace tessel::hav

using namespace tessel::hav;

extern "C" {

int32_t hav_handle_alloc(void) {
    // Numbers are not reused after a free, so a stale handle finds nothing; 0 means that none is
    // left.
    if (gNextHandle == INT32_MAX) return 0;
    const int32_t h = gNextHandle++;
    Files()[h] = std::make_unique<HavFile>();
    return h;
}

void hav_handle_free(int32_t handle) {
    auto it = Files().find(handle);
    if (it == Files().end()) return;
    ResetFile(it->second.get());
    Files().erase(it);
}

const char* hav_error_text(int32_t code) {
    switch (code) {
        case HAV_OK:
            return "no error";
        case HAV_ERR_HANDLE:
            return "not an open HAV handle for this call";
        case HAV_ERR_OPEN:
            return "the file cannot be opened or created";
        case HAV_ERR_FORMAT:
            return "not a HAV file of a known layout, or a damaged one";
        case HAV_ERR_IO:
            return "reading or writing the file failed";
        case HAV_ERR_END:
            return "past the end of the movie";
        case HAV_ERR_ARGUMENT:
            return "a value out of range";
        case HAV_ERR_CODING:
            return "a picture that does not decode to its size";
        case HAV_ERR_MEMORY:
            return "out of memory";
        default:
            return "unknown HAV error";
    }
}

}  // extern "C"
