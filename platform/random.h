// The process-wide pseudo-random generator: a 32-bit LCG with Randomize/Random.
#pragma once

#include <cstdint>

// The generator's seed; tests and tools set it to replay a run.
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);

// Reseeds from the monotonic clock.
void Randomize();

// Advances the seed and returns a value in 0..n-1; 0 when n <= 0.
int32_t Random(int32_t n);
