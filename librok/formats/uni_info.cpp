// Probing a file for the readers (UniInfo) and the file-information exports.
#include <sys/stat.h>

#include <cstring>

#include "librok/formats/uni.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {

namespace {

// Finds out what a file holds and hands the answer on, as the record the readers open or as the
// fixed public structure. UniInfo runs uniInfoBody under the monitor: the reader matching the name
// is asked first, then the others in table order until one reports pictures or sound. A still may
// then be widened into a numbered sequence before the totals are derived. UniInfo leaves failures
// as a warning, while UniRefuse raises the reason. Only regular files are probed.
bool fileExists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool foundSomething(const FFInfoRec& p) {
    return p.hasVideo || p.hasSound;
}

// Copies a text into a fixed field; a text that does not fit leaves the field empty.
template <size_t N>
void putText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    // The strict comparison keeps a byte for the terminating zero: a 16-byte field takes at most
    // 15 characters.
    if (text.size() < N) std::memcpy(field, text.data(), text.size());
}

// The container test comes before the frame count, so a container with a single frame is still
// opened as a container.
int32_t kindOf(int32_t format, int32_t frames) {
    if (format == kFmtNone) return kKindNone;
    if (FFReadsAsContainer(format, frames)) return kKindContainer;
    return frames <= 1 ? kKindStill : kKindSequence;
}

void detectSequence(UniInfoRec* info, int32_t seqDetect) {
    SeqDesc seq = SeqSplit(info->name, seqDetect);
    // With kSeqSigned alone (2048) only a negative start number makes a sequence; with 1024 or
    // 3072 any start number does.
    const bool wanted = !(seqDetect & kSeqSigned) || (seqDetect & kSeqDetect) || seq.start < 0;
    // Looking for the second file first spares a lone numbered picture the full scan.
    if (!wanted || seq.digits == 0 || !fileExists(SeqName(seq, 2))) return;
    if (!SeqScan(seq, seqDetect, &info->scan)) {
        // The flag outlasts the abort: UniInfo tests it at the end, so a stopped scan gives false
        // even if no error is set.
        info->probe.scanAborted = true;
        MonAbort();
    }
    if (seq.count > 1) {
        info->kind = kKindSequence;
        info->probe.frameCount = seq.count;
        info->fileSize = seq.totalSize;
    }
    // Stored also when the scan counted a single file; the kind then remains a still.
    info->seq = seq;
}

// Has to run after detectSequence, which may replace the frame count used here.
void deriveValues(UniInfoRec* info) {
    const FFInfoRec& p = info->probe;
    // Multiplied as doubles because the product soon passes 32 bits: 1920 x 1080 pixels of 3 bytes
    // over 1000 frames are 6,220,800,000 bytes.
    info->videoBytes = double(p.width) * p.height * p.bytesPerPixel * p.frameCount;
    info->videoDuration = p.fps > 0 && p.frameCount > 0 ? p.frameCount / p.fps : 0.0;
    info->sampleRate = p.wave.samplesPerSec;
    info->channels = p.wave.channels;
    info->bitsPerSample = p.wave.bitsPerSample;
    info->blockAlign = p.wave.blockAlign;
    info->audioBytes = double(p.sampleCount) * p.wave.blockAlign;
    info->audioDuration = info->sampleRate > 0 ? double(p.sampleCount) / info->sampleRate : 0.0;
}

bool notSupported(const MonStatus& st) {
    return (st.cls == MonClass::Image && st.code == 1) || (st.cls == MonClass::Movie2 && st.code == 5);
}

void uniInfoBody(const char* fileName, UniInfoRec* info, int32_t seqDetect) {
    const std::string name = fileName ? fileName : "";
    // Devices and pipes could feed a probe forever.
    if (!fileExists(name)) FFFail(MonClass::File, 9, __LINE__);
    int32_t format = FFGetFormatFromName(name, FFTable::Read);
    // Run under the monitor so that a reader's failure comes back as a status and the other
    // readers can still be tried.
    Monitored([&] { FFInfo(name.c_str(), format, &info->probe, &info->scan); }, true);
    if (info->probe.scanAborted) MonAbort();
    // A file named for a format not built here that no other reader takes is reported as such.
    const FormatDesc* named = FFDesc(format);
    // Kept now, because the attempts below can replace the status that MonGetError returns.
    const MonStatus first = named && !named->built ? MonGetError() : MonStatus{};
    if (MonGetError().isSet() || !foundSomething(info->probe)) {
        const int32_t tried = format;
        for (const FormatDesc* d : FFTableOrder(FFTable::Read)) {
            // Skips the reader already asked and formats that have no probe function.
            if (d->id == tried || !d->info) continue;
            Monitored([&] { FFInfo(name.c_str(), d->id, &info->probe, &info->scan); }, true);
            if (info->probe.scanAborted) MonAbort();
            if (!MonGetError().isSet() && foundSomething(info->probe)) {
                format = d->id;
                break;
            }
        }
    }
    if (MonGetError().isSet() || !foundSomething(info->probe)) {
        if (first.isSet()) FFFail(first.cls, first.code, __LINE__);
        FFFail(MonClass::File, 9, __LINE__);
    }
    info->format = format;
    info->name = name;
    const FFEntry* entry = FFGetEntry(format, FFTable::Read);
    info->description = entry ? entry->longDescription : "";
    info->fileSize = info->probe.fileSize;
    info->kind = kindOf(format, info->probe.frameCount);
    // Values below 1024 carry only position bits and ask for no detection, so the file stays a
    // still.
    if (info->kind == kKindStill && seqDetect >= kSeqDetect) detectSequence(info, seqDetect);
    deriveValues(info);
}

}  // namespace

