// No effect writes outside Dst or into Src, at any size from 9 x 9 up and for bottom-up bitmaps.
#include <gtest/gtest.h>

#include "platform/random.h"
#include "test_pictures.h"

using namespace transitions_test;

namespace {

struct Size {
    int w, h;
    int by;  // progress stride: the large sizes take the preview's steps
};

TEST(Bounds, EveryEffectStaysInsideItsBitmaps) {
    const Size sizes[] = {{9, 9, 2},     {9, 1, 2},     {1, 9, 2},     {10, 9, 2},
                          {9, 200, 2},   {200, 9, 2},   {185, 153, 2}, {320, 288, 2},
                          {480, 576, 4}, {720, 576, 4}, {721, 577, 4}, {577, 721, 4}};
    for (const Size& size : sizes)
        for (bool bottomUp : {false, true}) {
            SetRandSeed(uint32_t(size.w * 1000 + size.h));
            // Odd padding after every row; ASan watches the ends of the buffers.
            Picture src(size.w, size.h, 5, bottomUp), outgoing(size.w, size.h, 3, bottomUp);
            src.coordinates(1);
            outgoing.coordinates(0);
            const uint32_t srcCrc = src.crc();
            for (int n = 1; n <= EffectCount; ++n) {
                Picture dst = outgoing;
                runSteps(n, dst, src, size.by, 100, size.by);
                ASSERT_TRUE(dst.paddingIntact()) << "effect " << n << " at " << size.w << "x" << size.h;
                ASSERT_TRUE(src.paddingIntact()) << "effect " << n << " at " << size.w << "x" << size.h;
                ASSERT_EQ(src.crc(), srcCrc) << "effect " << n << " wrote into Src";
            }
        }
}

}  // namespace
