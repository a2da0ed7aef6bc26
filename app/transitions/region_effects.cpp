// The transitions that reveal the incoming picture through a shaped region.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/transitions/effect_bodies.h"
#include "app/transitions/region_builders.h"

namespace {

constexpr long double Pi = std::numbers::pi_v<long double>;

// The rectangle may reach far outside the picture; the effects use that to let just one curved
// side or corner of it cross the visible area.
void roundRect(const EffectStep& s, TRect r, int ew, int eh) {
    Region& rgn = s.region();
    rgn.addRoundRect(r.Left, r.Top, r.Right, r.Bottom, ew, eh);
    s.draw(rgn);
}

void stripes(const EffectStep& s, int a, int b, int rowMode, int columnMode, int size) {
    Region& rgn = s.region();
    StripeRegion(rgn, a, b, s.g.W, s.g.H, s.g.Grain, rowMode, columnMode, size);
    s.draw(rgn);
}

void shreds(const EffectStep& s, int rowMode, int columnMode) {
    Region& rgn = s.region();
    ShredRegion(rgn, s.g.X, s.g.Y, s.g.W, s.g.H, rowMode, columnMode);
    s.draw(rgn);
}

void speckles(const EffectStep& s, int rowMode, int columnMode) {
    Region& rgn = s.region();
    SpeckleRegion(rgn, s.g.X, s.g.Y, s.g.W, s.g.H, rowMode, columnMode);
    s.draw(rgn);
}

void triangles(const EffectStep& s, std::initializer_list<RegionPoint> corners) {
    Region& rgn = s.region();
    const RegionPoint* p = corners.begin();
    // Corners are taken in threes, so twelve points make four triangles; one or two left over at
    // the end would be ignored.
    for (size_t i = 0; i + 3 <= corners.size(); i += 3) TriangleRegion(rgn, p[i], p[i + 1], p[i + 2]);
    s.draw(rgn);
}

void sweep(const EffectStep& s, long double direction) {
    const int cx = s.g.W / 2, cy = s.g.H / 2;
    // Half the diagonal, rounded up, puts the circle on or outside the picture's corners: for 320
    // by 240 it is the root of 160² + 120², which is 200. The products are made in double so that
    // they cannot overflow an int.
    const int r = int(std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy)));
    // With y pointing down, -Pi / 2 is straight up, so the sweep starts at twelve o'clock.
    const long double start = -Pi / 2;
    Region& rgn = s.region();
    // Progress counts in hundredths, and Pi / 50 is 3.6 degrees, a hundredth of a turn. Since
    // progress is also the number of arc points, they stay 3.6 degrees apart at any stage, and at
    // 0 PieRegion adds nothing.
    PieRegion(rgn, cx, cy, r, start, start + direction * s.progress * Pi / 50, s.progress);
    s.draw(rgn);
}

void rotated(const EffectStep& s, RegionPoint* points, size_t count) {
    // The shape makes one full turn over the effect: progress 25 gives a quarter turn, and 100
    // brings it back upright. The caller's array is overwritten with the turned points.
    RotatePoints(points, count, s.g.W / 2, s.g.H / 2, s.progress * Pi / 50);
    Region& rgn = s.region();
    rgn.addPolygon(points, count);
    s.draw(rgn);
}

}  // namespace

