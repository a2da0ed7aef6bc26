// The remaining time the progress display shows, from the run's own measured rate; the size of a movie
// before it is made.
#pragma once

#include <cstdint>

#include "app/check/disc_check.h"
#include "app/production/timeline.h"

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

// The size of the MPEG file FORMAT makes of SECONDS of slideshow, from the disc target's rates and
// multiplex: exact for the constant rate of a VCD; for SVCD and DVD an upper bound, the average video
// rate their rate control aims at, which a slideshow's held pictures keep far below. 0 bytes for a
// format without a disc target.
struct SizeEstimate {
    int64_t bytes = 0;
    bool upperBound = false;
};
SizeEstimate EstimateDiscSize(DiscFormat format, bool ntsc, double seconds);

// The seconds of a movie made from TIMELINE.
double TimelineSeconds(const Timeline& timeline);

// Before a production: whether the movie TIMELINE makes will fit FORMAT's disc.
DiscSpace DiscSpaceAhead(DiscFormat format, bool ntsc, const Timeline& timeline);

}  // namespace albrava
