// The output handle: conversion context, per-format settings slots, presets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "librok/engine/predict.h"
#include "librok/formats/uni.h"
#include "librok/frame/rok.h"

namespace rok {

// Settings of one video output format.
struct QffVideo {
    int32_t format = 0;
    int32_t codec = 0;  // a FourCC for AVI, a small code for the other formats
    std::vector<uint8_t> codecData;
    double frameRate = 0;
    int32_t keepDuration = 0;
    int32_t bitRate = 0;  // kbit/s
    int32_t maxBitRate = 0;
    int32_t minBitRate = 0;
    int32_t keyFrameEvery = 0;
    double quality = 0;
    int32_t aspectRatio = 0;
    int32_t width = 0, height = 0, bpp = 0;
    bool hasDialog = false;
};

// Settings of one audio output format.
struct QffAudio {
    int32_t format = 0;
    int32_t codec = 0;  // a wave format tag for AVI
    std::optional<FFWaveFormat> outFormat;
    int32_t bitRate = 0;  // kbit/s
    double quality = 0;
    bool hasDialog = false;
    FFWaveFormat inputPcm = {};  // the input the output format was chosen for
};

constexpr int kVideoSlots = 17;
constexpr int kAudioSlots = 7;
extern const int32_t kVideoSlotFormats[kVideoSlots];
extern const int32_t kAudioSlotFormats[kAudioSlots];

// Slot index of a format, K_AUTO when the format has no slot of that kind.
int32_t VideoSlotIndex(int32_t format);
int32_t AudioSlotIndex(int32_t format);

void FFVideoInit(QffVideo* slot, int32_t format);
void FFAudioInit(QffAudio* slot, int32_t format);
// Adapts the slot to its size and depth (AVI codec fallback, MPEG macroblock rounding).
void FFVideoPrepare(QffVideo* slot);
// Chooses the slot's output format for the given PCM input; false when impossible.
bool FFAudioPrepare(QffAudio* slot, const FFWaveFormat& input);

struct QrokFileOut {
    bool videoFileOpen = false;
    bool audioFileOpen = false;
    bool sameFile = false;
    FFSaveOptions saveOptions;
    bool sizeNotSet = true;
    QffVideo video[kVideoSlots];
    int32_t videoSlot = K_AUTO;
    std::string videoFileName;
    int32_t width = 320, height = 240, bpp = 24;
    int32_t dithering = 0;
    double frameRate = 30.0;
    bool keepDuration = false;
    bool audioFormatNotSet = true;
    QffAudio audio[kAudioSlots];
    int32_t audioSlot = K_AUTO;
    std::string audioFileName;
    FFWaveFormat audioFormat = {};
    bool truncateAudio = true;
    UniRec videoWriter;  // direct writing (RokWriteImage), closed by RokWriteClose and RokFree
    UniRec audioWriter;
};

struct SourceRequest;
struct FrameFuncRec;
struct SampleFuncRec;

}  // namespace rok

// The handle the host holds (opaque in rok.h).
struct QrokOutput {
    rok::UniRec* curVideoWriter = nullptr;  // set by the progress bridge during a conversion
    rok::UniRec* curAudioWriter = nullptr;
    rok::QrokFileOut file;
    RokVideoSourceCB videoSource = nullptr;
    RokVideoFuncCB videoFunc = nullptr;
    RokAudioSourceCB audioSource = nullptr;
    RokAudioFuncCB audioFunc = nullptr;
    RokProgressCB progress = nullptr;
    RokErrorCB error = nullptr;
    int32_t curKind = 0;  // 1 video, 2 audio, while a bridge runs
    rok::SourceRequest* curRequest = nullptr;
    void* curFuncRec = nullptr;
    int32_t framesDelivered = 0;
    int32_t samplesDelivered = 0;
    bool paletteFlag = false;
    bool abortRequest = false;
    int32_t status = 0;
    rok::Predictor videoPredictor;
    double videoSeconds = 0;
    int32_t framesDone = 0;
    rok::Predictor audioPredictor;
    double audioSeconds = 0;
    int32_t samplesDone = 0;
    intptr_t userData = 0;
};

namespace rok {

enum : int32_t { kCurKindVideo = 1, kCurKindAudio = 2 };

// Process-wide switches.
extern bool gMpeg2Enabled;
extern bool gMpeg4Enabled;

// The selected slots, null when none is selected.
QffVideo* OutVideoSlot(QrokOutput* h);
QffAudio* OutAudioSlot(QrokOutput* h);

void RokOut_Reset(QrokOutput* h);
bool RokOut_PrepareVideo(QrokOutput* h);
bool RokOut_PrepareAudio(QrokOutput* h);

// The live-handle check every output export makes; raises "invalid handle" for stale pointers.
QrokOutput* OutCheck(QrokOutput* h);
bool OutIsLive(const QrokOutput* h);

}  // namespace rok