// Curved fronts: rounded rectangles growing from beyond an edge or corner.
void Effect41(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The right edge moves from 0 to 2 * W while X goes from 0 to W. It runs on past the picture
    // because the rounded corners lag behind the middle of the front. Top and bottom lie 5 pixels
    // outside the picture.
    roundRect(s, {-2 * W, -5, 2 * X, H + 5}, 2 * W, 2 * W);
}
void Effect42(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // Mirror of Effect41: the left edge travels from W to -W.
    roundRect(s, {W - 2 * X, -5, 3 * W, H + 5}, 2 * W, 2 * W);
}
void Effect51(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    roundRect(s, {-5, -2 * H, W + 5, 2 * Y}, 2 * H, 2 * H);
}
void Effect52(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    roundRect(s, {-5, H - 2 * Y, W + 5, 3 * H}, 2 * H, 2 * H);
}
void Effect59(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // Here both edges move, so the rounded corner itself crosses the picture from the top left to
    // the bottom right.
    roundRect(s, {-2 * W, -2 * H, 2 * X, 2 * Y}, 2 * W, 2 * H);
}
void Effect60(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    roundRect(s, {W - 2 * X, -2 * H, 3 * W, 2 * Y}, 2 * W, 2 * H);
}
void Effect61(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    roundRect(s, {-2 * W, H - 2 * Y, 2 * X, 3 * H}, 2 * W, 2 * H);
}
void Effect62(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    roundRect(s, {W - 2 * X, H - 2 * Y, 3 * W, 3 * H}, 2 * H, 2 * H);
}
void Effect63(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int cx = W / 2, cy = H / 2;
    // Corners nine tenths as wide and high as the rectangle make it almost an ellipse: X 80 gives
    // a width of 160 and corners of 144. At full size its half axes are W and H, and the picture's
    // corners, W / 2 and H / 2 from the centre, lie well inside.
    roundRect(s, {cx - X, cy - Y, cx + X, cy + Y}, (9 * X) / 5, (9 * Y) / 5);
}
// Everything outside a shrinking near-ellipse.
void Effect64(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // Two different region slots are needed because both shapes must exist at once for the
    // combination.
    Region& all = s.region(0);
    all.addRect(0, 0, W, H);
    Region& inner = s.region(1);
    // For W 320 the width falls from 640 at X 0, through 480 at X 80, to nothing at X 320, always
    // around the centre.
    inner.addRoundRect(X - W / 2, Y - H / 2, (3 * W) / 2 - X, (3 * H) / 2 - Y, (9 * (W - X)) / 5,
                       (9 * (H - Y)) / 5);
    // Inside the picture, Xor leaves exactly what the inner shape does not cover. Parts of the
    // inner shape beyond the picture stay in the result as well.
    all.combine(inner, RegionOp::Xor);
    s.draw(all);
}

// Bars.
void Effect43(const EffectStep& s) {
    // X is doubled because the stripes need one pass for the even set and one for the odd: with W
    // 320, X 100 gives even stripes 200 long, and X 200 gives full even stripes and odd ones 80
    // long.
    stripes(s, 2 * s.g.X, 0, 1, 0, 10);
}
void Effect44(const EffectStep& s) {
    stripes(s, 2 * s.g.X, 0, 2, 0, 10);
}
void Effect45(const EffectStep& s) {
    stripes(s, 2 * s.g.X, 0, 4, 0, 10);
}
void Effect46(const EffectStep& s) {
    stripes(s, 2 * s.g.X, 0, 5, 0, 10);
}
void Effect53(const EffectStep& s) {
    stripes(s, 0, 2 * s.g.Y, 0, 1, 10);
}
void Effect54(const EffectStep& s) {
    stripes(s, 0, 2 * s.g.Y, 0, 5, 10);
}

// Criss-cross.
void Effect65(const EffectStep& s) {
    // Half way through, the even rows and even columns are full, which leaves just the squares
    // where odd rows and odd columns cross, about a quarter of the picture.
    stripes(s, 2 * s.g.X, 2 * s.g.Y, 1, 1, 20);
}
void Effect66(const EffectStep& s) {
    stripes(s, 2 * s.g.X, 2 * s.g.Y, 1, 2, 20);
}
void Effect67(const EffectStep& s) {
    stripes(s, 2 * s.g.X, 2 * s.g.Y, 4, 5, 20);
}
void Effect68(const EffectStep& s) {
    stripes(s, 2 * s.g.X, 2 * s.g.Y, 5, 5, 20);
}
void Effect69(const EffectStep& s) {
    // Not doubled, unlike the effects above: mode 3 grows both sets of columns in a single pass
    // and covers the picture alone once Y reaches H. The rows stay in their first half and fill
    // the even stripes.
    stripes(s, s.g.X, s.g.Y, 1, 3, 20);
}
void Effect70(const EffectStep& s) {
    stripes(s, s.g.X, s.g.Y, 2, 3, 20);
}
void Effect71(const EffectStep& s) {
    stripes(s, s.g.X, s.g.Y, 3, 1, 20);
}
void Effect72(const EffectStep& s) {
    stripes(s, s.g.X, s.g.Y, 3, 2, 20);
}
void Effect73(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    Region& first = s.region(0);
    StripeRegion(first, 2 * X, 2 * Y, W, H, G, 1, 1, 20);
    Region& second = s.region(1);
    StripeRegion(second, 2 * X, 2 * Y, W, H, G, 2, 2, 20);
    // The two sets grow from opposite sides, and And keeps the places both have reached. Both are
    // complete when X is W and Y is H, so the overlap is complete too.
    first.combine(second, RegionOp::And);
    s.draw(first);
}

