// The remaining time the progress display shows, made steady from the library's raw estimates.
#pragma once

#include <cstdint>

namespace albrava {

// The first frames are slow (encoder start, first pictures), so the estimate waits for a few of them;
// afterwards each report moves it part of the way towards the raw value and never by more than a
// factor of 2.
class RemainingEstimate {
  public:
    static constexpr int64_t kFirstFrame = 10;

    // Takes the raw estimate at FRAMESDONE; returns the seconds to show, or -1 while there is none yet.
    double update(int64_t framesDone, double rawSeconds);

  private:
    double shown_ = -1;
};

}  // namespace albrava
