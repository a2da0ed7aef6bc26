// Spectrum magnitudes with kissfft's real transform.
#include "app/music/audio_fft.h"

#include <cmath>
#include <memory>
#include <numbers>

#include <kissfft/kiss_fftr.h>

namespace music {
namespace {

// The transform's setup and the Hann window, which rises from 0 at the edges to about 1 in the
// middle.
struct FftPlan {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
    float window[kFftSize];
    FftPlan() {
        for (int i = 0; i < kFftSize; ++i)
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kFftSize - 1)));
    }
    ~FftPlan() { kiss_fftr_free(cfg); }
};

}  // namespace

void SpectrumAt(const int16_t* interleaved, int64_t frames, int64_t at, float (&out)[kFftBins]) {
    // Built on the first call and reused, since neither part depends on the sound.
    static const FftPlan plan;
    kiss_fft_scalar in[kFftSize];
    for (int i = 0; i < kFftSize; ++i) {
        const int64_t f = at + i;
        float v = 0;
        // Averages the channels and scales to ±1 in one division: 32767 on both sides gives 65534
        // / 65536. Frames before the start count as silence too.
        if (f >= 0 && f < frames) v = (interleaved[2 * f] + interleaved[2 * f + 1]) / 65536.0f;
        in[i] = v * plan.window[i];
    }
    kiss_fft_cpx bins[kFftBins];
    kiss_fftr(plan.cfg, in, bins);
    // A full-scale sine sums to 1024 / 2, halved by the window to 256; times 2 / 1024 that is 0.5.
    for (int k = 0; k < kFftBins; ++k) out[k] = std::hypot(bins[k].r, bins[k].i) * 2.0f / kFftSize;
}

}  // namespace music
