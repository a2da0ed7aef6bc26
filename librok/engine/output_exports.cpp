// Exports of the output handle: lifetime, video and audio settings, presets, AVI information.
#include <cmath>
#include <cstring>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/engine/output.h"
#include "librok/formats/fmt_avi.h"
#include "librok/formats/fmt_mpeg_rules.h"
#include "librok/frame/exports.h"
#include "librok/frame/handles.h"

using namespace rok;

namespace {

// The limit is 16 * 1048576 = 16777216 bytes, held in 64 bits like the size it is compared with.
constexpr int64_t kMaxCodecData = int64_t(16) << 20;

bool isAuto(int32_t v) {
    return v == K_AUTO;
}
// The sentinel is matched within 0.0001 rather than exactly, so a small rounding difference still
// counts as auto. NaN compares false here and is therefore treated as a real value by the callers.
bool isAutoD(double v) {
    return std::fabs(v - K_AUTO_DOUBLE) < 0.0001;
}

QrokOutput* live(QrokOutput* h) {
    return OutCheck(h);
}

// Runs a setter on the selected video slot; without a slot nothing happens.
template <class F>
void withVideoSlot(QrokOutput* h, F&& f) {
    // The handle check runs before the slot lookup, so a stale handle raises an error while a
    // missing slot is passed over silently.
    if (QffVideo* slot = OutVideoSlot(live(h))) f(*slot);
}
template <class F>
void withAudioSlot(QrokOutput* h, F&& f) {
    if (QffAudio* slot = OutAudioSlot(live(h))) f(*slot);
}

// A getter of one field of the selected slot: the fail value without a slot.
template <class T, class Slot>
T slotField(const char* name, QrokOutput* h, Slot* (*slotOf)(QrokOutput*), T Slot::*field, T fail,
            unsigned flags = 0, Arg::Describe describe = nullptr) {
    // The slot kind arrives as a function pointer and the field as a member pointer, so one body
    // serves the video and the audio getters. A caller cannot tell a missing slot from a field
    // that happens to hold the fail value.
    return RokExport<T>(
        name, fail, {Arg("mOut", h)},
        [&] {
            const Slot* s = slotOf(live(h));
            return s ? s->*field : fail;
        },
        flags, describe);
}

// The copy includes the terminating zero, so the buffer needs room for the name's length plus one
// byte. A null buffer is skipped.
void copyName(const std::string& name, char* buffer) {
    if (buffer) std::memcpy(buffer, name.c_str(), name.size() + 1);
}

// The length test comes first, since a name shorter than the extension would move the pointer to
// before its start. Case is ignored: "CLIP.M2V" matches ".m2v".
bool hasExtension(const std::string& name, const char* ext) {
    const size_t n = std::strlen(ext);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// Selects the slot of the name's format when that format takes this kind of data.
int32_t slotForName(const std::string& name, int32_t capability, int32_t (*index)(int32_t)) {
    const int32_t format = FFGetFormatFromName(name, FFTable::Write);
    const int32_t flags = FFGetFlags(format, FFTable::Write);
    // K_AUTO is ruled out before the mask is applied, otherwise the bits of the sentinel itself
    // could be read as capabilities.
    if (flags == K_AUTO || !(flags & capability)) return K_AUTO;
    return index(format);
}

// Each rate is handled on its own, so a caller can change the maximum and pass K_AUTO for the
// other two to leave them as they are.
void applyBitRates(QffVideo& s, int32_t kbps, int32_t minKbps, int32_t maxKbps) {
    if (!isAuto(kbps)) s.bitRate = kbps;
    if (!isAuto(minKbps)) s.minBitRate = minKbps;
    if (!isAuto(maxKbps)) s.maxBitRate = maxKbps;
}

}  // namespace

extern "C" {

// ---- lifetime ----

ROK_API QrokOutput* RokCreate(void) {
    return RokExport<QrokOutput*>("RokCreate", nullptr, {}, [] {
        auto* h = new QrokOutput();
        // The slot vectors are empty until the reset fills them, so it has to run before the
        // handle is registered and given to the host.
        RokOut_Reset(h);
        LiveHandles<QrokOutput>().add(h);
        return h;
    });
}

ROK_API void RokFree(QrokOutput* mOut) {
    RokExportVoid("RokFree", {Arg("mOut", mOut)}, [&] {
        // A handle with a non-zero status is left alone: it stays registered and allocated, and
        // the host has to call again once the status is back to 0.
        if (!LiveHandles<QrokOutput>().checkOrNull(mOut) || mOut->status != 0) return;
        // The handle leaves the live set before anything is torn down, so from here on a check of
        // this pointer no longer finds it.
        LiveHandles<QrokOutput>().remove(mOut);
        // The writers close even when one of them fails; the handle goes in any case.
        try {
            UniClose(&mOut->file.videoWriter);
        } catch (...) {
        }
        // The second close has its own try block, so an exception from the video writer cannot
        // skip the audio writer or the delete below.
        try {
            UniClose(&mOut->file.audioWriter);
        } catch (...) {
        }
        delete mOut;
    });
}

ROK_API intptr_t RokSetUserData(QrokOutput* mOut, intptr_t value) {
    return RokExport<intptr_t>(
        "RokSetUserData", 0, {Arg("mOut", mOut)},
        [&]() -> intptr_t {
            // This goes through checkOrNull rather than live(). A result of 0 means either that no
            // handle was accepted or that 0 was the value stored.
            if (!LiveHandles<QrokOutput>().checkOrNull(mOut)) return 0;
            mOut->userData = value;
            return value;
        },
        kKeepError);
}

ROK_API intptr_t RokGetUserData(QrokOutput* mOut) {
    return RokExport<intptr_t>(
        "RokGetUserData", 0, {Arg("mOut", mOut)},
        [&]() -> intptr_t { return LiveHandles<QrokOutput>().checkOrNull(mOut) ? mOut->userData : 0; },
        kKeepError);
}

ROK_API RokBool RokEnableMPEG2(void) {
    return RokExport<RokBool>(
        "RokEnableMPEG2", 0, {},
        [] {
            // The switch is global and not tied to a handle. Once set, it changes how
            // RokVideoSetFileName treats ".m2v" names on every handle; names set earlier are not
            // looked at again. The -1 is the true value these exports return.
            gMpeg2Enabled = true;
            return -1;
        },
        kKeepError | kResultBool);
}

ROK_API RokBool RokEnableMPEG4(void) {
    return RokExport<RokBool>(
        "RokEnableMPEG4", 0, {},
        [] {
            // Like the MPEG-2 switch, this is global and takes no handle, so it can be called
            // before RokCreate.
            gMpeg4Enabled = true;
            return -1;
        },
        kKeepError | kResultBool);
}

// ---- video ----

ROK_API void RokVideoSetFileName(QrokOutput* mOut, const char* fileName) {
    RokExportVoid("RokVideoSetFileName", {Arg("mOut", mOut), Arg("fileName", fileName)}, [&] {
        QrokFileOut& f = live(mOut)->file;
        f.videoFileName = fileName ? fileName : "";
        // The slot follows the name each time. A name whose format is unknown or takes no pictures
        // deselects the slot, and a format chosen earlier with RokVideoSetFileFormat is replaced,
        // so an explicit format has to be set after the name.
        f.videoSlot = slotForName(f.videoFileName, kCapPictures, VideoSlotIndex);
        // Such a name also overwrites the slot's codec and its three bit rates, so the host's own
        // values must be set after the name. The slot must already be selected at this point,
        // because withVideoSlot writes to the current one.
        if (gMpeg2Enabled && hasExtension(f.videoFileName, ".m2v"))
            withVideoSlot(mOut, [](QffVideo& s) {
                s.codec = 2;
                applyBitRates(s, 4200, 2500, 6000);
            });
    });
}

ROK_API void RokVideoGetFileName(QrokOutput* mOut, char* fileName) {
    RokExportVoid("RokVideoGetFileName", {Arg("mOut", mOut), Arg("fileName", (const void*)fileName)},
                  [&] { copyName(live(mOut)->file.videoFileName, fileName); });
}

ROK_API void RokVideoSetFileFormat(QrokOutput* mOut, int32_t fileFmtId) {
    RokExportVoid("RokVideoSetFileFormat", {Arg("mOut", mOut), ArgFormat("fileFmtId", fileFmtId)}, [&] {
        // Auto keeps the current selection, whereas a format without a video slot makes
        // VideoSlotIndex return K_AUTO and so deselects it. The stored file name is not touched.
        if (!isAuto(fileFmtId)) live(mOut)->file.videoSlot = VideoSlotIndex(fileFmtId);
    });
}

ROK_API int32_t RokVideoGetFileFormat(QrokOutput* mOut) {
    // The format is read from the slot, not from the file name, so it also reflects a choice made
    // by RokVideoSetFileFormat or a preset.
    return slotField("RokVideoGetFileFormat", mOut, OutVideoSlot, &QffVideo::format, K_AUTO, 0, FFFormatName);
}

ROK_API void RokVideoSetFormat(QrokOutput* mOut, int32_t resX, int32_t resY, int32_t bpp) {
    RokExportVoid("RokVideoSetFormat",
                  {Arg("mOut", mOut), Arg("resX", resX), Arg("resY", resY), Arg("bpp", bpp)}, [&] {
                      QrokFileOut& f = live(mOut)->file;
                      // With all three on auto nothing changes, and sizeNotSet keeps its value. A
                      // single explicit value is enough to mark the size as set, even though the
                      // other two then keep their earlier or default values.
                      if (isAuto(resX) && isAuto(resY) && isAuto(bpp)) return;
                      f.sizeNotSet = false;
                      // Sizes are pulled into 1 to 30000 rather than refused: 0 becomes 1 and
                      // 50000 becomes 30000. An unlisted depth such as 12 becomes 24.
                      if (!isAuto(resX)) f.width = std::clamp(resX, 1, 30000);
                      if (!isAuto(resY)) f.height = std::clamp(resY, 1, 30000);
                      if (!isAuto(bpp))
                          f.bpp = (bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32) ? bpp : 24;
                  });
}

ROK_API void RokVideoGetFormat(QrokOutput* mOut, int32_t* resX, int32_t* resY, int32_t* bpp) {
    RokExportVoid("RokVideoGetFormat", {Arg("mOut", mOut)}, [&] {
        // This getter also writes: preparing the slot can change width, height and depth in the
        // handle, so the host reads the values the writer will use. Without a slot the call
        // returns false and the stored values are reported unchanged.
        RokOut_PrepareVideo(live(mOut));
        const QrokFileOut& f = mOut->file;
        if (resX) *resX = f.width;
        if (resY) *resY = f.height;
        if (bpp) *bpp = f.bpp;
    });
}

ROK_API void RokVideoSetCodec(QrokOutput* mOut, int32_t codecId) {
    RokExportVoid("RokVideoSetCodec", {Arg("mOut", mOut), Arg("codecId", codecId)}, [&] {
        // The codec belongs to the selected slot, so the format must be chosen first, and
        // switching formats brings back the codec of the other slot.
        if (!isAuto(codecId)) withVideoSlot(mOut, [&](QffVideo& s) { s.codec = codecId; });
    });
}

ROK_API int32_t RokVideoGetCodec(QrokOutput* mOut) {
    return slotField("RokVideoGetCodec", mOut, OutVideoSlot, &QffVideo::codec, K_AUTO);
}

ROK_API void RokVideoSetCodecData(QrokOutput* mOut, const void* codecData, int32_t codecDataSize) {
    RokExportVoid("RokVideoSetCodecData",
                  {Arg("mOut", mOut), Arg("codecData", codecData), Arg("codecDataSize", codecDataSize)}, [&] {
                      // The size is checked before the slot is looked up, so oversized data is
                      // refused even when no slot is selected. A null pointer passes whatever the
                      // size, since it only clears the data.
                      if (codecData && int64_t(codecDataSize) > kMaxCodecData)
                          FailWithCode(RokCode::BadOutput);
                      withVideoSlot(mOut, [&](QffVideo& s) {
                          // Null data or a size of 0 or less removes the stored block. The test
                          // also keeps a negative size away from the pointer arithmetic below.
                          if (!codecData || codecDataSize <= 0) {
                              s.codecData.clear();
                              return;
                          }
                          const auto* p = static_cast<const uint8_t*>(codecData);
                          // The bytes are copied into the slot, so the host may release its buffer
                          // as soon as the call returns.
                          s.codecData.assign(p, p + codecDataSize);
                      });
                  });
}

ROK_API int32_t RokVideoGetCodecData(QrokOutput* mOut, void* codecDataP) {
    return RokExport<int32_t>("RokVideoGetCodecData", K_AUTO,
                              {Arg("mOut", mOut), Arg("codecDataP", codecDataP)}, [&] {
                                  const QffVideo* s = OutVideoSlot(live(mOut));
                                  // K_AUTO means that no slot is selected, while 0 means a slot
                                  // without codec data.
                                  if (!s) return K_AUTO;
                                  const int32_t size = int32_t(s->codecData.size());
                                  // Hosts call twice: first with a null pointer to learn the size,
                                  // then with a buffer of at least that many bytes. The buffer's
                                  // length is not passed in.
                                  if (!codecDataP) return size;
                                  // An empty vector may hand out a null data pointer, which must
                                  // not go to memcpy even for zero bytes.
                                  if (size == 0) return 0;
                                  std::memcpy(codecDataP, s->codecData.data(), size_t(size));
                                  return size;
                              });
}

ROK_API void RokVideoSetBitRate(QrokOutput* mOut, int32_t kbps, int32_t minKbps, int32_t maxKbps) {
    RokExportVoid(
        "RokVideoSetBitRate",
        {Arg("mOut", mOut), Arg("kbps", kbps), Arg("minKbps", minKbps), Arg("maxKbps", maxKbps)},
        [&] { withVideoSlot(mOut, [&](QffVideo& s) { applyBitRates(s, kbps, minKbps, maxKbps); }); });
}

ROK_API void RokVideoGetBitRate(QrokOutput* mOut, int32_t* kbps, int32_t* minKbps, int32_t* maxKbps) {
    auto put = [&](int32_t a, int32_t b, int32_t c) {
        if (kbps) *kbps = a;
        if (minKbps) *minKbps = b;
        if (maxKbps) *maxKbps = c;
    };
    RokExportVoid("RokVideoGetBitRate", {Arg("mOut", mOut)}, [&] {
        // The outputs get K_AUTO before the handle is checked, so the host finds defined values in
        // them even if the check raises or no slot is selected.
        put(K_AUTO, K_AUTO, K_AUTO);
        if (const QffVideo* s = OutVideoSlot(live(mOut))) put(s->bitRate, s->minBitRate, s->maxBitRate);
    });
}

ROK_API void RokVideoSetQuality(QrokOutput* mOut, double quality) {
    RokExportVoid("RokVideoSetQuality", {Arg("mOut", mOut), Arg("quality", quality)}, [&] {
        // The auto test for doubles uses the tolerance of isAutoD. Other values go to the slot as
        // given, without a range check, because the scale depends on the codec: the presets use
        // this field for a constant rate factor.
        if (!isAutoD(quality)) withVideoSlot(mOut, [&](QffVideo& s) { s.quality = quality; });
    });
}

ROK_API double RokVideoGetQuality(QrokOutput* mOut) {
    return slotField("RokVideoGetQuality", mOut, OutVideoSlot, &QffVideo::quality, K_AUTO_DOUBLE);
}

ROK_API void RokVideoSetKeyFrameRate(QrokOutput* mOut, int32_t keyFrameEvery) {
    RokExportVoid("RokVideoSetKeyFrameRate", {Arg("mOut", mOut), Arg("keyFrameEvery", keyFrameEvery)}, [&] {
        // Auto leaves the slot's interval alone; other values are stored as they come.
        if (!isAuto(keyFrameEvery))
            withVideoSlot(mOut, [&](QffVideo& s) { s.keyFrameEvery = keyFrameEvery; });
    });
}

ROK_API int32_t RokVideoGetKeyFrameRate(QrokOutput* mOut) {
    return slotField("RokVideoGetKeyFrameRate", mOut, OutVideoSlot, &QffVideo::keyFrameEvery, K_AUTO);
}

ROK_API void RokVideoSetAspectRatio(QrokOutput* mOut, int32_t aspectRatioCode) {
    RokExportVoid("RokVideoSetAspectRatio", {Arg("mOut", mOut), Arg("aspectRatioCode", aspectRatioCode)},
                  [&] {
                      if (!isAuto(aspectRatioCode))
                          withVideoSlot(mOut, [&](QffVideo& s) { s.aspectRatio = aspectRatioCode; });
                  });
}

ROK_API int32_t RokVideoGetAspectRatio(QrokOutput* mOut) {
    return slotField("RokVideoGetAspectRatio", mOut, OutVideoSlot, &QffVideo::aspectRatio, K_AUTO);
}

ROK_API void RokVideoSetDithering(QrokOutput* mOut, int32_t ditheringType) {
    RokExportVoid("RokVideoSetDithering", {Arg("mOut", mOut), Arg("ditheringType", ditheringType)}, [&] {
        // Dithering sits in the shared file settings and not in a slot, so it can be set before a
        // format is chosen and stays the same when the format changes.
        if (!isAuto(ditheringType)) live(mOut)->file.dithering = ditheringType;
    });
}

ROK_API int32_t RokVideoGetDithering(QrokOutput* mOut) {
    return RokExport<int32_t>("RokVideoGetDithering", K_AUTO, {Arg("mOut", mOut)},
                              [&] { return live(mOut)->file.dithering; });
}

ROK_API void RokVideoSetFrameRate(QrokOutput* mOut, double frameRate) {
    RokExportVoid("RokVideoSetFrameRate", {Arg("mOut", mOut), Arg("frameRate", frameRate)}, [&] {
        QrokFileOut& f = live(mOut)->file;
        // The sentinel is handled before the range check, so that auto means no change and is
        // never judged as a rate. NaN does not match the sentinel and is caught by the check
        // below.
        if (isAutoD(frameRate)) return;
        // A rate of 0, below 0 or not finite would divide by zero in every later step.
        if (!std::isfinite(frameRate) || frameRate <= 0) FailWithCode(RokCode::BadOutput);
        // The rate waits in the shared settings until RokOut_PrepareVideo copies it into the
        // selected slot.
        f.frameRate = frameRate;
    });
}

ROK_API double RokVideoGetFrameRate(QrokOutput* mOut) {
    return RokExport<double>("RokVideoGetFrameRate", K_AUTO_DOUBLE, {Arg("mOut", mOut)},
                             [&] { return live(mOut)->file.frameRate; });
}

ROK_API void RokVideoSetKeepDuration(QrokOutput* mOut, RokBool keepDuration) {
    // Any non-zero value counts as true, and the getter reports it as -1. RokOut_PrepareVideo
    // passes it on to the slot in the same -1 or 0 form.
    RokExportVoid("RokVideoSetKeepDuration", {Arg("mOut", mOut), ArgBool("keepDuration", keepDuration)},
                  [&] { live(mOut)->file.keepDuration = keepDuration != 0; });
}

ROK_API RokBool RokVideoGetKeepDuration(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokVideoGetKeepDuration", 0, {Arg("mOut", mOut)},
        [&] { return live(mOut)->file.keepDuration ? -1 : 0; }, kResultBool);
}

ROK_API RokBool RokVideoHasCodecDlg(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokVideoHasCodecDlg", 0, {Arg("mOut", mOut)},
        [&] { return FFHasDlgVideo(OutVideoSlot(live(mOut))) ? -1 : 0; }, kResultBool);
}

