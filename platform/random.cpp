// The process-wide pseudo-random generator: a 32-bit LCG with Randomize/Random.
#include "platform/random.h"

#include <ctime>

namespace {
// Holds the single seed that Random advances and the other functions read or replace, so restoring
// a seed repeats the sequence.
uint32_t seed = 0;
}

uint32_t RandSeed() {
    return seed;
}

void SetRandSeed(uint32_t value) {
    seed = value;
}

void Randomize() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    seed = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                                 static_cast<uint64_t>(now.tv_nsec));
}

int32_t Random(int32_t n) {
    seed = seed * 0x08088405u + 1u;
    if (n <= 0) return 0;
    // Takes the product's high 32 bits: seed 0x80000000 with n = 10 gives 5.
    return static_cast<int32_t>((static_cast<uint64_t>(seed) * static_cast<uint32_t>(n)) >> 32);
}
