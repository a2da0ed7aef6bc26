// The remaining time the progress display shows, from the run's own measured rate.
#include "app/production/estimate.h"

#include <algorithm>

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

}  // namespace albrava