ROK_API RokBool RokVideoShowCodecDlg(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokVideoShowCodecDlg", 0, {Arg("mOut", mOut)},
        [&] {
            QffVideo* s = OutVideoSlot(live(mOut));
            if (!s) return 0;
            // Size and depth are kept in the shared settings, so they are copied in first;
            // otherwise the dialog would work with what the last prepare left in the slot. These
            // are the requested values, not prepared ones.
            s->width = mOut->file.width;
            s->height = mOut->file.height;
            s->bpp = mOut->file.bpp;
            // Only a result above 0 is reported as true; 0 and negative results both become false.
            return FFSaveDlgVideo(mOut->file.saveOptions, *s) > 0 ? -1 : 0;
        },
        kResultBool);
}

ROK_API RokBool RokVideoAviCodecConfigDlg(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokVideoAviCodecConfigDlg", 0, {Arg("mOut", mOut)},
        [&] {
            // False when the slot's compressor offers no configuration dialog, as none of ours does.
            QffVideo* s = OutVideoSlot(live(mOut));
            return s && VfwCodecConfigure(s->codec, s->codecData) ? -1 : 0;
        },
        kResultBool);
}

// ---- audio ----

ROK_API void RokAudioSetFileName(QrokOutput* mOut, const char* fileName) {
    RokExportVoid("RokAudioSetFileName", {Arg("mOut", mOut), Arg("fileName", fileName)}, [&] {
        QrokFileOut& f = live(mOut)->file;
        f.audioFileName = fileName ? fileName : "";
        // The audio slot is chosen from the audio name alone, by the sound capability, so video
        // and sound can go to different formats. An unsuitable name deselects the slot.
        f.audioSlot = slotForName(f.audioFileName, kCapSound, AudioSlotIndex);
    });
}

