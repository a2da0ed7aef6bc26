// Remaining-time estimates over a sliding window of recent speed, and clock strings.
#pragma once

#include <cstdint>
#include <string>

namespace rok {

constexpr int kPredictWindow = 50;

// One estimator (video frames or audio samples). Lives inside the output handle.
struct Predictor {
    int32_t ringPos = 0;
    int64_t unitSteps[kPredictWindow] = {};
    double timeSteps[kPredictWindow] = {};
    int64_t windowUnits = 0;
    double windowSeconds = 0.0;
    int64_t lastUnits = 0;
    double lastSeconds = 0.0;
};

void Predict_Init(Predictor& p);
// Seconds left for (total - done) units at the average speed of the last window of calls.
double Predict_GetRemainingEx(Predictor& p, int64_t done, int64_t total, double seconds);
// Rounds to 1 s, 5 s, 1 min or 5 min granules by size; never below one granule.
double Predict_TimeGranulate(double seconds);

// Flags of SecToStr.
enum : int32_t { kShowHours = 1, kShowMinutes = 2, kShowSeconds = 4, kShowMillis = 8 };
std::string SecToStr(int32_t flags, double seconds);

}  // namespace rok
