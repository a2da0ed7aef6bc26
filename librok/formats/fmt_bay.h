// Raw Bayer pictures: load, probe, the sensor decoding and the routines behind the exports.
#pragma once

#include <cstdint>

#include "librok/formats/registry.h"

namespace rok {

void BayLoad(const char* fileName, Qimg* img);
void BayInfo(const char* fileName, FFInfoRec* rec);
// Raw bytes (width × height) into 24-bit pixels, or copied for pattern 4 (monochrome).
void BayDecode(const uint8_t* raw, uint8_t* pixels, int32_t width, bool rowsOrdered, int32_t pattern,
               int32_t height);
// A raw file of the given size with the given pattern.
void BayLoadCustom(Qimg* img, const char* fileName, int32_t resX, int32_t resY, int32_t colorType,
                   bool rowsOrdered);
// Copies up to bufferSize bytes of the trailer block of a 512 × 384 file; the bytes copied.
int32_t BayGetHdr(const char* fileName, void* buffer, int32_t bufferSize);

}  // namespace rok
