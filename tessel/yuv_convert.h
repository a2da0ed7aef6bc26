// Internal: packed BGR pictures to the planar 4:2:0 the MPEG encoders take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

// The colour matrix: BT.601 for standard definition, BT.709 for high definition.
enum class YuvMatrix { Bt601, Bt709 };

// Studio range (Y 16..235, U and V 16..240). Each chroma sample is the mean of its 2×2
// block, so thin coloured lines such as title borders keep their colour. WIDTH and HEIGHT are even.
void BgrToYuv420(const uint8_t* bgr, ptrdiff_t bgrStride, int width, int height, uint8_t* y,
                 ptrdiff_t yStride, uint8_t* u, ptrdiff_t uStride, uint8_t* v, ptrdiff_t vStride,
                 YuvMatrix matrix = YuvMatrix::Bt601);

}  // namespace tessel
