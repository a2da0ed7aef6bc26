// The remaining time the progress display shows, made steady from the library's raw estimates.
#include "app/production/estimate.h"

#include <algorithm>

namespace albrava {

double RemainingEstimate::update(int64_t framesDone, double rawSeconds) {
    if (framesDone < kFirstFrame || !(rawSeconds >= 0)) return shown_;
    if (shown_ <= 0) {
        shown_ = rawSeconds;
    } else {
        // A quarter of the way: one slow or fast frame barely shows, a lasting change within seconds.
        const double moved = shown_ + (rawSeconds - shown_) / 4;
        shown_ = std::clamp(moved, shown_ / 2, shown_ * 2);
    }
    return shown_;
}

}  // namespace albrava
