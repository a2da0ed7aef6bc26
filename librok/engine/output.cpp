// The output record: slot defaults, reset, preparation of the video and audio slots, presets.
#include "librok/engine/output.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"

namespace rok {

namespace {

// The position in the format list doubles as the slot index, because RokOut_Reset builds the slot
// vectors in the order of these same lists.
int32_t slotIndex(std::span<const int32_t> formats, int32_t format) {
    const auto it = std::find(formats.begin(), formats.end(), format);
    return it == formats.end() ? K_AUTO : int32_t(it - formats.begin());
}

}  // namespace

int32_t VideoSlotIndex(int32_t format) {
    return slotIndex(FFVideoSlotFormats(), format);
}
int32_t AudioSlotIndex(int32_t format) {
    return slotIndex(FFAudioSlotFormats(), format);
}

QffVideo* OutVideoSlot(QrokOutput* h) {
    // An index outside the vector, such as K_AUTO when nothing is selected, yields null, so
    // callers test the pointer and not the index. The pointer refers into the handle's own vector.
    const int32_t i = h->file.videoSlot;
    return i >= 0 && size_t(i) < h->file.video.size() ? &h->file.video[size_t(i)] : nullptr;
}

QffAudio* OutAudioSlot(QrokOutput* h) {
    const int32_t i = h->file.audioSlot;
    return i >= 0 && size_t(i) < h->file.audio.size() ? &h->file.audio[size_t(i)] : nullptr;
}

void RokOut_Reset(QrokOutput* h) {
    TagScope tag("Common.RokOut_Reset");
    QrokFileOut& f = h->file;
    const std::span<const int32_t> videoFormats = FFVideoSlotFormats(), audioFormats = FFAudioSlotFormats();
    // Each format gets its own slot, so settings made for one format survive a switch to another
    // until the next reset.
    f.video.resize(videoFormats.size());
    f.audio.resize(audioFormats.size());
    for (size_t i = 0; i < videoFormats.size(); ++i) FFVideoInit(&f.video[i], videoFormats[i]);
    for (size_t i = 0; i < audioFormats.size(); ++i) FFAudioInit(&f.audio[i], audioFormats[i]);
    f.videoFileOpen = f.audioFileOpen = f.sameFile = false;
    f.sizeNotSet = true;
    // No slot is selected at first. Until a file name, a format or a preset picks one, the
    // per-slot setters have nothing to write to.
    f.videoSlot = f.audioSlot = K_AUTO;
    f.videoFileName.clear();
    f.audioFileName.clear();
    f.width = 320;
    f.height = 240;
    f.bpp = 24;
    f.dithering = 0;
    f.frameRate = 30.0;
    f.keepDuration = false;
    f.audioFormatNotSet = true;
    f.audioFormat = FFPcmFormat(44100, 2, 16);
    f.truncateAudio = true;
    h->curVideoWriter = h->curAudioWriter = nullptr;
    h->videoSource = nullptr;
    h->videoFunc = nullptr;
    h->audioSource = nullptr;
    h->audioFunc = nullptr;
    h->progress = nullptr;
    h->error = nullptr;
    h->curKind = 0;
    h->curRequest = nullptr;
    h->curFuncRec = nullptr;
    h->framesDelivered = h->samplesDelivered = 0;
    h->paletteFlag = h->abortRequest = false;
    h->status = 0;
    Predict_Init(h->videoPredictor);
    Predict_Init(h->audioPredictor);
    h->videoSeconds = h->audioSeconds = 0;
    h->framesDone = h->samplesDone = 0;
    h->userData = 0;
}

bool RokOut_PrepareVideo(QrokOutput* h) {
    TagScope tag("Common.RokOut_PrepareVideo");
    QffVideo* slot = OutVideoSlot(h);
    if (!slot) return false;
    QrokFileOut& f = h->file;
    // The slot works on copies of the shared settings. Size and depth are copied back after
    // FFVideoPrepare, so the handle then reports what the slot settled on; the frame rate is not
    // copied back.
    slot->width = f.width;
    slot->height = f.height;
    // A depth of 0 or less counts as no answer from the writer, and the requested depth stays.
    const int32_t depth = FFWriterDepth(slot->format, f.bpp);
    slot->bpp = depth > 0 ? depth : f.bpp;
    slot->frameRate = f.frameRate;
    slot->keepDuration = f.keepDuration ? -1 : 0;
    FFVideoPrepare(slot);
    f.width = slot->width;
    f.height = slot->height;
    f.bpp = slot->bpp;
    return true;
}

bool RokOut_PrepareAudio(QrokOutput* h) {
    TagScope tag("Common.RokOut_PrepareAudio");
    QffAudio* slot = OutAudioSlot(h);
    // Both failures return before the write below, which replaces the shared format with the input
    // format the slot settled on.
    if (!slot || !FFAudioPrepare(slot, h->file.audioFormat)) return false;
    h->file.audioFormat = slot->inputPcm;
    return true;
}

bool OutIsLive(const QrokOutput* h) {
    return LiveHandles<QrokOutput>().contains(h);
}

QrokOutput* OutCheck(QrokOutput* h) {
    return LiveHandles<QrokOutput>().check(h);
}

}  // namespace rok
