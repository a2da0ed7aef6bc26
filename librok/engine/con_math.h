// Arithmetic of the conversion loop: source ranges, frame-rate matching and sound chunk sizes.
#pragma once

#include <cstdint>

namespace rok {

// A range asked for by a source request; K_AUTO fields mean "not given".
struct RangeRequest {
    int32_t start;  // video: 1-based frame; audio: 0-based sample
    int32_t length;
    double startTime;   // seconds
    double lengthTime;  // seconds
};

// Resolved video range: first frame (1-based) to read, frames to read and the step.
struct VideoRange {
    bool valid = false;  // false: the source has no frames to give
    int64_t start = 0;
    int64_t length = 0;
    int32_t step = 1;
};

// Frames of a video source to read, clamped to what the source holds.
VideoRange ResolveVideoRange(const RangeRequest& req, double rate, int64_t frameCount, int32_t direction);

struct AudioRange {
    bool valid = false;  // false: the source has no samples to give
    int64_t start = 0;   // 0-based
    int64_t length = 0;
};

AudioRange ResolveAudioRange(const RangeRequest& req, double rate, int64_t sampleCount);

// Output frames per source frame; 1 when the source rate is unknown.
double FrameRateRatio(double outputRate, double sourceRate);

// How often the current source frame is written, advancing the carry of not yet written output
// frames. With keep-duration off a frame is written once; on, slower sources repeat frames and
// faster ones drop them, and the first frame of a run is always written.
int32_t FrameRepeatCount(double& carry, double ratio, bool firstFrame, bool keepDuration);

// Samples of the next sound chunk that keeps the sound level with the video written so far.
int64_t AudioChunkSamples(bool haveVideo, bool flush, bool oneSecond, int64_t framesSinceChunk,
                          double sampleRate, double videoRate);

bool IsAutoDouble(double v);

}  // namespace rok