// Uneven shreds.
void Effect47(const EffectStep& s) {
    // The ends are drawn anew at every step, so a strip may be shorter than it was in the step
    // before.
    shreds(s, 1, 0);
}
void Effect48(const EffectStep& s) {
    shreds(s, 2, 0);
}
void Effect49(const EffectStep& s) {
    shreds(s, 3, 0);
}
void Effect50(const EffectStep& s) {
    shreds(s, 4, 0);
}
void Effect55(const EffectStep& s) {
    shreds(s, 0, 1);
}
void Effect56(const EffectStep& s) {
    shreds(s, 0, 2);
}
void Effect57(const EffectStep& s) {
    shreds(s, 0, 3);
}
void Effect58(const EffectStep& s) {
    shreds(s, 0, 4);
}
void Effect74(const EffectStep& s) {
    shreds(s, 1, 1);
}
void Effect75(const EffectStep& s) {
    shreds(s, 1, 2);
}
void Effect76(const EffectStep& s) {
    shreds(s, 2, 1);
}
void Effect77(const EffectStep& s) {
    shreds(s, 1, 3);
}
void Effect78(const EffectStep& s) {
    shreds(s, 2, 3);
}
void Effect79(const EffectStep& s) {
    shreds(s, 3, 1);
}
void Effect80(const EffectStep& s) {
    shreds(s, 3, 2);
}
void Effect81(const EffectStep& s) {
    shreds(s, 3, 3);
}
void Effect82(const EffectStep& s) {
    shreds(s, 4, 4);
}

// Triangles.
void Effect83(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The legs reach twice the sides because the slanted edge must pass the far corner: at X = W
    // and Y = H it runs from (2W, 0) to (0, 2H), through (W, H). Half way it is the picture's
    // diagonal.
    triangles(s, {{0, 0}, {2 * X, 0}, {0, 2 * Y}});
}
void Effect84(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    triangles(s, {{W, 0}, {W - 2 * X, 0}, {W, 2 * Y}});
}
void Effect85(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    triangles(s, {{0, H}, {2 * X, H}, {0, H - 2 * Y}});
}
void Effect86(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    triangles(s, {{W, H}, {W - 2 * X, H}, {W, H - 2 * Y}});
}
void Effect87(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The two triangles slide along the bottom and the top in opposite directions and finish as
    // the two halves of the picture, meeting on the diagonal from (0, 0) to (W, H).
    triangles(s, {{0, H}, {0, 0}, {X, H}, {W, H}, {W, 0}, {W - X, 0}});
}
void Effect88(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    triangles(s, {{W, 0}, {0, 0}, {W, Y}, {W, H}, {0, H}, {0, H - Y}});
}
void Effect89(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int cx = W / 2, cy = H / 2;
    // Four triangles share the centre, one on each side of the picture. Their free corners move up
    // the left side, right along the top, down the right side and left along the bottom, like a
    // pinwheel turning clockwise.
    triangles(s, {{cx, cy},
                  {0, H},
                  {0, H - Y},
                  {0, 0},
                  {X, 0},
                  {cx, cy},
                  {W - X, H},
                  {cx, cy},
                  {W, H},
                  {cx, cy},
                  {W, 0},
                  {W, Y}});
}

