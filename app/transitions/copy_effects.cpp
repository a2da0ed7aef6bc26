// The transitions that move whole rectangles: fade, slides, reveals, expansions, rolls, build-ups, quarters,
// pushes.
#include <algorithm>
#include <cstdlib>

#include "app/transitions/effect_bodies.h"

namespace {

// Works on the area both planes share and writes the mix back into dst, so a following step starts
// from pixels that are already blended. At 100 percent the result is exactly src.
void blendPlanes(const PixelPlane& dst, const PixelPlane& src, int32_t percent) {
    const int w = std::min(dst.width, src.width), h = std::min(dst.height, src.height);
    const uint32_t p = uint32_t(std::clamp(percent, 0, 100)), keep = 100 - p;
    const size_t bytes = size_t(w) * 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = dst.row(y);
        const uint8_t* s = src.row(y);
        // With p = 25, d = 200 and s = 100 this gives (75 * 200 + 25 * 100) / 100 = 175. Row
        // padding beyond the pixels is not touched.
        for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t((keep * d[i] + p * s[i]) / 100);
    }
}

// The roll width (or the roll's near edge) of the unrolling effects along one axis.
int rollWidth(int progress, int size) {
    // The roll grows over the first fifth, keeps a tenth of the size, then shrinks to nothing. For
    // size 100, progress 10, 50 and 90 give 5, 10 and 5.
    if (progress < size / 5) return progress / 2;
    if (progress + size / 5 > size) return (size - progress) / 2;
    return size / 10;
}

// Counterpart of rollWidth for a front moving towards 0: the front is at z and the result lies one
// roll width before it. For size 100, progress 10, 50 and 90 give 85, 40 and 5.
int rollEdge(int progress, int size) {
    const int z = size - progress;
    if (progress < size / 5) return z - progress / 2;
    if (z < size / 5) return z - z / 2;
    return z - size / 10;
}

}  // namespace

void BlendPercent(const Bitmap24& Dst, const Bitmap24& Src, int32_t Percent) {
    if (!Dst.bits || !Src.bits) return;
    blendPlanes(Dst.plane(), Src.plane(), Percent);
}

void MirrorStretchCopy(const PixelPlane& dst, TRect to, const PixelPlane& src, TRect from,
                       bool flipHorizontal, bool flipVertical) {
    // Only the source is clipped; the destination keeps its size, so a clipped source is stretched
    // over all of it. An empty source, such as a roll of width 0 on the last step, draws nothing.
    from.Left = std::max(from.Left, 0);
    from.Top = std::max(from.Top, 0);
    from.Right = std::min(from.Right, src.width);
    from.Bottom = std::min(from.Bottom, src.height);
    if (from.Left >= from.Right || from.Top >= from.Bottom) return;
    // Exchanging the edges turns the extent passed to StretchCopy negative, which asks for the
    // mirroring. A span of 80 to 90 becomes start 91 and width -12, one pixel more on each side.
    if (flipHorizontal) to = TRect{to.Right + 1, to.Top, to.Left - 1, to.Bottom};
    if (flipVertical) to = TRect{to.Left, to.Bottom + 1, to.Right, to.Top - 1};
    StretchCopy(dst, to.Left, to.Top, to.Right - to.Left, to.Bottom - to.Top, src, from.Left, from.Top,
                from.Right - from.Left, from.Bottom - from.Top);
}

void Effect1(const EffectStep& s) {
    blendPlanes(s.dst, s.src, s.progress);
}

