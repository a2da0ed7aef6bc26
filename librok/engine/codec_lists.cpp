// Codec lists: the codecs of each output format with their parameter ranges, for settings screens.
#include <cstring>
#include <string>

#include "librok/formats/registry.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/frame/output.h"

static_assert(sizeof(RokCodecInfo) == 220, "RokCodecInfo is 220 bytes");

struct RokCodecList {
    int32_t format = 0;
    bool sound = false;
    int32_t count = 0;
};

namespace rok {

namespace {

HandleRegistry<RokCodecList>& Codecs() {
    return LiveHandles<RokCodecList>();
}

// Codec entries of a video format. The system compressor list of AVI is not available here.
int32_t VideoCodecCount(int32_t format) {
    switch (format) {
        case kFmtTGA:
        case kFmtHAV:
        case kFmtSGI:
        case kFmtRAS:
        case kFmtPNM:
            return 2;
        case kFmtPCX:
        case kFmtGIF:
        case kFmtFLIC:
        case kFmtJPEG:
        case kFmtPNG:
        case kFmtXPM:
        case kFmtMP4:
            return 1;
        case kFmtTIFF:
            return 8;
        case kFmtMPEG:
            return gMpeg2Enabled ? 5 : 2;
        default:
            return 0;
    }
}

int32_t AudioCodecCount(int32_t format) {
    switch (format) {
        case kFmtHAV:
        case kFmtWAV:
        case kFmtMPA:
        case kFmtOGG:
        case kFmtAC3:
            return 1;
        case kFmtMPEG:
            return gMpeg2Enabled ? 2 : 1;
        default:
            return 0;
    }
}

void SetName(RokCodecInfo* info, const char* name) {
    std::memset(info->name, 0, sizeof info->name);
    std::strncpy(info->name, name, sizeof info->name - 1);
}

void Quality(RokCodecInfo* i, int32_t def, int32_t min, int32_t max) {
    i->qualityAdjustable = -1;
    i->qualityDefault = def;
    i->qualityMin = min;
    i->qualityMax = max;
}

void BitRate(RokCodecInfo* i, int32_t def, int32_t min, int32_t max) {
    i->bitRateAdjustable = -1;
    i->bitRateDefault = def;
    i->bitRateMin = min;
    i->bitRateMax = max;
}

void AudioInfo(const RokCodecList* list, int32_t n, RokCodecInfo* i) {
    i->valid = -1;
    SetName(i, "PCM, uncompressed");
    switch (list->format) {
        case kFmtAVI:
            i->valid = list->count > 0 ? -1 : 0;
            break;
        case kFmtMPEG:
        case kFmtMPA:
            if (n == 0) {
                SetName(i, "MPEG audio layer-II");
                i->codecId = 2;
                BitRate(i, 224, 32, 384);
            } else if (n == 1) {
                SetName(i, "AC3 compatible");
                i->codecId = 4;
                BitRate(i, 192, 32, 640);
            }
            break;
        case kFmtOGG:
            SetName(i, "Ogg Vorbis audio compression");
            Quality(i, 4, -1, 10);
            break;
        case kFmtAC3:
            SetName(i, "AC3 compatible");
            i->codecId = 4;
            BitRate(i, 192, 32, 640);
            break;
        case kFmtWAV:
        case kFmtHAV:
            break;
        default:
            i->valid = 0;
    }
}

void VideoInfo(const RokCodecList* list, int32_t n, RokCodecInfo* i) {
    i->valid = -1;
    i->codecId = n;
    if (n == 0) SetName(i, "Uncompressed, full frames");
    if (n == 1) SetName(i, "Run length encoded (RLE)");
    switch (list->format) {
        case kFmtPCX:
            SetName(i, "Run length encoded (RLE)");
            break;
        case kFmtGIF:
            SetName(i, "Variable-Length-Code LZW (Lempel-Ziv & Welch)");
            break;
        case kFmtFLIC:
            SetName(i, "RLE + pixel difference from previous frame");
            break;
        case kFmtAVI:
            SetName(i, "");  // no installed compressor stands behind this entry
            break;
        case kFmtHAV:
            if (n == 0 || n == 1) {
                i->codecId = n + 2;
                SetName(i, n == 0 ? "HAV-FAST compression" : "HAV-BEST compression");
            }
            i->keyFrameAdjustable = -1;
            i->keyFrameDefault = 25;
            i->keyFrameMin = 0;
            i->keyFrameMax = 2147483647;
            break;
        case kFmtJPEG:
            SetName(i, "JPEG DCT compression");
            Quality(i, 85, 0, 100);
            break;
        case kFmtPNG:
            SetName(i, "Deflate compression (modified LZ77)");
            i->levelMin = 0;
            i->levelMax = 9;
            break;
        case kFmtTIFF: {
            static const struct {
                int32_t id;
                const char* name;
            } tiff[8] = {{1, nullptr},
                         {2, "CCITT modified Huffman RLE"},
                         {3, "CCITT Group 3 fax encoding"},
                         {4, "CCITT Group 4 fax encoding"},
                         {7, "JPEG DCT compression"},
                         {32773, "PackBits (Macintosh RLE)"},
                         {32946, "Deflate compression (ZIP)"},
                         {5, "Variable-Length-Code LZW"}};
            if (n >= 0 && n < 8) {
                i->codecId = tiff[n].id;
                if (tiff[n].name) SetName(i, tiff[n].name);
            }
            break;
        }
        case kFmtMPEG: {
            static const struct {
                const char* name;
                int32_t kbps;
            } mpeg[5] = {{"MPEG-1 format", 1700},
                         {"MPEG-VCD format", 1150},
                         {"MPEG-2 format", 4200},
                         {"MPEG-SVCD format", 2376},
                         {"MPEG-DVD format", 6000}};
            Quality(i, 0, 0, 1);
            if (n >= 0 && (n < 2 || (gMpeg2Enabled && n < 5))) {
                SetName(i, mpeg[n].name);
                BitRate(i, mpeg[n].kbps, 0, n < 2 ? 104857 : 429496729);
            }
            break;
        }
        case kFmtWAV:
            SetName(i, "PCM, uncompressed");
            break;
        case kFmtPNM:
            if (n == 0) SetName(i, "Binary encoded");
            if (n == 1) SetName(i, "ASCII encoded");
            break;
        case kFmtMPA:
            SetName(i, "MPEG audio compression");
            BitRate(i, 224, 32, 384);
            break;
        case kFmtOGG:
            SetName(i, "Ogg Theora video compression");
            Quality(i, 4, -1, 10);
            break;
        case kFmtMP4:
            SetName(i, "MPEG-4 video codec");
            break;
        default:
            i->valid = 0;
    }
}

// The kbit/s and kB/s groups describe one rate.
void MatchRates(RokCodecInfo* i) {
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

RokCodecList* NewList(int32_t format, bool sound, int32_t count) {
    auto* list = new RokCodecList{format, sound, count};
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
        {ArgFormat("fileFmtId", fileFmtId), Arg("resX", resX), Arg("resY", resY), Arg("bpp", bpp)},
        [&] { return NewList(fileFmtId, false, VideoCodecCount(fileFmtId)); });
}

extern "C" ROK_API RokCodecList* RokCodecsAudioCreate(int32_t fileFmtId, int32_t sampleRate, int32_t channels,
                                                      int32_t bitsPerChannel) {
    return RokExport("RokCodecsAudioCreate", static_cast<RokCodecList*>(nullptr),
                     {ArgFormat("fileFmtId", fileFmtId), Arg("sampleRate", sampleRate),
                      Arg("channels", channels), Arg("bitsPerChannel", bitsPerChannel)},
                     [&] { return NewList(fileFmtId, true, AudioCodecCount(fileFmtId)); });
}

extern "C" ROK_API int32_t RokCodecsGetCount(RokCodecList* mCodecs) {
    return RokExport("RokCodecsGetCount", int32_t{0}, {Arg("mCodecs", static_cast<const void*>(mCodecs))},
                     [&]() -> int32_t { return Codecs().checkOrNull(mCodecs) ? mCodecs->count : 0; });
}

extern "C" ROK_API void RokCodecsGetInfo(RokCodecList* mCodecs, int32_t codecNum, RokCodecInfo* info) {
    RokExportVoid("RokCodecsGetInfo",
                  {Arg("mCodecs", static_cast<const void*>(mCodecs)), Arg("codecNum", codecNum)}, [&] {
                      if (!info) return;
                      std::memset(info, 0, sizeof *info);
                      if (!Codecs().checkOrNull(mCodecs)) return;
                      info->fileFmtId = mCodecs->format;
                      if (mCodecs->sound)
                          AudioInfo(mCodecs, codecNum, info);
                      else
                          VideoInfo(mCodecs, codecNum, info);
                      MatchRates(info);
                  });
}

extern "C" ROK_API void RokCodecsFree(RokCodecList* mCodecs) {
    RokExportVoid("RokCodecsFree", {Arg("mCodecs", static_cast<const void*>(mCodecs))}, [&] {
        if (!Codecs().checkOrNull(mCodecs)) return;
        Codecs().remove(mCodecs);
        delete mCodecs;
    });
}