bool UniInfo(const char* fileName, UniInfoRec* info, int32_t seqDetect, intptr_t callbackValue,
             RokScanCallback callback) {
    TagScope tag("ConForm.UniInfo");
    *info = UniInfoRec{};
    // The callback goes in after the reset above, which would otherwise wipe it.
    info->scan.callback = callback;
    info->scan.value = callbackValue;
    Monitored([&] { uniInfoBody(fileName, info, seqDetect); }, true);
    if (const MonStatus st = MonGetError(); st.isSet()) {
        // The error is cleared and left as a warning, so the caller sees false instead of a raised
        // error.
        MonClearError();
        // "Not supported" stays as it is; any other failure means nothing usable was found.
        if (notSupported(st))
            MonSetWarning(st.cls, st.code, __LINE__);
        else
            MonSetWarning(MonClass::File, 9, __LINE__);
        return false;
    }
    return info->format != kFmtNone && !info->probe.scanAborted;
}

void UniRefuse(const char* fileName) {
    TagScope tag("ConForm.UniRefuse");
    const std::string name = fileName ? fileName : "";
    const int32_t format = FFGetFormatFromName(name, FFTable::Read);
    const FormatDesc* desc = FFDesc(format);
    const int32_t flags = FFGetFlags(format, FFTable::Read);
    // The probe keeps no reason; the reader's own load says what is wrong with the picture.
    if (desc && desc->load && flags != K_AUTO && (flags & kCapStill) && fileExists(name)) {
        Qimg picture{};
        // Expected to raise the reader's own error. If the picture loads after all, it is freed
        // and the general movie error below is raised.
        ImgLoad(name.c_str(), &picture, format, nullptr);
        ImgFree(&picture);
    }
    FFFail(MonClass::Movie, 6, __LINE__);
}

void UniInfoToPublic(const UniInfoRec& info, RokFileInfo* out) {
    std::memset(out, 0, sizeof *out);
    const FFInfoRec& p = info.probe;
    putText(out->fileName, info.name);
    putText(out->formatDesc, info.description);
    out->fileSize = info.fileSize;
    // True is stored as -1 in this record, so callers should test for nonzero rather than for 1.
    out->hasVideo = p.hasVideo ? -1 : 0;
    out->videoDecodable = p.videoDecodable ? -1 : 0;
    out->videoCompression = p.compression;
    putText(out->videoCompressionName, p.compressionName);
    out->frameCount = p.frameCount;
    out->videoDuration = info.videoDuration;
    out->videoBytes = info.videoBytes;
    out->frameRate = p.fps;
    out->width = p.width;
    out->height = p.height;
    out->bytesPerPixel = p.bytesPerPixel;
    out->bitsPerPixel = p.bitsPerPixel;
    out->hasSound = p.hasSound ? -1 : 0;
    out->soundDecodable = p.soundDecodable ? -1 : 0;
    // The stored sound's tag where the reader decodes it to PCM (the wave format is then the decoded one).
    out->audioCompression = p.audioCompression > 0 ? p.audioCompression : p.wave.formatTag;
    putText(out->audioCompressionName, p.audioCompressionName);
    // The probe counts in 64 bits but this field holds 32, so longer sounds show 2147483647;
    // duration and byte total are worked out from the full count.
    out->sampleCount = p.sampleCount > INT32_MAX ? INT32_MAX : int32_t(p.sampleCount);
    out->audioDuration = info.audioDuration;
    out->audioBytes = info.audioBytes;
    out->sampleRate = info.sampleRate;
    out->channels = info.channels;
    out->bitsPerSample = info.bitsPerSample;
    out->blockAlign = info.blockAlign;
}

// Stops the build when a changed field alters the size that callers allocate.
static_assert(sizeof(RokFileInfo) == 764, "the public file information record is 764 bytes");

}  // namespace rok

using namespace rok;

// A null name is looked up as an empty one.
extern "C" ROK_API int32_t RokGetFileFmt(const char* fileName) {
    return RokExport<int32_t>(
        "RokGetFileFmtId", K_AUTO, {Arg("fileName", fileName)},
        [&] { return FFGetFormatFromName(fileName ? fileName : "", FFTable::Read); }, kExportDefault,
        FFFormatName);
}

extern "C" ROK_API void RokGetFileInfo(const char* fileName, int32_t seqDetect, RokFileInfo* info,
                                       RokScanCallback scanCallback, intptr_t callbackValue) {
    RokExportVoid("RokGetFileInfo", {Arg("fileName", fileName), Arg("seqDetect", seqDetect)}, [&] {
        UniInfoRec rec;
        UniInfo(fileName, &rec, seqDetect, callbackValue, scanCallback);
        // Copied whether or not the probe succeeded, so the warning UniInfo leaves, not the
        // record, tells of a failure. With a null record the probe still runs.
        if (info) UniInfoToPublic(rec, info);
    });
}
