// Remaining-time estimates and clock strings.
#include "librok/engine/predict.h"

#include <cmath>
#include <cstdio>

namespace rok {

void Predict_Init(Predictor& p) {
    p = Predictor{};
}

double Predict_GetRemainingEx(Predictor& p, int64_t done, int64_t total, double seconds) {
    // Without a known total the reference point still moves on, so the next step is measured from
    // here; the window itself is not touched.
    if (total <= 0) {
        p.lastUnits = done;
        p.lastSeconds = seconds;
        return 0.0;
    }
    const int64_t unitStep = done - p.lastUnits;
    const double timeStep = seconds - p.lastSeconds;
    // The running sums drop the step about to be overwritten and add the new one, so the ring must
    // be updated after them. From a zeroed state, 10 of 100 units in 2 seconds give 2 / 10 * 90 =
    // 18 seconds.
    p.windowUnits += unitStep - p.unitSteps[p.ringPos];
    p.windowSeconds += timeStep - p.timeSteps[p.ringPos];
    p.unitSteps[p.ringPos] = unitStep;
    p.timeSteps[p.ringPos] = timeStep;
    p.ringPos = (p.ringPos + 1) % kPredictWindow;
    double estimate = 0.0;
    if (p.windowUnits > 0)
        estimate = p.windowSeconds / static_cast<double>(p.windowUnits) * static_cast<double>(total - done);
    // The negated comparison catches NaN as well as the negative result when done exceeds total.
    if (!(estimate >= 0.0) || !std::isfinite(estimate)) estimate = 0.0;
    p.lastUnits = done;
    p.lastSeconds = seconds;
    return estimate;
}

double Predict_TimeGranulate(double seconds) {
    double granule = 1.0;
    if (seconds > 3600.0)
        granule = 300.0;
    else if (seconds > 900.0)
        granule = 60.0;
    else if (seconds > 60.0)
        granule = 5.0;
    // This rounds to the nearest granule: 1000 seconds uses 60, and floor(1030 / 60) = 17 gives
    // 1020.
    double result = granule * std::floor((seconds + granule / 2.0) / granule);
    // The result is at least one granule, so 0.2 becomes 1 and not 0.
    if (!(result >= granule)) result = granule;
    return result;
}

std::string SecToStr(int32_t flags, double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    const int64_t hours = static_cast<int64_t>(seconds / 3600.0);
    double rest = seconds - static_cast<double>(hours) * 3600.0;
    const int64_t minutes = static_cast<int64_t>(rest / 60.0);
    rest -= static_cast<double>(minutes) * 60.0;
    const int64_t whole = static_cast<int64_t>(rest);
    const int64_t millis = static_cast<int64_t>((rest - std::trunc(rest)) * 1000.0);

    std::string text;
    char buf[32];
    bool showMinutes = (flags & kShowMinutes) != 0;
    bool showSeconds = (flags & kShowSeconds) != 0;
    if (hours >= 1 || (flags & kShowHours)) {
        std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(hours));
        text = buf;
        // Once a larger unit is shown, the smaller ones must follow even at zero: 3600 seconds
        // gives "01:00:00".
        showMinutes = showSeconds = true;
    }
    if (minutes >= 1 || showMinutes) {
        if (!text.empty()) text += ':';
        std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(minutes));
        text += buf;
        showSeconds = true;
    }
    if (whole >= 1 || showSeconds) {
        if (!text.empty()) text += ':';
        std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(whole));
        text += buf;
    }
    if ((flags & kShowMillis) && millis >= 1) {
        // With kShowMillis alone, 0.25 seconds becomes "0.250".
        if (text.empty()) text.push_back('0');
        std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(millis));
        text += buf;
    }
    return text;
}

}  // namespace rok
