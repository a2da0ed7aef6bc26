// SGI pictures: load, save, probe and the line encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "librok/formats/registry.h"

namespace rok {

void SGILoad(const char* fileName, Qimg* img);
// A non-zero option writes run-length lines.
void SGISave(const char* fileName, Qimg* img, int32_t option);
void SGIInfo(const char* fileName, FFInfoRec* rec);
// One line in run-length packets closed by a zero byte, into `out` (2 × n + 2 bytes); the bytes written.
size_t SGIEncodeLine(const uint8_t* in, size_t n, uint8_t* out);

}  // namespace rok
