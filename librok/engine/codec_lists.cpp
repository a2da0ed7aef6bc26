// Codec lists: the codecs of each output format with their parameter ranges, for settings screens.
#include <cstring>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/handles.h"

// Hands out codec descriptions through list handles. Creating a list either keeps a snapshot of
// entries made for the requested size or sound format, or, if there are none, just the format's
// codec count. RokCodecsGetInfo then copies a snapshot entry or builds one on demand from defaults
// and the format's own details, and completes the rate fields. Each list is registered while it
// lives, and the later exports look the handle up before using it. The assertion pins the size
// because the host passes in its own record of this layout.
static_assert(sizeof(RokCodecInfo) == 220, "RokCodecInfo is 220 bytes");

// When entries is filled, count equals its size; when it is empty, count comes from the format and
// entries are built on request.
struct RokCodecList {
    int32_t format = 0;
    bool sound = false;
    int32_t count = 0;
    std::vector<RokCodecInfo> entries;  // taken at creation for lists that depend on what was asked
};

namespace rok {

namespace {

HandleRegistry<RokCodecList>& Codecs() {
    return LiveHandles<RokCodecList>();
}

void SetName(RokCodecInfo* info, const char* name) {
    std::memset(info->name, 0, sizeof info->name);
    // Copies at most one byte less than the field, so the zeros set above always leave a
    // terminator; a longer name is cut.
    std::strncpy(info->name, name, sizeof info->name - 1);
}

// The common defaults of an entry; the format fills in the rest.
void AudioInfo(const RokCodecList* list, int32_t n, RokCodecInfo* i) {
    i->valid = -1;
    SetName(i, "PCM, uncompressed");
    // Called last, so the format can overwrite the defaults set above.
    FFAudioCodecInfo(list->format, n, list->count, i);
}

void VideoInfo(const RokCodecList* list, int32_t n, RokCodecInfo* i) {
    i->valid = -1;
    i->codecId = n;
    // Only numbers 0 and 1 have a default name; for others the name stays blank unless the format
    // fills it in.
    if (n == 0) SetName(i, "Uncompressed, full frames");
    if (n == 1) SetName(i, "Run length encoded (RLE)");
    FFVideoCodecInfo(list->format, n, list->count, i);
}

// The kbit/s and kB/s groups describe one rate.
void MatchRates(RokCodecInfo* i) {
    // The bit rate wins if both are adjustable. For example, 128 kbit/s gives 16 kB/s, and in the
    // other branch 16 kB/s gives 128 kbit/s. With neither adjustable, nothing changes.
    if (i->bitRateAdjustable) {
        i->dataRateAdjustable = -1;
        i->dataRateDefault = i->bitRateDefault / 8;
        i->dataRateMin = i->bitRateMin / 8;
        i->dataRateMax = i->bitRateMax / 8;
    } else if (i->dataRateAdjustable) {
        i->bitRateAdjustable = -1;
        i->bitRateDefault = i->dataRateDefault * 8;
        i->bitRateMin = i->dataRateMin * 8;
        i->bitRateMax = i->dataRateMax * 8;
    }
}

RokCodecList* NewList(int32_t format, bool sound, int32_t count, std::vector<RokCodecInfo> entries = {}) {
    // The size must be read before the entries are moved into the list.
    if (!entries.empty()) count = int32_t(entries.size());
    auto* list = new RokCodecList{format, sound, count, std::move(entries)};
    // From here the host owns the list, until it passes it to RokCodecsFree.
    Codecs().add(list);
    if (TraceExtra()) TraceLine("  numCodecs=" + std::to_string(count));
    return list;
}

}  // namespace

}  // namespace rok

using namespace rok;

extern "C" ROK_API RokCodecList* RokCodecsVideoCreate(int32_t fileFmtId, int32_t resX, int32_t resY,
                                                      int32_t bpp) {
    return RokExport(
        "RokCodecsVideoCreate", static_cast<RokCodecList*>(nullptr),
        {ArgFormat("fileFmtId", fileFmtId), Arg("resX", resX), Arg("resY", resY), Arg("bpp", bpp)}, [&] {
            return NewList(fileFmtId, false, FFVideoCodecCount(fileFmtId),
                           FFVideoCodecList(fileFmtId, resX, resY, bpp));
        });
}

extern "C" ROK_API RokCodecList* RokCodecsAudioCreate(int32_t fileFmtId, int32_t sampleRate, int32_t channels,
                                                      int32_t bitsPerChannel) {
    return RokExport("RokCodecsAudioCreate", static_cast<RokCodecList*>(nullptr),
                     {ArgFormat("fileFmtId", fileFmtId), Arg("sampleRate", sampleRate),
                      Arg("channels", channels), Arg("bitsPerChannel", bitsPerChannel)},
                     [&] {
                         return NewList(fileFmtId, true, FFAudioCodecCount(fileFmtId),
                                        FFAudioCodecList(fileFmtId, sampleRate, channels, bitsPerChannel));
                     });
}

extern "C" ROK_API int32_t RokCodecsGetCount(RokCodecList* mCodecs) {
    return RokExport("RokCodecsGetCount", int32_t{0}, {Arg("mCodecs", static_cast<const void*>(mCodecs))},
                     [&]() -> int32_t { return Codecs().checkOrNull(mCodecs) ? mCodecs->count : 0; });
}

extern "C" ROK_API void RokCodecsGetInfo(RokCodecList* mCodecs, int32_t codecNum, RokCodecInfo* info) {
    RokExportVoid("RokCodecsGetInfo",
                  {Arg("mCodecs", static_cast<const void*>(mCodecs)), Arg("codecNum", codecNum)}, [&] {
                      if (!info) return;
                      // Cleared before the handle is checked, so a refused handle leaves a zeroed
                      // record and not the caller's old bytes.
                      std::memset(info, 0, sizeof *info);
                      if (!Codecs().checkOrNull(mCodecs)) return;
                      info->fileFmtId = mCodecs->format;
                      // A snapshot entry replaces the whole record, fileFmtId included. A number
                      // outside the snapshot falls through to the entry built on demand.
                      if (codecNum >= 0 && size_t(codecNum) < mCodecs->entries.size())
                          *info = mCodecs->entries[size_t(codecNum)];
                      else if (mCodecs->sound)
                          AudioInfo(mCodecs, codecNum, info);
                      else
                          VideoInfo(mCodecs, codecNum, info);
                      MatchRates(info);
                  });
}

extern "C" ROK_API void RokCodecsFree(RokCodecList* mCodecs) {
    RokExportVoid("RokCodecsFree", {Arg("mCodecs", static_cast<const void*>(mCodecs))}, [&] {
        if (!Codecs().checkOrNull(mCodecs)) return;
        // Unregistered before it is deleted, so the registry holds no pointer to freed memory.
        Codecs().remove(mCodecs);
        delete mCodecs;
    });
}
