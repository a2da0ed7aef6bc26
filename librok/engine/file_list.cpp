// File lists: the files matching masks, filtered by kind, with their summed frames and samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "librok/engine/file_masks.h"
#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/handles.h"

// Collects files into lists that callers hold as handles, and works out one combined picture and
// sound format for them. RokListCreate registers a list, RokListAdd turns a spec into paths and
// passes each one through AcceptFile, and the getters look the handle up in the registry behind
// Lists() before they read the result. AcceptFile updates the totals while it decides, so a file's
// name and its share of the totals come from the same step. Files taken by name alone are not
// probed and leave the totals as they were.
struct RokFileList {
    std::vector<std::string> names;
    int64_t totalFrames = 0;
    // These starting values are also the floor: a list without any pictures reports 1x1 at 8 bits,
    // never a zero size.
    int32_t width = 1, height = 1, bpp = 8;
    // Zero means that no rate has been found yet; RokListAdd replaces it before it returns its
    // count.
    double frameRate = 0;
    int64_t totalSamples = 0;
    int32_t sampleRate = 8000, channels = 1, bitsPerSample = 8;
};

namespace rok {

namespace {

constexpr int32_t kEveryFile = 0x7FFFFFFF;
constexpr int32_t kByExtension = 0x70000000;

HandleRegistry<RokFileList>& Lists() {
    return LiveHandles<RokFileList>();
}

// The sums are kept in 64 bits but exported in 32, so 3,000,000,000 samples are reported as
// 2,147,483,647 instead of wrapping to a negative number.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Whether a file of the given kind is wanted, and what it adds to the list's totals.
bool AcceptFile(RokFileList* list, const std::string& name, int32_t type, RokScanCallback cb,
                intptr_t value) {
    // This test has to come first, because 0x7FFFFFFF also contains the kByExtension bits. The
    // file is accepted without being looked at.
    if (type == kEveryFile) return true;
    if (type & kByExtension) {
        const int32_t id = FFGetFormatFromName(name, FFTable::Read);
        if (id == K_AUTO) return false;
        const int32_t flags = FFGetFlags(id, FFTable::Read);
        // Exactly kByExtension takes any format known by name. With further bits set, one bit
        // shared with the format's flags is enough. K_AUTO is ruled out first so that its own bits
        // are not read as flags.
        return type == kByExtension || (flags != K_AUTO && (flags & type) != 0);
    }
    UniInfoRec info;
    if (!UniInfo(name.c_str(), &info, 0, value, cb)) return false;
    if (info.format == 0) return false;
    const FFInfoRec& p = info.probe;
    const bool pictures = p.hasVideo && p.videoDecodable && p.width != 0 && p.height != 0;
    const bool sound = p.hasSound && p.soundDecodable && info.sampleRate != 0;
    if (!pictures && !sound) return false;
    // The value 9 covers bits 1 and 8, which demand pictures, and 20 covers bits 4 and 16, which
    // demand sound. Type 5 has one of each and needs both, while type 0 is content with either.
    // Both tests run before any total changes, so a rejected file adds nothing.
    if ((type & 9) && !pictures) return false;
    if ((type & 20) && !sound) return false;
    if (pictures) {
        list->totalFrames += p.frameCount;
        // Width and height are taken as a pair from the file with the largest area, not as
        // separate maxima: after 640x480 (307,200) a 320x1000 file (320,000) wins and the list
        // becomes 320x1000. The product is formed in 64 bits so that it cannot overflow.
        if (int64_t(p.width) * p.height > int64_t(list->width) * list->height) {
            list->width = p.width;
            list->height = p.height;
        }
        list->bpp = std::max(list->bpp, std::clamp(p.bitsPerPixel, 8, 24));
        list->frameRate = std::max(list->frameRate, p.fps);
    }
    if (sound) {
        list->totalSamples += p.sampleCount;
        // Each sound value is limited before it competes for the maximum, so a 48000 Hz,
        // 6-channel, 24-bit file counts as 44100, 2 and 16. The three maxima may come from
        // different files.
        list->sampleRate = std::max(
            list->sampleRate, static_cast<int32_t>(std::clamp(std::lround(info.sampleRate), 8000L, 44100L)));
        list->channels = std::max(list->channels, std::clamp(info.channels, 1, 2));
        list->bitsPerSample = std::max(list->bitsPerSample, std::clamp(info.bitsPerSample, 8, 16));
    }
    return true;
}

}  // namespace

}  // namespace rok

using namespace rok;

extern "C" ROK_API RokFileList* RokListCreate(void) {
    return RokExport("RokListCreate", static_cast<RokFileList*>(nullptr), {}, [&]() -> RokFileList* {
        auto* list = new RokFileList;
        Lists().add(list);
        return list;
    });
}

extern "C" ROK_API void RokListFree(RokFileList* mList) {
    RokExportVoid("RokListFree", {Arg("mList", static_cast<const void*>(mList))}, [&] {
        if (!Lists().checkOrNull(mList)) return;
        // The handle leaves the registry before the memory goes, so the registry never holds a
        // pointer to a deleted list.
        Lists().remove(mList);
        delete mList;
    });
}

