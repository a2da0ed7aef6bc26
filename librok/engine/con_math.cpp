// Arithmetic of the conversion loop.
#include "librok/engine/con_math.h"

#include <algorithm>
#include <cmath>

#include "librok/frame/rok.h"

namespace rok {

// Turns a host's range request into exact frames or samples, and frame rates into write counts.
// Explicit positions win over seconds, and a field left open both ways means the start or the
// whole of the source. Nothing is remembered between calls; the caller keeps the carry of
// FrameRepeatCount. The marker for an open time is matched within 0.0001, not bit for bit.
bool IsAutoDouble(double v) {
    return std::fabs(v - K_AUTO_DOUBLE) < 0.0001;
}

namespace {

// Trunc(seconds × rate + 0.4999), kept inside 64 bits for hostile values.
int64_t QuantsOf(double seconds, double rate) {
    // Rounds to the nearest count, with an exact half going down: 0.1 s at 25 per second is 2.5,
    // plus 0.4999 is 2.9999, so 2.
    const double q = std::trunc(seconds * rate + 0.4999);
    if (!std::isfinite(q)) return 0;
    return static_cast<int64_t>(std::clamp(q, -9.0e15, 9.0e15));
}

}  // namespace

VideoRange ResolveVideoRange(const RangeRequest& req, double rate, int64_t frameCount, int32_t direction) {
    int64_t start = req.start;
    // Frames count from 1: a start of 2 s at 25 fps gives 50 + 1 = 51.
    if (req.start == K_AUTO) start = IsAutoDouble(req.startTime) ? 1 : QuantsOf(req.startTime, rate) + 1;
    int64_t length = req.length;
    if (req.length == K_AUTO)
        length = IsAutoDouble(req.lengthTime) ? frameCount : QuantsOf(req.lengthTime, rate);

    VideoRange r;
    if (frameCount < start || length == 0) return r;
    start = std::clamp<int64_t>(start, 1, frameCount);
    length = std::clamp<int64_t>(length, 1, frameCount - start + 1);
    r.valid = true;
    r.length = length;
    if (direction == -1) {
        r.step = -1;
        // Reading backwards starts at the far end: start 11 with length 10 reads frames 20 down to
        // 11.
        r.start = start + length - 1;
    } else {
        r.step = 1;
        r.start = start;
    }
    return r;
}

AudioRange ResolveAudioRange(const RangeRequest& req, double rate, int64_t sampleCount) {
    int64_t start = req.start;
    if (req.start == K_AUTO) start = IsAutoDouble(req.startTime) ? 0 : QuantsOf(req.startTime, rate);
    int64_t length = req.length;
    if (req.length == K_AUTO)
        length = IsAutoDouble(req.lengthTime) ? sampleCount : QuantsOf(req.lengthTime, rate);

    AudioRange r;
    if (start >= sampleCount) return r;
    r.valid = true;
    r.start = std::clamp<int64_t>(start, 0, sampleCount);
    r.length = std::clamp<int64_t>(length, 0, sampleCount - r.start);
    return r;
}

double FrameRateRatio(double outputRate, double sourceRate) {
    if (!(sourceRate > 0.0) || !(outputRate > 0.0)) return 1.0;
    return outputRate / sourceRate;
}

int32_t FrameRepeatCount(double& carry, double ratio, bool firstFrame, bool keepDuration) {
    carry += ratio;
    if (!keepDuration) return 1;
    // With ratio 0.4 the first frame is forced out and the carry falls to 0; the next ones bring
    // 0.4, 0.8 and 1.2, so the third of them is written and leaves 0.2.
    if (firstFrame && std::trunc(carry) < 1.0) carry = 1.0;
    const double whole = std::trunc(carry);
    carry -= whole;
    // A hostile rate must not turn one frame into billions of writes.
    return static_cast<int32_t>(std::clamp(whole, 0.0, 1.0e6));
}

int64_t AudioChunkSamples(bool haveVideo, bool flush, bool oneSecond, int64_t framesSinceChunk,
                          double sampleRate, double videoRate) {
    if (!haveVideo || !(videoRate > 0.0)) return static_cast<int64_t>(sampleRate);
    if (flush || oneSecond)
        return static_cast<int64_t>(
            std::trunc(static_cast<double>(framesSinceChunk) * sampleRate / videoRate));
    return static_cast<int64_t>(sampleRate);
}

}  // namespace rok
