// The spectrum of the sound being heard: a 1024-sample FFT of the mono mix, as 513 magnitudes.
#pragma once

#include <cstdint>

namespace music {

constexpr int kFftSize = 1024;
constexpr int kFftBins = kFftSize / 2 + 1;

// Magnitudes of the `kFftSize` stereo frames from `at` on (silence past the end), lowest frequency
// first. A Hann window is applied, and a full-scale sine gives about 0.5 in its bin.
void SpectrumAt(const int16_t* interleaved, int64_t frames, int64_t at, float (&out)[kFftBins]);

}  // namespace music
