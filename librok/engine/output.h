// The output handle: conversion context, per-format settings slots, presets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "librok/engine/predict.h"
#include "librok/formats/uni.h"
#include "librok/frame/rok.h"

namespace rok {

// Slot index of a format, K_AUTO when the format has no slot of that kind.
int32_t VideoSlotIndex(int32_t format);
int32_t AudioSlotIndex(int32_t format);

struct QrokFileOut {
    bool videoFileOpen = false;
    bool audioFileOpen = false;
    bool sameFile = false;
    FFSaveOptions saveOptions;
    bool sizeNotSet = true;
    std::vector<QffVideo> video;  // one per format with a video slot, in identifier order
    int32_t videoSlot = K_AUTO;
    std::string videoFileName;
    int32_t width = 320, height = 240, bpp = 24;
    int32_t dithering = 0;
    double frameRate = 30.0;
    bool keepDuration = false;
    bool audioFormatNotSet = true;
    std::vector<QffAudio> audio;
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

struct PalQuant;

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
    PalQuant* paletteStats = nullptr;  // colour counts of the palette pass, then its palette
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
