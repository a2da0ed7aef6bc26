// Internal to the transitions: the checked context of one step and the drawing moves the effects share.
#include "app/transitions/effect_step.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool usable(const Bitmap24& b) {
    // A row must hold three bytes per pixel; the absolute value admits bottom-up pictures, whose
    // stride is negative.
    return b.bits && b.width > 0 && b.height > 0 && std::abs(b.stride) >= ptrdiff_t(b.width) * 3;
}

}  // namespace

void EffectStep::copy(TRect to, TRect from) const {
    StretchCopy(dst, to.Left, to.Top, to.Right - to.Left, to.Bottom - to.Top, src, from.Left, from.Top,
                from.Right - from.Left, from.Bottom - from.Top);
}

void EffectStep::shift(TRect to, TRect from) const {
    StretchCopy(dst, to.Left, to.Top, to.Right - to.Left, to.Bottom - to.Top, dst, from.Left, from.Top,
                from.Right - from.Left, from.Bottom - from.Top);
}

Region& EffectStep::region(int index) const {
    // Reused from step to step, so building a region allocates nothing once warmed up.
    thread_local Region regions[2];
    // Only two regions exist per thread, and the index is reduced to 0 or 1. Asking for the same
    // one again empties what an earlier reference still points to.
    Region& r = regions[index & 1];
    r.reset(g.W, g.H);
    return r;
}

void EffectStep::draw(const Region& clip) const {
    CopyThroughRegion(clip, dst, src);
}

void RunEffectBody(EffectBody body, const Bitmap24& Dst, const Bitmap24& Src, const TRect& R, int32_t Detail,
                   int32_t Progress) {
    if (!usable(Dst) || !usable(Src) || Progress < 1) return;
    // The 64-bit differences cannot overflow for extreme coordinates. This check has to precede
    // EffectGeometry, which subtracts in 32 bits.
    const int64_t w = int64_t(R.Right) - R.Left, h = int64_t(R.Bottom) - R.Top;
    if (w < 1 || h < 1 || std::max(w, h) < 9) return;
    if (w > std::min(Dst.width, Src.width) || h > std::min(Dst.height, Src.height)) return;
    EffectStep s;
    s.progress = std::min(Progress, 100);
    s.g = EffectGeometry(R, Detail, s.progress);
    // Effect bodies divide by Grain, so a step where it comes out as 0 is dropped.
    if (s.g.Grain < 1) return;
    s.dst = Dst.plane();
    s.src = Src.plane();
    // Both planes take R's size, so bodies can use W and H as the picture's edges even when the
    // bitmaps are larger.
    s.dst.width = s.src.width = s.g.W;
    s.dst.height = s.src.height = s.g.H;
    body(s);
}
