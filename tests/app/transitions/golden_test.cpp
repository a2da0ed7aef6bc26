// Golden checksums: every effect run over the production's steps at 720 x 576 with a fixed seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/random.h"
#include "test_pictures.h"

using namespace transitions_test;

namespace {

constexpr uint32_t Seed = 0x5EED2024u;

// CRC-32 of Dst after each of the steps 2, 4, ..., 100 in turn, effect by effect.
constexpr uint32_t Golden[EffectCount] = {
#include "golden_crcs.inc"
};

// Progress 100 leaves Dst equal to Src except in these; the caller's final copy covers them.
const std::set<int> Inexact = {40, 90, 101, 102, 103};

TEST(Golden, EveryEffectAt720x576) {
    const bool print = std::getenv("ROK_PRINT_GOLDEN") != nullptr;
    Picture src(720, 576), outgoing(720, 576);
    src.coordinates(1);
    outgoing.coordinates(0);
    const uint32_t srcCrc = src.crc();
    for (int n = 1; n <= EffectCount; ++n) {
        SetRandSeed(Seed);
        Picture dst = outgoing;
        uint32_t crc = 0;
        for (int p = 2; p <= 100; p += 2) {
            runSteps(n, dst, src, p, p);
            crc = dst.crc(crc);
        }
        if (print)
            std::printf("    0x%08Xu, // %d\n", crc, n);
        else
            EXPECT_EQ(crc, Golden[n - 1]) << "effect " << n << ", seed 0x" << std::hex << Seed;
        EXPECT_EQ(dst.samePixels(src), !Inexact.count(n)) << "effect " << n << " at progress 100";
        ASSERT_EQ(src.crc(), srcCrc) << "effect " << n << " wrote into Src";
    }
}

}  // namespace