// Slides, reveals and expansions along x.
void Effect2(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The whole picture is placed at its current offset without scaling. With W = 100 and X = 30
    // it spans 70 to 170, so its first 30 columns show at the right edge.
    s.copy({W - X, 0, 2 * W - X, H}, {0, 0, W, H});
}
void Effect3(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({X - W, 0, X, H}, {0, 0, W, H});
}
void Effect4(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // Source and destination coordinates are equal, so the new picture stands still while more of
    // it is uncovered.
    s.same({0, 0, X, H});
}
void Effect5(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({W - X, 0, W, H});
}
void Effect6(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The first X columns are stretched over 2W - X, so the picture starts wide and settles. With
    // W = 100, X = 30 spreads 30 columns over 170, and X = 100 is a 1:1 copy.
    s.copy({0, 0, 2 * W - X, H}, {0, 0, X, H});
}
void Effect7(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({X - W, 0, W, H}, {W - X, 0, W, H});
}
void Effect8(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // Stretches the middle X columns over a span reaching W - X past both sides, so the excess
    // shrinks evenly to nothing at X = W.
    s.copy({X - W, 0, 2 * W - X, H}, {(W - X) / 2, 0, (W + X) / 2, H});
}
void Effect9(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({(W - X) / 2, 0, (W + X) / 2, H});
}
void Effect10(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The extra column makes the two halves overlap on the last step. With W = X = 101 they cover
    // 0 to 51 and 50 to 101; without it column 50 would stay undrawn.
    s.same({0, 0, X / 2 + 1, H});
    s.same({W - X / 2 - 1, 0, W, H});
}

// Rolls: a flat part plus a mirrored strip of what lies just beyond it.
void Effect11(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int r = rollWidth(X, W);
    // The strip goes first because its mirrored copy spills one pixel into the flat part, which
    // the next call then covers. With W = 100 and X = 50, source columns 60 to 70 land mirrored on
    // 50 to 60.
    MirrorStretchCopy(s.dst, {X, 0, X + r, H}, s.src, {X + r, 0, X + 2 * r, H}, true, false);
    s.same({0, 0, X, H});
}
void Effect12(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int z = W - X, l = rollEdge(X, W);
    // The source strip is as wide as the roll and lies just before it. With W = 100 and X = 50, z
    // is 50 and l is 40, so columns 30 to 40 are mirrored onto 40 to 50.
    MirrorStretchCopy(s.dst, {l, 0, z, H}, s.src, {2 * l - z, 0, l, H}, true, false);
    s.same({z, 0, W, H});
}
void Effect24(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int r = rollWidth(Y, H);
    // Same order as in Effect11: the flat part must come last to cover the row the flipped strip
    // spills into.
    MirrorStretchCopy(s.dst, {0, Y, W, Y + r}, s.src, {0, Y + r, W, Y + 2 * r}, false, true);
    s.same({0, 0, W, Y});
}
void Effect25(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    const int z = H - Y, l = rollEdge(Y, H);
    MirrorStretchCopy(s.dst, {0, l, W, z}, s.src, {0, 2 * l - z, W, l}, false, true);
    s.same({0, z, W, H});
}

// Build-ups: a thin strip ahead of the front stretched over the rest.
void Effect13(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, 0, X, H});
    // The strip is W / G columns, limited to the picture's edge. RunEffectBody refuses a Grain
    // below 1, so the division cannot be by zero.
    s.copy({X, 0, W, H}, {X, 0, std::min(X + W / G, W), H});
}
void Effect14(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({W - X, 0, W, H});
    s.copy({0, 0, W - X, H}, {std::max(W - X - W / G, 0), 0, W - X, H});
}
void Effect26(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, 0, W, Y});
    // G is derived from the longer side, so a strip along the shorter one is thinner: with W =
    // 900, H = 450 and G = 50 it is 9 rows here, against 18 columns in Effect13.
    s.copy({0, Y, W, H}, {0, Y, W, std::min(Y + H / G, H)});
}
void Effect27(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, H - Y, W, H});
    s.copy({0, 0, W, H - Y}, {0, std::max(H - Y - H / G, 0), W, H - Y});
}

// Slides, reveals and expansions along y.
void Effect15(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({0, H - Y, W, 2 * H - Y}, {0, 0, W, H});
}
void Effect16(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({0, Y - H, W, Y}, {0, 0, W, H});
}
void Effect17(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, 0, W, Y});
}
void Effect18(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, H - Y, W, H});
}
void Effect19(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({0, 0, W, 2 * H - Y}, {0, 0, W, Y});
}
void Effect20(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({0, Y - H, W, H}, {0, H - Y, W, H});
}
void Effect21(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({0, Y - H, W, 2 * H - Y}, {0, (H - Y) / 2, W, (H + Y) / 2});
}
void Effect22(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, (H - Y) / 2, W, (H + Y) / 2});
}
void Effect23(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, 0, W, Y / 2 + 1});
    s.same({0, H - Y / 2 - 1, W, H});
}

