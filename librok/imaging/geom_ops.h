// The geometry operations on Qimg records: crop, flips, turns, resize, resample, deinterlace and blend.
#pragma once

#include <cstdint>

#include "librok/imaging/qimg.h"

// Source and destination may be one record unless noted; all run in their own monitored frame.
void ImgCrop(Qimg* src, Qimg* dst, int32_t x, int32_t y, int32_t width, int32_t height);
void ImgFlipV(Qimg* src, Qimg* dst);
void ImgFlipH(Qimg* src, Qimg* dst);
// 1 clockwise, 3 counter-clockwise, 2 half turn, other values copy.
void ImgRotate(Qimg* src, Qimg* dst, int32_t direction);
void ImgResize(Qimg* src, Qimg* dst, int32_t width, int32_t height);
void ImgResample(Qimg* src, Qimg* dst, int32_t width, int32_t height);
void ImgDeinterlace(Qimg* src, Qimg* dst, bool keepEven, bool interpolate);
// dst becomes a copy of base with src laid over it at (x, y), weighted by the last byte of alpha's pixels.
void ImgBlend(Qimg* src, Qimg* alpha, Qimg* base, Qimg* dst, int32_t x, int32_t y);
