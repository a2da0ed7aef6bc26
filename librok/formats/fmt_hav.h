// HAV movies: the pieces of the older generation's reader that stand on their own.
#pragma once

#include <cstdint>

namespace rok {

enum class HavMethod { Fast, Best };

// Decodes one coded strip of the older generation into buf[areaStart, areaStart + areaBytes). Copies may
// read from buf[0] on (rows of earlier strips); `rowBytes` is the picture's row size. False for a stream
// that would leave the area, read before the buffer, name a history slot not yet recorded or end
// without its end code.
bool HavDecodeStrip(HavMethod method, const uint8_t* data, int64_t size, uint8_t* buf, int64_t areaStart,
                    int64_t areaBytes, int64_t rowBytes, int32_t bytesPerPixel);

// Turns a predicted strip into pixels: each byte of a pixel is the running sum, modulo 256, of that byte
// of every pixel of the strip up to it.
void HavRunningSums(const uint8_t* predicted, uint8_t* out, int64_t bytes, int32_t bytesPerPixel);

// The key frame nearest to frame n (from 1) in `direction` (-1 or +1); 1 without key frames.
int32_t HavNearestKeyFrame(int32_t keyInterval, int32_t frameCount, int32_t currentFrame, int32_t n,
                           int32_t direction);

}  // namespace rok
