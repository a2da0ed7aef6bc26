// Internal to the transitions: the shaped regions the clipped effects reveal through.
#include "app/transitions/region_builders.h"

#include <algorithm>
#include <cmath>

#include "platform/random.h"

namespace {

// Adds a rectangle given along the growing axis (u) and across it (v).
struct Axes {
    // When set, u runs down y and v along x, so the same loops serve rows and columns.
    bool columns;
    void add(Region& rgn, int u0, int v0, int u1, int v1) const {
        if (columns)
            rgn.addRect(v0, u0, v1, u1);
        else
            rgn.addRect(u0, v0, u1, v1);
    }
};

// One direction of StripeRegion: `len` is the side the stripes grow along, `across` the other.
void stripes(Region& rgn, Axes axes, int amount, int len, int across, int Grain, int mode, int s) {
    if (mode == 0) return;
    if (amount <= len) {
        // Close to the end the stripe jumps to full length: with len 320 and Grain 10, an amount
        // of 315 gives 325 > 320, so a becomes 320.
        const int a = amount + Grain > len ? len : amount;
        for (int i = 0; i < across + s; i += 2 * s) {
            // Modes 1, 3 and 5 grow the even stripes from the far end, 2 and 4 from the near one.
            // Mode 3 grows the odd stripes at the same time from the opposite end, so it needs one
            // pass over the side instead of two.
            if (mode == 1 || mode == 5 || mode == 3) axes.add(rgn, len - a, i, len, i + s);
            if (mode == 2 || mode == 4) axes.add(rgn, 0, i, a, i + s);
            if (mode == 3) axes.add(rgn, 0, i + s, a, i + 2 * s);
        }
        return;
    }
    // The even stripes are now full and the odd ones take the rest. With len 320 and amount 400,
    // modes 1 and 4 cover 240 to 320, modes 2 and 5 cover 0 to 80, so 4 and 5 change ends between
    // the halves.
    for (int i = s; i < across + s; i += 2 * s) {
        axes.add(rgn, 0, i - s, len, i);
        if (mode == 1 || mode == 4)
            axes.add(rgn, 2 * len - amount, i, len, i + s);
        else if (mode == 2 || mode == 5)
            axes.add(rgn, 0, i, amount - len, i + s);
    }
}

int jitter(int c) {
    // The first draw is stored because the order of two calls inside one expression is
    // unspecified, and the draws could then swap signs.
    const int plus = Random(c);
    return plus - Random(c);
}

void shreds(Region& rgn, Axes axes, int progress, int len, int across, int mode) {
    if (mode == 0) return;
    const int c = progress < len ? len / 7 : 0;
    // Strips start 5 apart and are at least 5 thick, so they leave no gaps: across 243 gives 8,
    // and the last strip spans 240 to 248.
    const int thick = 5 + across % 5;
    for (int off = 0; off < across; off += 5) {
        const int v0 = off, v1 = off + thick;
        switch (mode) {
            case 1:
                axes.add(rgn, len - progress + jitter(c), v0, len, v1);
                break;
            case 2:
                axes.add(rgn, 0, v0, progress + jitter(c), v1);
                break;
            case 3: {
                const int j1 = jitter(c), j2 = jitter(c);
                // Mode 3 opens from the middle: without jitter, len 320 and progress 100 give 110
                // to 160 and 160 to 210. Mode 4 closes in from both ends, 270 to 320 and 0 to 50.
                axes.add(rgn, (len - progress + j1) / 2, v0, len / 2, v1);
                axes.add(rgn, len / 2, v0, (len + progress + j2) / 2, v1);
                break;
            }
            case 4: {
                const int j1 = jitter(c), j2 = jitter(c);
                axes.add(rgn, len - (progress + j1) / 2, v0, len, v1);
                axes.add(rgn, 0, v0, (progress + j2) / 2, v1);
                break;
            }
            default:
                break;
        }
    }
}

void speckles(Region& rgn, Axes axes, int progress, int len, int across, int mode) {
    if (mode != 1 && mode != 2) return;
    const int e = progress < len ? len / 10 : 0;
    // At least 2, or the f / 2 step of the band loop would be 0 and never advance. For len 800, e
    // is 80, f is 4, count is 20 and thr is 15.
    const int f = std::max(2, e / 20);
    const int count = e / f;
    const int thr = ((3 * e) / f) / 4;
    // The bands overlap, so their solid fronts together are one rectangle; it is added once.
    int bandsEnd = 0;
    for (int v = 0; v < across; v += f / 2) {
        bandsEnd = v + f;
        for (int i = count; i >= 1; --i) {
            // Cells up to thr pass on a draw of 0 or 1, farther ones on 0 alone, so the fringe
            // thins out with distance from the front.
            const bool taken = i <= thr ? Random(i) <= 1 : Random(i) == 0;
            if (!taken) continue;
            if (mode == 1)
                axes.add(rgn, len - progress - i * f, v, len - progress - i * f + f, v + f);
            else
                axes.add(rgn, progress + i * f - f, v, progress + i * f, v + f);
        }
    }
    if (mode == 1)
        axes.add(rgn, len - progress, 0, len, bandsEnd);
    else
        axes.add(rgn, 0, 0, progress, bandsEnd);
}

int roundEven(long double v) {
    return int(std::nearbyint(v));
}

}  // namespace

void StripeRegion(Region& rgn, int a, int b, int W, int H, int Grain, int rowMode, int columnMode, int s) {
    if (s < 1) return;
    stripes(rgn, Axes{false}, a, W, H, Grain, rowMode, s);
    stripes(rgn, Axes{true}, b, H, W, Grain, columnMode, s);
}

void ShredRegion(Region& rgn, int X, int Y, int W, int H, int rowMode, int columnMode) {
    shreds(rgn, Axes{false}, X, W, H, rowMode);
    shreds(rgn, Axes{true}, Y, H, W, columnMode);
}

void SpeckleRegion(Region& rgn, int X, int Y, int W, int H, int rowMode, int columnMode) {
    speckles(rgn, Axes{false}, X, W, H, rowMode);
    speckles(rgn, Axes{true}, Y, H, W, columnMode);
}

void TriangleRegion(Region& rgn, RegionPoint a, RegionPoint b, RegionPoint c) {
    const RegionPoint points[3] = {a, b, c};
    rgn.addPolygon(points, 3);
}

void PiePoints(std::vector<RegionPoint>& points, int x, int y, int r, long double a0, long double a1, int n) {
    points.clear();
    points.push_back({x, y});
    const long double step = n > 0 ? (a1 - a0) / n : 0;
    long double angle = a0;
    for (int k = 0; k < n; ++k) {
        points.push_back({x + roundEven(r * std::cos(angle)), y + roundEven(r * std::sin(angle))});
        angle += step;
    }
}

void PieRegion(Region& rgn, int x, int y, int r, long double a0, long double a1, int n) {
    if (n < 1) return;
    thread_local std::vector<RegionPoint> points;
    PiePoints(points, x, y, r, a0, a1, n);
    rgn.addPolygon(points.data(), points.size());
}

void RotatePoints(RegionPoint* points, size_t count, int cx, int cy, long double angle) {
    const long double c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < count; ++i) {
        const long double dx = points[i].x - cx, dy = points[i].y - cy;
        // Both new coordinates come from dx and dy, read before the point is overwritten.
        points[i] = {cx + roundEven(dx * c - dy * s), cy + roundEven(dx * s + dy * c)};
    }
}
