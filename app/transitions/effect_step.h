// Internal to the transitions: the checked context of one step and the drawing moves the effects share.
#pragma once

#include "app/transitions/effects.h"
#include "platform/region.h"

// One step with its preconditions checked: both planes are cut to R's size.
struct EffectStep {
    PixelPlane dst;
    PixelPlane src;
    TEffectGeometry g;
    int32_t progress = 0;

    // A ← S(B): rectangle `from` of Src onto rectangle `to` of Dst, stretching when sizes differ.
    void copy(TRect to, TRect from) const;
    // A ← same.
    void same(TRect area) const { copy(area, area); }
    // A ← D(B): Dst onto itself, the source read whole first.
    void shift(TRect to, TRect from) const;
    // The step's region, emptied and sized to the picture.
    Region& region(int index = 0) const;
    // Copies the pixels of Src inside the region into Dst.
    void draw(const Region& clip) const;
};

using EffectBody = void (*)(const EffectStep&);

// Checks the preconditions and runs the body; a step that breaks them draws nothing.
void RunEffectBody(EffectBody body, const Bitmap24& Dst, const Bitmap24& Src, const TRect& R, int32_t Detail,
                   int32_t Progress);

template <EffectBody Body>
void GuardedEffect(const Bitmap24& Dst, const Bitmap24& Src, const TRect& R, int32_t Detail,
                   int32_t Progress) {
    RunEffectBody(Body, Dst, Src, R, Detail, Progress);
}
