// Source requests and the bridges between the conversion loop and the host's callbacks.
#pragma once

#include <cstdint>
#include <string>

#include "librok/engine/output.h"

namespace rok {

// Request types a host answers with.
enum SourceType : int32_t { kSrcSilence = 0, kSrcFile = 1, kSrcMemory = 3, kSrcSkip = 4 };

// One request for the next video or audio source; valid only during a source callback.
struct SourceRequest {
    void* source = nullptr;  // file name, image record or sound record
    int32_t type = K_AUTO;
    int32_t number = 0;      // incremented after every answer but "skip"
    int32_t start = K_AUTO;  // video frames from 1, audio samples from 0
    int32_t length = K_AUTO;
    double startTime = K_AUTO_DOUBLE;
    double lengthTime = K_AUTO_DOUBLE;
    int32_t repeat = 1;
    double frameRate = K_AUTO_DOUBLE;
    int32_t direction = 1;
    int32_t sequenceMode = 0;
    int32_t finished = 0;
    int32_t keyFrame = 0;  // the source's first frame begins a GOP
};

// Record handed to the video function bridge.
struct FrameFuncRec {
    int32_t counter = 0;
    Qimg* read = nullptr;
    Qimg* spare = nullptr;
    Qimg* result = nullptr;  // image to write, null to drop the frame
};

// Record handed to the audio function bridge.
struct SampleFuncRec {
    RokSound* read = nullptr;
    RokSound* spare = nullptr;   // required: blocks of another format are converted into it
    RokSound* result = nullptr;  // block to write, null when empty
    int32_t count = 0;
};

// What the loop reports once per step.
struct ProgressRec {
    int32_t frames = 0;
    double videoSeconds = 0;
    int32_t samplePos = 0;
    double audioSeconds = 0;
    UniRec* videoWriter = nullptr;
    UniRec* audioWriter = nullptr;
};

// Stop code of the running conversion: 0 running, 1 stop and delete, 2 stop and keep.
extern int32_t gConStopCode;

// Shared buffers of the conversion in progress (process-wide).
Qimg* SourceImage();
RokSound* SourceSound();
const std::string& SourceFileName(int32_t kind);  // kCurKindVideo or kCurKindAudio
// Frees the shared image, sound and name buffers at the end of a conversion.
void SourcesRelease();

// Captures the handle's progress callback for the run (RokConvert does this first).
void CaptureUserProgress(QrokOutput* h);

// Bridges. Host callbacks run inside a guard: a throwing host is reported as code 100.
void RokVideoSourceCBF_(QrokOutput* h, SourceRequest* req);
void RokAudioSourceCBF_(QrokOutput* h, SourceRequest* req);
Qimg* RokVideoFuncCBF_(QrokOutput* h, FrameFuncRec* rec);
RokSound* RokAudioFuncCBF_(QrokOutput* h, SampleFuncRec* rec);
void RokProgressCBF_(QrokOutput* h, const ProgressRec* rec);
void CallUserProgress_(QrokOutput* h, int32_t status);
void RokErrorCBF_(QrokOutput* h, const char* fileName, int32_t* action);

}  // namespace rok
