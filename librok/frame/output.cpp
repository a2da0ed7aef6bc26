// The output record: slot defaults, reset, preparation of the video and audio slots, presets.
#include "librok/frame/output.h"

#include <algorithm>
#include <cstring>

#include "librok/formats/fmt_mpeg_rules.h"
#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"

namespace rok {

bool gMpeg2Enabled = false;
bool gMpeg4Enabled = false;

// The position in this table is the slot number: RokOut_Reset gives video[i] the format at index i
// and VideoSlotIndex searches the same table, so kFmtBMP is slot 2 and kFmtMPEG slot 10.
// Reordering it renumbers the slots.
const int32_t kVideoSlotFormats[kVideoSlots] = {kFmtTGA, kFmtPCX,  kFmtBMP, kFmtGIF,  kFmtFLIC, kFmtAVI,
                                                kFmtHAV, kFmtJPEG, kFmtPNG, kFmtTIFF, kFmtMPEG, kFmtSGI,
                                                kFmtRAS, kFmtPNM,  kFmtXPM, kFmtOGG,  kFmtMP4};
// Audio slots are numbered apart from video slots: kFmtAVI is 0 here but 5 in the video table, so
// an index from one table must not be used with the other.
const int32_t kAudioSlotFormats[kAudioSlots] = {kFmtAVI, kFmtHAV, kFmtMPEG, kFmtWAV,
                                                kFmtMPA, kFmtOGG, kFmtAC3};

namespace {

constexpr int32_t fourCC(char a, char b, char c, char d) {
    // The first character lands in the lowest byte, so 'c','v','i','d' gives 0x64697663. Each char
    // passes through uint8_t first, because a negative char would otherwise sign-extend over the
    // higher bytes.
    return int32_t(uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
                   uint32_t(uint8_t(d)) << 24);
}
constexpr int32_t kCinepak = fourCC('c', 'v', 'i', 'd');

int32_t slotIndex(const int32_t* formats, int count, int32_t format) {
    for (int i = 0; i < count; ++i)
        if (formats[i] == format) return i;
    // A format missing from the table yields K_AUTO, the same value RokOut_Reset stores while no
    // slot is chosen.
    return K_AUTO;
}

// MPEG pictures are coded in whole macroblocks.
int32_t macroblockRound(int32_t x) {
    // Adding 8 before the integer division rounds to the nearest multiple of 16, halves upward:
    // 100 becomes 96, 120 becomes 128 and 240 stays. The lower bound of 16 also catches zero and
    // negative sizes.
    return std::max(16, (x + 8) / 16 * 16);
}

}  // namespace

int32_t VideoSlotIndex(int32_t format) {
    return slotIndex(kVideoSlotFormats, kVideoSlots, format);
}
int32_t AudioSlotIndex(int32_t format) {
    return slotIndex(kAudioSlotFormats, kAudioSlots, format);
}

// The whole slot is overwritten before the format's defaults go in, so earlier settings are lost.
// Formats without a case keep the plain QffVideo member defaults.
void FFVideoInit(QffVideo* slot, int32_t format) {
    *slot = QffVideo{};
    slot->format = format;
    switch (format) {
        case kFmtTGA:
        case kFmtSGI:
        case kFmtRAS:
        case kFmtPNM:
            slot->codec = 1;
            slot->hasDialog = true;
            break;
        case kFmtAVI:
            slot->codec = kCinepak;
            slot->quality = 100.0;
            slot->hasDialog = true;
            break;
        case kFmtHAV:
            slot->codec = 2;
            slot->keyFrameEvery = 25;
            slot->hasDialog = true;
            break;
        case kFmtJPEG:
            slot->quality = 85.0;
            slot->hasDialog = true;
            break;
        case kFmtPNG:
            slot->codec = 7;
            slot->hasDialog = true;
            break;
        case kFmtTIFF:
            slot->codec = 5;
            slot->hasDialog = true;
            break;
        case kFmtMPEG:
        case kFmtMP4:
            // MPEG and MP4 share their rate defaults and differ only in the codec number.
            slot->codec = format == kFmtMP4 ? 5 : 0;
            slot->bitRate = 1700;
            slot->maxBitRate = 1856;
            slot->minBitRate = 0;
            slot->aspectRatio = 1;
            slot->hasDialog = true;
            break;
        case kFmtOGG:
            slot->quality = 2.5;
            break;
        default:
            break;
    }
}

// Works like FFVideoInit: a full overwrite first, then per-format values. A format without a case,
// such as kFmtHAV, keeps the QffAudio member defaults.
void FFAudioInit(QffAudio* slot, int32_t format) {
    *slot = QffAudio{};
    slot->format = format;
    switch (format) {
        case kFmtAVI:
            slot->codec = 1;
            slot->hasDialog = true;
            break;
        case kFmtMPEG:
        case kFmtMPA:
            slot->codec = 2;
            slot->bitRate = 224;
            slot->hasDialog = true;
            break;
        case kFmtWAV:
            slot->codec = 1;
            break;
        case kFmtOGG:
            slot->quality = 2.0;
            slot->hasDialog = true;
            break;
        case kFmtAC3:
            slot->codec = 4;
            slot->bitRate = 192;
            slot->hasDialog = true;
            break;
        default:
            break;
    }
}

// Expects width and height to be filled in already and may change them, so the caller has to read
// them back. Only kFmtMPEG is rounded; kFmtMP4 sizes pass through as given.
void FFVideoPrepare(QffVideo* slot) {
    // AVI compressors are chosen by FourCC at write time; an unknown one falls back there.
    if (slot->format == kFmtMPEG) {
        slot->width = macroblockRound(slot->width);
        slot->height = macroblockRound(slot->height);
    }
}

// Derives the format the slot will take from the input and stores it in both outFormat and
// inputPcm. On false the slot is left untouched.
bool FFAudioPrepare(QffAudio* slot, const FFWaveFormat& input) {
    if (input.samplesPerSec == 0 || input.channels == 0) return false;
    const int32_t rate = int32_t(input.samplesPerSec), channels = input.channels, bits = input.bitsPerSample;
    FFWaveFormat out = input;
    switch (slot->format) {
        case kFmtAVI:
            // When outFormat is already set and the input matches the stored inputPcm byte for
            // byte, the earlier outFormat is kept. A changed input falls through and replaces it.
            if (slot->outFormat && std::memcmp(&slot->inputPcm, &input, sizeof input) == 0) return true;
            out = input;
            break;
        case kFmtMPEG:
        case kFmtMPA:
        case kFmtAC3: {
            // The last argument is true for kFmtMPEG only, not for kFmtMPA or kFmtAC3. Rate and
            // channels come from the result, while the sample size is fixed at 16 bits.
            const MpgPcmFormat m = MpgAudioFormat({rate, channels, bits}, slot->format == kFmtMPEG);
            out = FFPcmFormat(m.sampleRate, m.channels, 16);
            break;
        }
        case kFmtOGG:
            // Only the rate is limited and the channel count is kept: 96000 becomes 48000, 6000
            // becomes 8000 and 44100 stays.
            out = FFPcmFormat(std::clamp(rate, 8000, 48000), channels, 16);
            break;
        default:
            break;
    }
    slot->outFormat = out;
    // inputPcm receives the adjusted format, not the caller's, which is how RokOut_PrepareAudio
    // learns what was settled on.
    slot->inputPcm = out;
    return true;
}

// Returns a pointer into the record itself, or null when the stored index is outside the table, so
// callers must test it.
QffVideo* OutVideoSlot(QrokOutput* h) {
    const int32_t i = h->file.videoSlot;
    return i >= 0 && i < kVideoSlots ? &h->file.video[i] : nullptr;
}

QffAudio* OutAudioSlot(QrokOutput* h) {
    const int32_t i = h->file.audioSlot;
    return i >= 0 && i < kAudioSlots ? &h->file.audio[i] : nullptr;
}

void RokOut_Reset(QrokOutput* h) {
    TagScope tag("Common.RokOut_Reset");
    QrokFileOut& f = h->file;
    for (int i = 0; i < kVideoSlots; ++i) FFVideoInit(&f.video[i], kVideoSlotFormats[i]);
    for (int i = 0; i < kAudioSlots; ++i) FFAudioInit(&f.audio[i], kAudioSlotFormats[i]);
    f.videoFileOpen = f.audioFileOpen = f.sameFile = false;
    // The size below is only a default, and this flag records that no caller has set one;
    // audioFormatNotSet does the same for the audio format.
    f.sizeNotSet = true;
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

// Copies the general file settings into the chosen slot, lets FFVideoPrepare adjust them, then
// copies the result back. Returns false with nothing changed when no valid slot is selected.
bool RokOut_PrepareVideo(QrokOutput* h) {
    TagScope tag("Common.RokOut_PrepareVideo");
    QffVideo* slot = OutVideoSlot(h);
    if (!slot) return false;
    QrokFileOut& f = h->file;
    slot->width = f.width;
    slot->height = f.height;
    const int32_t depth = FFWriterDepth(slot->format, f.bpp);
    // A depth of zero or less from FFWriterDepth leaves the requested bpp in force.
    slot->bpp = depth > 0 ? depth : f.bpp;
    slot->frameRate = f.frameRate;
    slot->keepDuration = f.keepDuration ? -1 : 0;
    FFVideoPrepare(slot);
    // The record must agree with the slot after adjustment: a 100x100 MPEG request leaves 96x96 in
    // both.
    f.width = slot->width;
    f.height = slot->height;
    f.bpp = slot->bpp;
    return true;
}

bool RokOut_PrepareAudio(QrokOutput* h) {
    TagScope tag("Common.RokOut_PrepareAudio");
    QffAudio* slot = OutAudioSlot(h);
    // The null test has to come first, since FFAudioPrepare dereferences the slot. On either
    // failure audioFormat keeps its old value.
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