// Grid shreds: one shape at every grid point, far corner first.
void Effect90(const EffectStep& s) {
    const auto [W, H, X, Y, Grain] = s.g;
    // A Grain of 1 is kept as it is, since halving it would give 0, and g is a divisor below.
    const int g = Grain > 1 ? Grain / 2 : Grain;
    const int x = X / g, y = Y / g, w = W / g, h = H / g;
    // Every triangle is the same shape moved by whole pixels, so it is rasterised once, with its
    // grid point at (x, y), and its row spans are stamped at every grid point.
    Region& shape = s.region(1);
    TriangleRegion(shape, {0, 0}, {2 * x, 0}, {0, 2 * y});
    struct Span {
        int dy, dx0, dx1;
    };
    thread_local std::vector<Span> spans;
    spans.clear();
    // Subtracting x and y makes the spans relative to the grid point, so they can be negative.
    // Each is stamped as a rectangle one pixel high.
    shape.forEachSpan([&](int row, int x0, int x1) { spans.push_back({row - y, x0 - x, x1 - x}); });
    Region& rgn = s.region(0);
    for (int n = g; n >= 0; --n)
        for (int m = g; m >= 0; --m)
            for (const Span& span : spans)
                rgn.addRect(m * w + span.dx0, n * h + span.dy, m * w + span.dx1, n * h + span.dy + 1);
    s.draw(rgn);
}
void Effect101(const EffectStep& s) {
    const auto [W, H, X, Y, Grain] = s.g;
    // Divided by Grain and not by g: with W 320 and Grain 16 the grid step is 40 and x ends at 20,
    // so the squares, 2 * x wide, just meet at the end.
    const int x = X / Grain, y = Y / Grain;
    const int g = Grain > 1 ? Grain / 2 : Grain;
    const int w = W / g, h = H / g;
    Region& rgn = s.region();
    for (int n = g; n >= 0; --n)
        for (int m = g; m >= 0; --m) rgn.addRect(m * w - x, n * h - y, m * w + x, n * h + y);
    s.draw(rgn);
}

// Speckles.
void Effect91(const EffectStep& s) {
    speckles(s, 1, 0);
}
void Effect92(const EffectStep& s) {
    speckles(s, 2, 0);
}
void Effect93(const EffectStep& s) {
    speckles(s, 0, 1);
}
void Effect94(const EffectStep& s) {
    speckles(s, 0, 2);
}

// Blinds; a spacing of 0 (a grain above the side) would never advance, so it counts as 1.
void Effect99(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int spacing = std::max(W / G, 1);
    Region& rgn = s.region();
    for (int left = 0; left < W; left += spacing)
        rgn.addRect(left, 0, left + (spacing * s.progress) / 100, H);
    s.draw(rgn);
}
void Effect100(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int spacing = std::max(H / G, 1);
    Region& rgn = s.region();
    for (int top = 0; top < H; top += spacing) rgn.addRect(0, top, W, top + (spacing * s.progress) / 100);
    s.draw(rgn);
}

// Sweeps and rotations.
void Effect102(const EffectStep& s) {
    sweep(s, 1);
}
void Effect103(const EffectStep& s) {
    sweep(s, -1);
}
void Effect104(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int cx = W / 2, cy = H / 2, hx = X / 2, hy = Y / 2;
    // The half sizes bring the rectangle to W by H at the end, when the full turn has made it
    // upright again.
    RegionPoint points[4] = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
    rotated(s, points, 4);
}
void Effect105(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int cx = W / 2, cy = H / 2, hx = X / 2, hy = Y / 2;
    // Tips at 2 * X and 2 * Y alternate with notches at half of X and Y, listed clockwise so that
    // the outline does not cross itself. At the end the notches sit at the picture's corners, give
    // or take rounding.
    RegionPoint points[8] = {{cx - 2 * X, cy}, {cx - hx, cy - hy}, {cx, cy - 2 * Y}, {cx + hx, cy - hy},
                             {cx + 2 * X, cy}, {cx + hx, cy + hy}, {cx, cy + 2 * Y}, {cx - hx, cy + hy}};
    rotated(s, points, 8);
}
