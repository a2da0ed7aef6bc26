// The geometry every transition step starts from.
#include "app/transitions/effects.h"

#include <algorithm>

#include "platform/muldiv.h"

TEffectGeometry EffectGeometry(const TRect& R, int32_t Detail, int32_t Progress) {
    TEffectGeometry g;
    g.W = R.Right - R.Left;
    g.H = R.Bottom - R.Top;
    // The longer side is measured first and the shorter derived from it, so X/W and Y/H stay in step.
    if (g.W >= g.H) {
        g.X = MulDiv(g.W, Progress, 100);
        g.Y = g.W ? MulDiv(g.X, g.H, g.W) : 0;
        g.Grain = MulDiv(g.W, Detail, 90);
    } else {
        g.Y = MulDiv(g.H, Progress, 100);
        g.X = g.H ? MulDiv(g.Y, g.W, g.H) : 0;
        g.Grain = MulDiv(g.H, Detail, 90);
    }
    return g;
}

const TEffect* FindEffect(int number) {
    if (number < 1 || number > EffectCount) return nullptr;
    return &Effects[number - 1];
}
