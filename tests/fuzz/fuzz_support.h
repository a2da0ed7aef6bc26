// What the fuzz targets share: the readers take file names, so each input goes to a scratch file first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "librok/frame/rok.h"

namespace fuzz {

// Pictures above this many pixels are skipped: the targets test parsing, not the allocator.
constexpr int64_t kMaxPixels = int64_t(1) << 22;
// A tighter cap for targets whose seeds are tiny: a mutated size then costs a probe, not a full decode.
constexpr int64_t kSmallPixels = int64_t(1) << 16;

// FFmpeg's messages about broken input would bury libFuzzer's own.
inline void QuietLibraries() {
    av_log_set_level(AV_LOG_QUIET);
}

// A folder of this process's own, removed when it exits.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/rokfuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remover;
    return dir;
}

// Writes the bytes to `name` inside the scratch folder (replacing it) and returns its path.
inline std::string WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = ScratchDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// The input under a name not used before in this process, the previous one removed: the library keeps
// probe results per name while size and time stamp match, which a rewrite within one clock tick keeps.
inline std::string NewInput(const std::string& extension, const uint8_t* data, size_t size) {
    QuietLibraries();
    static unsigned long long count = 0;
    static std::string previous;
    if (!previous.empty()) std::remove(previous.c_str());
    previous = WriteFile("input-" + std::to_string(++count) + extension, data, size);
    return previous;
}

// A picture reader on any bytes: the probe, then the first picture when it is small enough.
inline void ProbeAndLoad(const std::string& extension, const uint8_t* data, size_t size) {
    const std::string path = NewInput(extension, data, size);
    RokFileInfo info{};
    RokGetFileInfo(path.c_str(), 0, &info, nullptr, 0);
    if (int64_t(info.width) * info.height <= kMaxPixels) {
        Qimg* img = RokImgCreate();
        RokSimpleReadImage(path.c_str(), 0, img);
        RokImgFree(img);
    }
    RokClearErrors();
}

}  // namespace fuzz