ROK_API void RokAudioGetFileName(QrokOutput* mOut, char* fileName) {
    RokExportVoid("RokAudioGetFileName", {Arg("mOut", mOut), Arg("fileName", (const void*)fileName)},
                  [&] { copyName(live(mOut)->file.audioFileName, fileName); });
}

ROK_API void RokAudioSetFileFormat(QrokOutput* mOut, int32_t fileFmtId) {
    RokExportVoid("RokAudioSetFileFormat", {Arg("mOut", mOut), ArgFormat("fileFmtId", fileFmtId)}, [&] {
        // As on the video side, auto keeps the selection and a format without an audio slot clears
        // it.
        if (!isAuto(fileFmtId)) live(mOut)->file.audioSlot = AudioSlotIndex(fileFmtId);
    });
}

ROK_API int32_t RokAudioGetFileFormat(QrokOutput* mOut) {
    return slotField("RokAudioGetFileFormat", mOut, OutAudioSlot, &QffAudio::format, K_AUTO, 0, FFFormatName);
}

ROK_API void RokAudioSetFormat(QrokOutput* mOut, int32_t sampleRate, int32_t channels,
                               int32_t bitsPerChannel) {
    RokExportVoid(
        "RokAudioSetFormat",
        {Arg("mOut", mOut), Arg("sampleRate", sampleRate), Arg("channels", channels),
         Arg("bitsPerChannel", bitsPerChannel)},
        [&] {
            QrokFileOut& f = live(mOut)->file;
            if (isAuto(sampleRate) && isAuto(channels) && isAuto(bitsPerChannel)) return;
            // Parts left on auto are filled in from the current format before the check, so the
            // combination is judged as a whole. With 44100 Hz, 2 channels and 16 bits stored, a
            // call with 48000 and two autos gives 48000, 2, 16.
            const int32_t rate = isAuto(sampleRate) ? int32_t(f.audioFormat.samplesPerSec) : sampleRate;
            const int32_t ch = isAuto(channels) ? f.audioFormat.channels : channels;
            const int32_t bits = isAuto(bitsPerChannel) ? f.audioFormat.bitsPerSample : bitsPerChannel;
            // Formats no converter can produce are refused rather than stored.
            if (rate <= 0 || rate > 1000000 || ch <= 0 || ch > 255 ||
                (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                FailWithCode(RokCode::BadOutput);
            // Nothing is stored before this point, so a refused format leaves both the earlier
            // format and the flag as they were.
            f.audioFormatNotSet = false;
            f.audioFormat = FFPcmFormat(rate, ch, bits);
        });
}

ROK_API void RokAudioGetFormat(QrokOutput* mOut, int32_t* sampleRate, int32_t* channels,
                               int32_t* bitsPerChannel) {
    RokExportVoid("RokAudioGetFormat", {Arg("mOut", mOut)}, [&] {
        // Unlike RokVideoGetFormat, this does not prepare the slot. It reports the stored format,
        // which RokOut_PrepareAudio may later replace with the slot's input format.
        const FFWaveFormat& wf = live(mOut)->file.audioFormat;
        if (sampleRate) *sampleRate = int32_t(wf.samplesPerSec);
        if (channels) *channels = wf.channels;
        if (bitsPerChannel) *bitsPerChannel = wf.bitsPerSample;
    });
}

ROK_API void RokAudioSetCodec(QrokOutput* mOut, int32_t codecId) {
    RokExportVoid("RokAudioSetCodec", {Arg("mOut", mOut), Arg("codecId", codecId)}, [&] {
        // The audio codec, bit rate and quality all live in the selected audio slot, so they are
        // dropped when no format has been chosen yet.
        if (!isAuto(codecId)) withAudioSlot(mOut, [&](QffAudio& s) { s.codec = codecId; });
    });
}

ROK_API int32_t RokAudioGetCodec(QrokOutput* mOut) {
    return slotField("RokAudioGetCodec", mOut, OutAudioSlot, &QffAudio::codec, K_AUTO);
}

ROK_API void RokAudioSetBitRate(QrokOutput* mOut, int32_t kbps) {
    RokExportVoid("RokAudioSetBitRate", {Arg("mOut", mOut), Arg("kbps", kbps)}, [&] {
        if (!isAuto(kbps)) withAudioSlot(mOut, [&](QffAudio& s) { s.bitRate = kbps; });
    });
}

ROK_API int32_t RokAudioGetBitRate(QrokOutput* mOut) {
    return slotField("RokAudioGetBitRate", mOut, OutAudioSlot, &QffAudio::bitRate, K_AUTO);
}

ROK_API void RokAudioSetQuality(QrokOutput* mOut, double quality) {
    RokExportVoid("RokAudioSetQuality", {Arg("mOut", mOut), Arg("quality", quality)}, [&] {
        if (!isAutoD(quality)) withAudioSlot(mOut, [&](QffAudio& s) { s.quality = quality; });
    });
}

ROK_API double RokAudioGetQuality(QrokOutput* mOut) {
    return slotField("RokAudioGetQuality", mOut, OutAudioSlot, &QffAudio::quality, K_AUTO_DOUBLE);
}

ROK_API void RokAudioSetTruncateToVideo(QrokOutput* mOut, RokBool truncateAudio) {
    // This is a shared setting, stored whether or not an audio slot is selected.
    RokExportVoid("RokAudioSetTruncateToVideo", {Arg("mOut", mOut), ArgBool("truncateAudio", truncateAudio)},
                  [&] { live(mOut)->file.truncateAudio = truncateAudio != 0; });
}

ROK_API RokBool RokAudioGetTruncateToVideo(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokAudioGetTruncateToVideo", 0, {Arg("mOut", mOut)},
        [&] { return live(mOut)->file.truncateAudio ? -1 : 0; }, kResultBool);
}

ROK_API RokBool RokAudioHasCodecDlg(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokAudioHasCodecDlg", 0, {Arg("mOut", mOut)},
        [&] { return FFHasDlgAudio(OutAudioSlot(live(mOut))) ? -1 : 0; }, kResultBool);
}

