// The remaining time the progress display shows, made steady from the library's raw estimates; the size
// of a movie before it is made.
#pragma once

#include <cstdint>

#include "app/check/disc_check.h"
#include "app/production/timeline.h"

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
