// The remaining time the progress display shows, from the run's own measured rate.
#pragma once

#include <cstdint>

namespace albrava {

// The first seconds of a run are not like the rest (the encoder starts, the first pictures are read),
// so the estimate waits for them and then takes the rate of everything done since. A run's frames
// differ widely in cost (a transition against a held picture), and only a rate over many whole
// picture cycles says what the rest will take.
class RemainingEstimate {
  public:
    static constexpr double kSettleSeconds = 3;

    // Takes FRAMESDONE of TOTALFRAMES after SECONDS of the run; returns the seconds still to go, or -1
    // while there is no estimate yet.
    double update(int64_t framesDone, int64_t totalFrames, double seconds);

  private:
    bool marked_ = false;
    int64_t markFrames_ = 0;
    double markSeconds_ = 0;
};

}  // namespace albrava