ROK_API RokBool RokAudioShowCodecDlg(QrokOutput* mOut) {
    return RokExport<RokBool>(
        "RokAudioShowCodecDlg", 0, {Arg("mOut", mOut)},
        [&] {
            QffAudio* s = OutAudioSlot(live(mOut));
            if (!s) return 0;
            // The sound format is passed separately because it is kept in the shared settings and
            // not in the slot.
            return FFSaveDlgAudio(mOut->file.saveOptions, *s, mOut->file.audioFormat) > 0 ? -1 : 0;
        },
        kResultBool);
}

// ---- AVI information ----

ROK_API void RokAviAddCustomInfo(QrokOutput* mOut, const char* tagId, const char* value) {
    RokExportVoid("RokAviAddCustomInfo", {Arg("mOut", mOut), Arg("tagId", tagId), Arg("value", value)}, [&] {
        auto& pairs = live(mOut)->file.saveOptions.pairs;
        // Once the list holds kMaxAviInfo entries, further ones are dropped without an error.
        // Entries are appended without a search, so adding the same tag twice gives two entries.
        if (pairs.size() >= size_t(kMaxAviInfo)) return;
        AviInfoPair p;
        // At most four characters of the tag are taken, and a shorter one is padded with zeros. A
        // null tag leaves the field at its default.
        if (tagId) std::strncpy(p.tag, tagId, 4);
        // The value is cut to 255 bytes, counted in bytes and not characters, so a multi-byte
        // character at the end can be split.
        p.value = std::string(value ? value : "").substr(0, 255);
        pairs.push_back(std::move(p));
    });
}