extern "C" ROK_API int32_t RokListAdd(RokFileList* mList, const char* fileSpec, int32_t fileType,
                                      RokScanCallback scanCallback, intptr_t callbackValue) {
    return RokExport(
        "RokListAdd", int32_t{0},
        {Arg("mList", static_cast<const void*>(mList)), Arg("fileSpec", fileSpec), Arg("fileType", fileType)},
        [&]() -> int32_t {
            RokFileList* list = Lists().check(mList);
            if (!fileSpec) return 0;
            const size_t before = list->names.size();
            // kEveryFile has the literal bit set as well, so it is excluded here and its spec is
            // still split into masks.
            const bool literal = fileType != kEveryFile && (fileType & kListLiteralPath) != 0;
            // The bit is stripped because AcceptFile compares whole values: 0x78000000 must become
            // 0x70000000 to equal kByExtension.
            const int32_t type = literal ? (fileType & ~kListLiteralPath) : fileType;
            const std::vector<std::string> masks =
                literal ? std::vector<std::string>{fileSpec} : SplitFileSpec(fileSpec);
            for (const std::string& mask : masks) {
                // Names are not checked for duplicates. A file that matches two masks is listed
                // twice, and if it is probed its frames and samples count twice.
                for (const std::string& name : literal ? ExpandFileSpec(mask, true) : ListMaskFiles(mask)) {
                    try {
                        if (AcceptFile(list, name, type, scanCallback, callbackValue))
                            list->names.push_back(name);
                    } catch (...) {
                        ReportInternalError();  // one bad file does not end the listing
                    }
                }
            }
            // This runs even when nothing matched, but not for a null fileSpec, which returned
            // earlier.
            if (list->frameRate == 0) list->frameRate = 30.0;
            // Only the files added by this call are counted, not those from earlier calls.
            return static_cast<int32_t>(list->names.size() - before);
        });
}

extern "C" ROK_API int32_t RokListGetFileCount(RokFileList* mList) {
    return RokExport("RokListGetFileCount", int32_t{0}, {Arg("mList", static_cast<const void*>(mList))},
                     [&]() -> int32_t { return Clamp32(Lists().check(mList)->names.size()); });
}

extern "C" ROK_API RokBool RokListGetName(RokFileList* mList, int32_t fileIndex, char* fileName) {
    return RokExport(
        "RokListGetName", RokBool{0},
        {Arg("mList", static_cast<const void*>(mList)), Arg("fileIndex", fileIndex)},
        [&]() -> RokBool {
            RokFileList* list = Lists().check(mList);
            std::string name;
            // An index outside the list leaves the name empty, which gives the result 0; a found
            // name gives -1.
            if (fileIndex >= 0 && static_cast<size_t>(fileIndex) < list->names.size())
                name = list->names[fileIndex];
            if (TraceExtra()) TraceLine("  fileName=" + name);
            if (fileName) std::memcpy(fileName, name.c_str(), name.size() + 1);
            return name.empty() ? 0 : -1;
        },
        kResultBool);
}

extern "C" ROK_API int32_t RokListGetFrameCount(RokFileList* mList) {
    return RokExport("RokListGetFrameCount", int32_t{0}, {Arg("mList", static_cast<const void*>(mList))},
                     [&]() -> int32_t { return Clamp32(Lists().check(mList)->totalFrames); });
}

extern "C" ROK_API double RokListGetFrameRate(RokFileList* mList) {
    return RokExport("RokListGetFrameRate", 0.0, {Arg("mList", static_cast<const void*>(mList))},
                     [&]() -> double { return Lists().check(mList)->frameRate; });
}

extern "C" ROK_API void RokListGetVideoFormat(RokFileList* mList, int32_t* resX, int32_t* resY,
                                              int32_t* bpp) {
    RokExportVoid("RokListGetVideoFormat", {Arg("mList", static_cast<const void*>(mList))}, [&] {
        RokFileList* list = Lists().check(mList);
        if (resX) *resX = list->width;
        if (resY) *resY = list->height;
        if (bpp) *bpp = list->bpp;
    });
}

extern "C" ROK_API int32_t RokListGetSampleCount(RokFileList* mList) {
    return RokExport("RokListGetSampleCount", int32_t{0}, {Arg("mList", static_cast<const void*>(mList))},
                     [&]() -> int32_t { return Clamp32(Lists().check(mList)->totalSamples); });
}

extern "C" ROK_API void RokListGetAudioFormat(RokFileList* mList, int32_t* sampleRate, int32_t* channels,
                                              int32_t* bitsPerChannel) {
    RokExportVoid("RokListGetAudioFormat", {Arg("mList", static_cast<const void*>(mList))}, [&] {
        RokFileList* list = Lists().check(mList);
        if (sampleRate) *sampleRate = list->sampleRate;
        if (channels) *channels = list->channels;
        if (bitsPerChannel) *bitsPerChannel = list->bitsPerSample;
    });
}
