// Benchmark of one step of every transition at 720 x 576 and 185 x 153, reported as a ratio to Fade.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "app/transitions/effects.h"
#include "platform/random.h"

namespace {

struct Pictures {
    int w, h;
    std::vector<uint8_t> dst, src;
    Pictures(int width, int height) : w(width), h(height), dst(size_t(width) * height * 3), src(dst.size()) {
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = uint8_t(i * 7 + i / 4096);
            dst[i] = uint8_t(255 - i % 251);
        }
    }
    Bitmap24 view(std::vector<uint8_t>& bits) { return Bitmap24{w, h, ptrdiff_t(w) * 3, bits.data()}; }
};

// Times the wall clock of one call.
template <class F>
double secondsOf(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One step of the effect per iteration, with the progress walking 2, 4, ..., 100 and starting over.
// Each iteration also runs a Fade step on the same pictures, so the ratio compares the two under the
// same conditions, caches included: on a shared machine the speed drifts by half over a few seconds.
void Step(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    Pictures pics(w, h);
    const TEffect* e = FindEffect(n);
    const TEffect* fade = FindEffect(1);
    const TRect r{0, 0, w, h};
    SetRandSeed(1);
    int progress = 0;
    double effectTime = 0, fadeTime = 0;
    for (auto _ : state) {
        progress = progress >= 100 ? 2 : progress + 2;
        fadeTime += secondsOf([&] { fade->Proc(pics.view(pics.dst), pics.view(pics.src), r, 5, progress); });
        effectTime += secondsOf([&] { e->Proc(pics.view(pics.dst), pics.view(pics.src), r, 5, progress); });
        benchmark::DoNotOptimize(pics.dst.data());
        benchmark::ClobberMemory();
    }
    state.counters["effect_us"] = benchmark::Counter(effectTime * 1e6 / double(state.iterations()));
    state.counters["fade_us"] = benchmark::Counter(fadeTime * 1e6 / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(fadeTime > 0 ? effectTime / fadeTime : 0);
}

void Register() {
    for (auto [w, h] : {std::pair{720, 576}, std::pair{185, 153}})
        for (int n = 1; n <= EffectCount; ++n)
            benchmark::RegisterBenchmark("step", Step)
                ->Args({w, h, n})
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.25)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
}

// Keeps each effect's ratio so the table can be printed after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // (width, effect) -> median over the repetitions of the effect's time over the paired Fade's.
    std::map<std::pair<int, int>, double> ratio;
    std::map<std::pair<int, int>, double> microseconds;
    std::map<int, int> heightOf;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            int w = 0, h = 0, n = 0;
            if (run.aggregate_name != "median") continue;
            if (std::sscanf(run.benchmark_name().c_str(), "step/%d/%d/%d", &w, &h, &n) == 3) {
                ratio[{w, n}] = run.counters.at("ratio");
                microseconds[{w, n}] = run.counters.at("effect_us");
                heightOf[w] = h;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nTime per step as a ratio to a Fade step of the same size run beside it (median of 5 runs)\n");
    for (const auto& [w, h] : reporter.heightOf) {
        std::printf("%dx%d:\n", w, h);
        double worst = 0;
        int worstEffect = 0;
        for (int n = 1; n <= EffectCount; ++n) {
            const auto it = reporter.ratio.find({w, n});
            if (it == reporter.ratio.end()) continue;
            std::printf("  %3d %-45s %6.2f  (%.1f us)\n", n, Effects[n - 1].Name, it->second,
                        reporter.microseconds[{w, n}]);
            if (it->second > worst) worst = it->second, worstEffect = n;
        }
        std::printf("  slowest: effect %d at %.2f x Fade\n", worstEffect, worst);
    }
    benchmark::Shutdown();
    return 0;
}
