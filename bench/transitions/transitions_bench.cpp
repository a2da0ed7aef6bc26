// Benchmark of one step of every transition at 720 x 576 and 185 x 153, reported as a ratio to Fade.
#include <benchmark/benchmark.h>

#include <algorithm>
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
    Pictures(int width, int height) : w(width), h(height), dst(size_t(width) * height * 3), src(dst.size())
    {
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = uint8_t(i * 7 + i / 4096);
            dst[i] = uint8_t(255 - i % 251);
        }
    }
    Bitmap24 view(std::vector<uint8_t>& bits) { return Bitmap24{w, h, ptrdiff_t(w) * 3, bits.data()}; }
};

// One step per iteration, with the progress walking 2, 4, ..., 100 and starting over.
void Step(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    Pictures pics(w, h);
    const TEffect* e = FindEffect(n);
    const TRect r{0, 0, w, h};
    SetRandSeed(1);
    int progress = 0;
    for (auto _ : state) {
        progress = progress >= 100 ? 2 : progress + 2;
        e->Proc(pics.view(pics.dst), pics.view(pics.src), r, 5, progress);
        benchmark::DoNotOptimize(pics.dst.data());
        benchmark::ClobberMemory();
    }
}

void Register()
{
    for (auto [w, h] : {std::pair{720, 576}, std::pair{185, 153}})
        for (int n = 1; n <= EffectCount; ++n)
            benchmark::RegisterBenchmark("step", Step)
                ->Args({w, h, n})
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ComputeStatistics("min", [](const std::vector<double>& v) {
                    return *std::min_element(v.begin(), v.end());
                });
}

// Keeps each run's time per step so the ratios can be printed after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // (width, effect) -> CPU time per step in microseconds, the least of the repetitions.
    std::map<std::pair<int, int>, double> timePerStep;
    std::map<int, int> heightOf;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            int w = 0, h = 0, n = 0;
            // The fastest repetition: the least disturbed by whatever else the machine runs.
            if (run.aggregate_name != "min")
                continue;
            if (std::sscanf(run.benchmark_name().c_str(), "step/%d/%d/%d", &w, &h, &n) == 3) {
                timePerStep[{w, n}] = run.GetAdjustedCPUTime();
                heightOf[w] = h;
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nCPU time per step as a ratio to the Fade step of the same size\n");
    for (const auto& [w, h] : reporter.heightOf) {
        const auto fade = reporter.timePerStep.find({w, 1});
        if (fade == reporter.timePerStep.end() || fade->second <= 0)
            continue;
        std::printf("%dx%d (Fade %.1f us of CPU time):\n", w, h, fade->second);
        double worst = 0;
        int worstEffect = 0;
        for (int n = 1; n <= EffectCount; ++n) {
            const auto it = reporter.timePerStep.find({w, n});
            if (it == reporter.timePerStep.end())
                continue;
            const double ratio = it->second / fade->second;
            std::printf("  %3d %-45s %6.2f\n", n, Effects[n - 1].Name, ratio);
            if (ratio > worst)
                worst = ratio, worstEffect = n;
        }
        std::printf("  slowest: effect %d at %.2f x Fade\n", worstEffect, worst);
    }
    benchmark::Shutdown();
    return 0;
}