ROK_API void RokAviClearCustomInfo(QrokOutput* mOut) {
    RokExportVoid("RokAviClearCustomInfo", {Arg("mOut", mOut)}, [&] {
        FFSaveOptions& o = live(mOut)->file.saveOptions;
        o.pairs.clear();
        // The dialog texts are emptied one by one, which keeps their number and positions
        // unchanged.
        for (std::string& t : o.dialogTexts) t.clear();
    });
}

// ---- bytes written by a running conversion ----

ROK_API double RokVideoGetBytesWritten(QrokOutput* mOut) {
    return RokExport<double>("RokVideoGetBytesWritten", 0.0, {Arg("mOut", mOut)}, [&] {
        // The writer pointer is set while a conversion runs. At other times it is null and the
        // result is 0, which therefore does not mean that an earlier file was empty.
        const UniRec* w = live(mOut)->curVideoWriter;
        return w ? w->videoBytes : 0.0;
    });
}

ROK_API double RokAudioGetBytesWritten(QrokOutput* mOut) {
    return RokExport<double>("RokAudioGetBytesWritten", 0.0, {Arg("mOut", mOut)}, [&] {
        const UniRec* w = live(mOut)->curAudioWriter;
        return w ? w->audioBytes : 0.0;
    });
}

}  // extern "C"

