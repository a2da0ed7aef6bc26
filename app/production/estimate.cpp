// The remaining time the progress display shows, from the run's own measured rate.
#include "app/production/estimate.h"

#include <algorithm>
#include <cmath>

#include "tessel/mpeg_common.h"

namespace albrava {

double RemainingEstimate::update(int64_t framesDone, int64_t totalFrames, double seconds) {
    if (!(seconds >= kSettleSeconds)) return -1;
    if (!marked_) {
        marked_ = true;
        markFrames_ = framesDone;
        markSeconds_ = seconds;
    }
    const int64_t frames = framesDone - markFrames_;
    // A second after the mark the rate already spans several frames at any size.
    if (frames <= 0 || seconds - markSeconds_ < 1) return -1;
    const double perFrame = (seconds - markSeconds_) / static_cast<double>(frames);
    return perFrame * static_cast<double>(std::max<int64_t>(0, totalFrames - framesDone));
}

namespace {
// A CD sector whole, as the VCD multiplex rate counts them.
constexpr double kCdSectorBytes = 2352;
// What a pack spends on its own header and the packet's: the rest is stream.
constexpr double kPackHeaders = 30;
// The writer's AC-3 rate, where the target leaves the sound's rate open.
constexpr double kAc3Rate = 192000;
}  // namespace

SizeEstimate EstimateDiscSize(DiscFormat format, bool ntsc, double seconds) {
    const int codec = DiscCodec(format);
    if (codec < 0 || !(seconds > 0)) return {};
    const tessel::DiscTarget t = tessel::discTarget(codec, ntsc);
    // A constant rate fills one pack into every CD sector of the rate, padding where the streams are short.
    if (t.minRate && t.minRate == t.maxRate && t.muxRate)
        return {std::llround(std::ceil(seconds * double(t.muxRate) / 8 / kCdSectorBytes) * t.packetSize),
                false};
    const double audio = t.audioBitRate ? double(t.audioBitRate) : kAc3Rate;
    double bytes = seconds * (double(t.bitRate) + audio) / 8 * t.packetSize / (t.packetSize - kPackHeaders);
    // A DVD puts a navigation pack in front of every GOP.
    if (codec == TESSEL_CODEC_DVD) bytes += seconds * (ntsc ? 30000.0 / 1001 : 25.0) / t.gop * t.packetSize;
    return {std::llround(bytes), true};
}

double TimelineSeconds(const Timeline& timeline) {
    return timeline.fps > 0 ? double(timeline.totalFrames) / timeline.fps : 0;
}

DiscSpace DiscSpaceAhead(DiscFormat format, bool ntsc, const Timeline& timeline) {
    const double seconds = TimelineSeconds(timeline);
    const SizeEstimate size = EstimateDiscSize(format, ntsc, seconds);
    return CheckDiscSpace(format, size.bytes, seconds, size.upperBound);
}

}  // namespace albrava
