// Per-frame cost of bringing a picture to a disc frame size with the averaging and nearest-neighbour resizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "librok/frame/rok.h"

namespace {

// Arguments: source width, height, destination width, height.
void frameResize(benchmark::State& state, void (*op)(Qimg*, int32_t, int32_t)) {
    const int32_t sw = int32_t(state.range(0)), sh = int32_t(state.range(1));
    const int32_t dw = int32_t(state.range(2)), dh = int32_t(state.range(3));
    std::vector<uint8_t> px(size_t(sw) * sh * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
    Qimg* img = RokImgCreate();
    for (auto _ : state) {
        state.PauseTiming();
        RokImgSetPixels(img, sw, sh, 24, px.data(), nullptr);
        state.ResumeTiming();
        op(img, dw, dh);
    }
    RokImgFree(img);
    state.SetItemsProcessed(state.iterations());
}

void BM_Resample(benchmark::State& s) {
    frameResize(s, RokImgResample);
}
void BM_Resize(benchmark::State& s) {
    frameResize(s, RokImgResize);
}

BENCHMARK(BM_Resample)
    ->Args({1024, 768, 352, 288})
    ->Args({1024, 768, 720, 576})
    ->Args({352, 288, 720, 576})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)->Args({1024, 768, 352, 288})->Args({1024, 768, 720, 576})->Unit(benchmark::kMillisecond);

}  // namespace
