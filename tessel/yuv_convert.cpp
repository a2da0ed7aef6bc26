// Packed BGR to planar 4:2:0 in fixed point, in loops the compiler vectorises: one pass per row
// gives luma and full-resolution chroma terms, a second pass sums each 2×2 block.
#include "tessel/yuv_convert.h"

#include <vector>

namespace tessel {

namespace {

// The clone resolver runs while the libraries are relocated, before ThreadSanitizer is ready, and
// its instrumentation crashes there: that build keeps the default version only.
#if defined(__SANITIZE_THREAD__)
#define ROW_CLONES
#else
#define ROW_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Studio-range coefficients scaled by 256: luma sums to 220, each chroma row to 0.
struct Coefficients {
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr Coefficients kBt601 = {66, 129, 25, -38, -74, 112, 112, -94, -18};
constexpr Coefficients kBt709 = {47, 157, 16, -26, -86, 112, 112, -102, -10};

// Luma of one row, and each pixel's chroma terms before scaling (|term| < 2^15).
ROW_CLONES void pixelRow(const Coefficients k, const uint8_t* __restrict s, int width, uint8_t* __restrict y,
                         int16_t* __restrict cu, int16_t* __restrict cv) {
    for (int x = 0; x < width; ++x) {
        const int b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
        y[x] = uint8_t(((k.yr * r + k.yg * g + k.yb * b + 128) >> 8) + 16);
        cu[x] = int16_t(k.ur * r + k.ug * g + k.ub * b);
        cv[x] = int16_t(k.vr * r + k.vg * g + k.vb * b);
    }
}

// The mean of each 2×2 block of terms, scaled and centred.
ROW_CLONES void blockRow(const int16_t* __restrict t0, const int16_t* __restrict t1, int pairs,
                         uint8_t* __restrict out) {
    for (int x = 0; x < pairs; ++x) {
        const int sum = t0[2 * x] + t0[2 * x + 1] + t1[2 * x] + t1[2 * x + 1];
        out[x] = uint8_t(((sum + 512) >> 10) + 128);
    }
}

}  // namespace

void BgrToYuv420(const uint8_t* bgr, ptrdiff_t bgrStride, int width, int height, uint8_t* y,
                 ptrdiff_t yStride, uint8_t* u, ptrdiff_t uStride, uint8_t* v, ptrdiff_t vStride,
                 YuvMatrix matrix) {
    const Coefficients& k = matrix == YuvMatrix::Bt709 ? kBt709 : kBt601;
    thread_local std::vector<int16_t> terms;
    terms.resize(size_t(width) * 4);
    int16_t* u0 = terms.data();
    int16_t* v0 = u0 + width;
    int16_t* u1 = v0 + width;
    int16_t* v1 = u1 + width;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* s0 = bgr + row * bgrStride;
        pixelRow(k, s0, width, y + row * yStride, u0, v0);
        pixelRow(k, s0 + bgrStride, width, y + (row + 1) * yStride, u1, v1);
        blockRow(u0, u1, width / 2, u + (row / 2) * uStride);
        blockRow(v0, v1, width / 2, v + (row / 2) * vStride);
    }
}

}  // namespace tessel
