// The table of the 105 numbered slide transitions and the step contract that drives them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/stretch.h"

// A 24-bit picture the effects draw on: top-down rows of blue, green, red, `stride` bytes apart
// (negative for a bottom-up DIB section, with `bits` at its top row). It only views the caller's
// pixels, so a DIB section or a QImage buffer is wrapped without a copy.
struct Bitmap24 {
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    uint8_t* bits = nullptr;

    PixelPlane plane() const { return PixelPlane{bits, stride, width, height, 3}; }
};

// (left, top, right, bottom); right and bottom exclusive.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// One step of a transition: draws more of Src into Dst. R is (0, 0, W, H), Detail is 5 at every
// call site and Progress rises from step to step (2..100 or 4..96).
using TEffectProc = void (*)(const Bitmap24& Dst, const Bitmap24& Src, const TRect& R, int32_t Detail,
                             int32_t Progress);

struct TEffect {
    const char* Name;    // English
    const char* ZhName;  // Chinese, as the album lists show it
    TEffectProc Proc;
};

// Marks a Chinese name for the translation tools; Qt defines it the same way.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

constexpr int EffectCount = 105;
// Effect 0 stands for "pick one at random" and has no step of its own.
constexpr const char* RandomEffectName = "Random effect";
constexpr const char* RandomEffectZhName = QT_TRANSLATE_NOOP("Effects", "随机效果");

// Effect N (1..105) is Effects[N - 1].
extern const TEffect Effects[EffectCount];

// The record of effect `number`, or null outside 1..105.
const TEffect* FindEffect(int number);

// The shared quantities of one step.
struct TEffectGeometry {
    int32_t W = 0;
    int32_t H = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Grain = 0;
};

TEffectGeometry EffectGeometry(const TRect& R, int32_t Detail, int32_t Progress);

// Blends Src into Dst channel by channel: d := ((100 - Percent) * d + Percent * s) div 100.
void BlendPercent(const Bitmap24& Dst, const Bitmap24& Src, int32_t Percent);

// One stretched copy of rectangle `from` of `src` onto rectangle `to` of `dst`, mirrored along
// the chosen axes. A flipped destination spans one pixel more on each side.
void MirrorStretchCopy(const PixelPlane& dst, TRect to, const PixelPlane& src, TRect from,
                       bool flipHorizontal, bool flipVertical);