// Corners.
void Effect28(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // EffectGeometry keeps X and Y in proportion, so the uncovered corner has the picture's shape:
    // 400 by 300 for 800 by 600 at half progress.
    s.same({0, 0, X, Y});
}
void Effect29(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, H - Y, X, H});
}
void Effect30(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({W - X, H - Y, W, H});
}
void Effect31(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({W - X, 0, W, Y});
}
void Effect32(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // Joins the stretches of Effect6 and Effect19: the X by Y corner is enlarged past the right
    // and bottom edges and reaches true size when X = W and Y = H.
    s.copy({0, 0, 2 * W - X, 2 * H - Y}, {0, 0, X, Y});
}
void Effect33(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({0, Y - H, 2 * W - X, H}, {0, H - Y, X, H});
}
void Effect34(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({X - W, Y - H, W, H}, {W - X, H - Y, W, H});
}
void Effect35(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({X - W, 0, W, 2 * H - Y}, {W - X, 0, W, Y});
}
void Effect36(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.copy({X - W, Y - H, 2 * W - X, 2 * H - Y}, {(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
}
void Effect37(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
}
void Effect38(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The four bands overlap at the corners, but each copies pixels to their own place, so the
    // order does not matter.
    s.same({0, 0, W, Y / 2});
    s.same({0, H - Y / 2, W, H});
    s.same({0, 0, X / 2, H});
    s.same({W - X / 2, 0, W, H});
}
void Effect39(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.same({0, 0, X / 2 + 1, Y / 2 + 1});
    s.same({0, H - Y / 2 - 1, X / 2 + 1, H});
    s.same({W - X / 2 - 1, H - Y / 2 - 1, W, H});
    s.same({W - X / 2 - 1, 0, W, Y / 2 + 1});
}
// Each quarter enters from a different side, like a pinwheel.
void Effect40(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The quarters come from the left, from above, from the right and from below, in this order.
    // With W = 100 and X = 50 the first spans -25 to 26, 51 columns like its source, so it moves
    // without stretching.
    s.copy({(X - W) / 2, 0, X / 2 + 1, H / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
    s.copy({W / 2 - 1, (Y - H) / 2, W, Y / 2 + 1}, {W / 2 - 1, 0, W, H / 2 + 1});
    s.copy({W - X / 2, H / 2 - 1, (W - X) / 2 + W, H}, {W / 2 + 1, H / 2 - 1, W, H});
    s.copy({0, H - Y / 2, W / 2 + 1, (H - Y) / 2 + H}, {0, H / 2 + 1, W / 2 + 1, H});
}

// Pushes shift what Dst shows, then fill the uncovered band.
void Effect95(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The shift must come first: it reads columns from 0 on, which the copy then overwrites. At X
    // = W nothing is left to shift and the copy fills the picture.
    s.shift({X, 0, W, H}, {0, 0, W - X, H});
    s.copy({0, 0, X, H}, {W - X, 0, W, H});
}
void Effect96(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.shift({0, 0, W - X, H}, {X, 0, W, H});
    s.copy({W - X, 0, W, H}, {0, 0, X, H});
}
void Effect97(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    s.shift({0, Y, W, H}, {0, 0, W, H - Y});
    s.copy({0, 0, W, Y}, {0, H - Y, W, H});
}
void Effect98(const EffectStep& s) {
    const auto [W, H, X, Y, G] = s.g;
    // The shift reads the bottom rows, so it has to run before the copy replaces them.
    s.shift({0, 0, W, H - Y}, {0, Y, W, H});
    s.copy({0, H - Y, W, H}, {0, 0, W, Y});
}
