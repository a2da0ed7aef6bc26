// Sun raster pictures: load, save, probe and the byte-run coding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "librok/formats/registry.h"

namespace rok {

void RASLoad(const char* fileName, Qimg* img);
// A non-zero option writes byte-run coded rows.
void RASSave(const char* fileName, Qimg* img, int32_t option);
void RASInfo(const char* fileName, FFInfoRec* rec);
// Byte runs of `in` into `out` (2 × n bytes); the bytes written.
size_t RASEncode(const uint8_t* in, size_t n, uint8_t* out);
// Fills `out` from the stream until either ends; a cut escape is image error 3.
void RASDecode(const uint8_t* in, size_t n, uint8_t* out, size_t outLen);

}  // namespace rok
