// Picture adjustments: tone curves, saturation, 3 x 3 filters, chaos, pixelation, frame averaging, alpha,
// and the per-channel lookup that the palette unit exports.
#pragma once

#include <cstdint>

#include "librok/imaging/qimg.h"

// Tone curves, one value per channel. Source and destination may be one record.
void ImgBrightness(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b);
void ImgContrast(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b);
void ImgGamma(Qimg* src, Qimg* dst, double r, double g, double b);
void ImgSolarize(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b);
void ImgWhiteBalance(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b);
void ImgSaturation(Qimg* src, Qimg* dst, int32_t pct);
// table: 256 bytes for red, then green, then blue.
void ImgRemap(Qimg* src, Qimg* dst, const uint8_t* table);

// The 3 x 3 filters; source and destination may be one record (the work goes through a temporary).
void ImgSoften(Qimg* src, Qimg* dst);
void ImgBlur(Qimg* src, Qimg* dst);
void ImgSharpen(Qimg* src, Qimg* dst);
void ImgFindEdges(Qimg* src, Qimg* dst);
void ImgEdgeEnhance(Qimg* src, Qimg* dst);
void ImgTraceContour(Qimg* src, Qimg* dst);

void ImgChaos(Qimg* src, Qimg* dst, int32_t level, uint32_t seed);
void ImgPixelize(Qimg* src, Qimg* dst, int32_t blockWidth, int32_t blockHeight);

// Frame averaging: one accumulator for the whole library.
void ImgAverage(const Qimg* img);
void ImgAverageGet(Qimg* img);
void ImgAverageClear();

// Byte 3 of every pixel of img (made 32-bit) from the 8-bit grey of alpha at img's size.
void ImgAddAlpha(Qimg* img, Qimg* alpha);