// ---- presets ----

namespace {

constexpr int32_t kAspect4to3 = 2, kAspectSquare = 1;
constexpr int32_t kHdCrf = 20;

// The table below fills these fields by position, so a new or moved field shifts the meaning of
// each row without a compile error. A row that stops early gets the 4:3 aspect and a quality of 0,
// which applyPreset takes as leave the slot's quality alone.
struct Preset {
    int32_t videoFormat, videoCodec, kbps, minKbps, maxKbps;
    int32_t palWidth, palHeight, ntscWidth, ntscHeight;
    int32_t audioFormat, audioCodec, audioKbps, sampleRate;
    int32_t aspect = kAspect4to3;
    double quality = 0;  // the constant rate factor for H.264
};

// The first letter goes into the lowest byte, as in AVI codec tags: 'X' 0x58, 'V' 0x56, 'I' 0x49
// and 'D' 0x44 give 0x44495658. The top letter is shifted as unsigned, so that the shift cannot
// overflow a signed int.
constexpr int32_t kXvid = int32_t('X' | 'V' << 8 | 'I' << 16 | uint32_t('D') << 24);
constexpr int32_t kDivx = int32_t('D' | 'I' << 8 | 'V' << 16 | uint32_t('X') << 24);

// Disc presets keep to what players accept: SVCD sound at 224 kbit/s stays under the
// 2.78 Mbit/s ceiling with the video peak, and DVD sound is 48 kHz.
constexpr Preset kPresets[] = {
    {kFmtMPEG, 1, 1150, 1150, 1150, 352, 288, 352, 240, kFmtMPEG, 2, 224, 44100},
    {kFmtMPEG, 3, 2376, 1982, 2420, 480, 576, 480, 480, kFmtMPEG, 2, 224, 44100},
    {kFmtMPEG, 4, 6000, 2500, 8000, 720, 576, 720, 480, kFmtMPEG, 4, 192, 48000},
    {kFmtAVI, kXvid, 700, 0, 1400, 720, 576, 720, 480, kFmtAVI, 85, 128, 44100},
    {kFmtAVI, kDivx, 780, 0, 1560, 720, 576, 720, 480, kFmtAVI, 85, 128, 44100},
    // High definition: H.264 at a constant quality with square pixels, AAC sound.
    {kFmtMP4, kMpgH264, 0, 0, 0, 1920, 1080, 1920, 1080, kFmtMP4, kMpgAudioAac, 192, 48000, kAspectSquare,
     kHdCrf},
    {kFmtMP4, kMpgH264, 0, 0, 0, 1280, 720, 1280, 720, kFmtMP4, kMpgAudioAac, 192, 48000, kAspectSquare,
     kHdCrf},
};

void applyPreset(QrokOutput* h, const Preset& p, bool ntsc) {
    QrokFileOut& f = h->file;
    // The slot has to be selected before OutVideoSlot is called, or the codec and rates would land
    // in the slot of the previous format.
    f.videoSlot = VideoSlotIndex(p.videoFormat);
    if (QffVideo* s = OutVideoSlot(h)) {
        s->codec = p.videoCodec;
        applyBitRates(*s, p.kbps, p.minKbps, p.maxKbps);
        s->aspectRatio = p.aspect;
        if (p.quality > 0) s->quality = p.quality;
    }
    // The size and the sound format are marked as set, just as if the host had called the setters.
    // File names are left alone, and setting one afterwards selects the slot anew from the name.
    f.sizeNotSet = false;
    f.width = ntsc ? p.ntscWidth : p.palWidth;
    f.height = ntsc ? p.ntscHeight : p.palHeight;
    f.bpp = 24;
    // The NTSC rate is the exact fraction, about 29.97 frames per second. For the high definition
    // presets both sizes are equal, so the ntsc flag changes only this rate.
    f.frameRate = ntsc ? 30000.0 / 1001.0 : 25.0;
    f.keepDuration = true;
    f.audioSlot = AudioSlotIndex(p.audioFormat);
    if (QffAudio* s = OutAudioSlot(h)) {
        s->codec = p.audioCodec;
        s->bitRate = p.audioKbps;
    }
    f.audioFormatNotSet = false;
    f.audioFormat = FFPcmFormat(p.sampleRate, 2, 16);
}

}  // namespace

extern "C" ROK_API int32_t RokSetFormatPreset(QrokOutput* mOut, int32_t preset, RokBool ntsc) {
    return RokExport<int32_t>("RokSetFormatPreset", 0,
                              {Arg("mOut", mOut), Arg("preset", preset), ArgBool("ntsc", ntsc)}, [&] {
                                  // The handle is checked even when the preset number is out of
                                  // range. The table has seven rows, so 0 to 6 are valid and other
                                  // numbers change nothing. The result is 0 either way and does
                                  // not tell whether a preset was applied.
                                  live(mOut);
                                  if (preset >= 0 && preset < int32_t(std::size(kPresets)))
                                      applyPreset(mOut, kPresets[preset], ntsc != 0);
                                  return 0;
                              });
}
