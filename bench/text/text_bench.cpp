// Per-frame cost of drawing a bordered CJK title onto disc-sized frames, and of a cold face.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "librok/frame/rok.h"

namespace {

const char* const kTitle = "我的相册 2009";

struct Frame {
    int32_t w, h, height, y;
};
// Values follow the order w, h, height, y, so the first row draws text 17 high at y 265 on a 352 x
// 288 frame. The benchmark picks a row by index through DenseRange(0, 2), so a new row is measured
// only when that range grows too.
constexpr Frame kFrames[] = {{352, 288, 17, 265}, {480, 576, 24, 540}, {720, 576, 36, 530}};

TextParams* titleText(int32_t height) {
    TextParams* t = RokTextCreate();
    RokTextSetFont(t, "宋体", height, 1, 1);
    RokTextSetColor(t, RokRGB(225, 225, 225), RokRGB(96, 96, 96), 8421504, -1);
    RokTextShadow(t, 2, 1, 1);
    return t;
}

void BM_TitlePerFrame(benchmark::State& state) {
    const Frame& f = kFrames[state.range(0)];
    TextParams* t = titleText(f.height);
    Qimg* img = RokImgCreate();
    // The size_t cast comes first so the whole product is computed in size_t: 352 * 288 * 3 gives
    // 304128 bytes, three per pixel.
    std::vector<uint8_t> pix(size_t(f.w) * f.h * 3, 90);
    RokImgSetPixels(img, f.w, f.h, 24, pix.data(), nullptr);
    for (auto _ : state) RokImgText(img, t, 10, f.y, kTitle);
    state.SetLabel(std::to_string(f.w) + "x" + std::to_string(f.h) + " h" + std::to_string(f.height));
    RokImgFree(img);
    RokTextFree(t);
}
BENCHMARK(BM_TitlePerFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A new height each time defeats the face cache: the cost the cache saves.
void BM_TitleNewSize(benchmark::State& state) {
    int32_t height = 10;
    Qimg* img = RokImgCreate();
    std::vector<uint8_t> pix(size_t(720) * 576 * 3, 90);
    RokImgSetPixels(img, 720, 576, 24, pix.data(), nullptr);
    for (auto _ : state) {
        // Creating and freeing the parameters inside the loop counts their cost as well, unlike in
        // BM_TitlePerFrame.
        TextParams* t = titleText(height);
        RokImgText(img, t, 10, 500, kTitle);
        RokTextFree(t);
        // Heights run from 10 to 60 and wrap, so one comes back only after 51 iterations.
        height = height >= 60 ? 10 : height + 1;
    }
    RokImgFree(img);
}
BENCHMARK(BM_TitleNewSize)->Unit(benchmark::kMicrosecond);

}  // namespace
