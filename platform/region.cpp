// Pixel regions built from rectangles, rounded rectangles and winding polygons, and copies clipped to them.
#include "platform/region.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Marks n mask bytes. Narrow spans are the common case (cells, column strips), so short ones
// are written as two overlapping words instead of through memset.
inline void cover(uint8_t* m, size_t n) {
    const uint64_t ones = ~uint64_t(0);
    if (n >= 16) {
        std::memset(m, 0xFF, n);
    } else if (n >= 8) {
        // For n = 11 the two words cover bytes 0..7 and 3..10.
        std::memcpy(m, &ones, 8);
        std::memcpy(m + n - 8, &ones, 8);
    } else if (n >= 4) {
        std::memcpy(m, &ones, 4);
        std::memcpy(m + n - 4, &ones, 4);
    } else {
        for (size_t i = 0; i < n; ++i) m[i] = 0xFF;
    }
}

// Gives the first column whose centre is at or right of the edge: 2.5 gives 2, 2.6 gives 3. The
// clamp comes before the cast because converting an out-of-range double to int is undefined.
int columnOf(double edge) {
    const double c = std::ceil(edge - 0.5);
    return int(std::clamp(c, double(INT32_MIN / 2), double(INT32_MAX / 2)));
}

}  // namespace

// Empties the region. rowLo_ and rowHi_ bound the marked columns of a row as a half-open range,
// and an empty row holds lo = width, hi = 0, so that the first min and max in fillRows set it
// correctly.
void Region::reset(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        mask_.assign(size_t(width) * height, 0);
        rowLo_.assign(height, width);
        rowHi_.assign(height, 0);
        return;
    }
    // With an unchanged size only the columns inside each row's range are cleared; a mark outside
    // its range would survive this.
    for (int y = 0; y < height_; ++y) {
        if (rowLo_[y] < rowHi_[y])
            std::memset(mask_.data() + size_t(y) * width_ + rowLo_[y], 0, rowHi_[y] - rowLo_[y]);
        rowLo_[y] = width_;
        rowHi_[y] = 0;
    }
}

// Tests the row first, so that y + 1 cannot overflow.
void Region::addSpan(int y, int x0, int x1) {
    if (y >= 0 && y < height_) fillRows(y, y + 1, x0, x1);
}

// The rectangles, rounded rectangles and polygons all mark pixels through here. Ranges are
// half-open and clipped to the region, and the row bounds are widened together with the mask.
void Region::fillRows(int y0, int y1, int x0, int x1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height_);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t n = size_t(x1 - x0);
    uint8_t* m = mask_.data() + size_t(y0) * width_ + x0;
    for (int y = y0; y < y1; ++y, m += width_) {
        cover(m, n);
        rowLo_[y] = std::min(rowLo_[y], x0);
        rowHi_[y] = std::max(rowHi_[y], x1);
    }
}

// Corners may come in either order; the larger coordinate is excluded on both axes.
void Region::addRect(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    fillRows(top, bottom, left, right);
}

void Region::addRoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int w = right - left, h = bottom - top;
    if (w == 0 || h == 0) return;
    // The radii are half the ellipse's size, capped at half the rectangle's, so that opposite
    // corners cannot overlap.
    const double a = std::min(std::abs(double(ellipseWidth)), double(w)) / 2;
    const double b = std::min(std::abs(double(ellipseHeight)), double(h)) / 2;
    if (a < 0.5 || b < 0.5) {
        addRect(left, top, right, bottom);
        return;
    }
    const double upper = top + b, lower = bottom - b;
    const int y0 = std::max(top, 0), y1 = std::min(bottom, height_);
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        // Distance from the row's centre to the straight middle part; it is 0 there, which makes
        // dx equal to a and the span full width.
        const double dy = yc < upper ? upper - yc : (yc > lower ? yc - lower : 0.0);
        const double t = dy / b;
        // Half-width of the ellipse at this height; the test keeps the root's argument from going
        // negative. With left and top 0 and a = b = 4, row 0 has dy 3.5 and dx about 1.94, so its
        // span starts at column 2.
        const double dx = t >= 1 ? 0.0 : a * std::sqrt(1 - t * t);
        addSpan(y, columnOf(left + a - dx), columnOf(right - a + dx));
    }
}

namespace {

// One polygon edge walked row by row: the first column whose centre lies at or right of its
// crossing with a row's centre line, ceil(x - 1/2), kept exactly as quotient and remainder.
struct EdgeWalk {
    // Left uninitialised by default: polygons keep a small array of these on the stack.
    int top, bottom, dir;
    // The position is q + r/den with 0 <= r < den, and dq and dr are the same split of the change
    // per row.
    int64_t q, r, den, dq, dr;

    EdgeWalk() = default;
    EdgeWalk(const RegionPoint& p, const RegionPoint& q0, int firstRow) {
        top = std::min(p.y, q0.y);
        bottom = std::max(p.y, q0.y);
        dir = q0.y > p.y ? 1 : -1;
        int64_t dy = int64_t(q0.y) - p.y, dx = int64_t(q0.x) - p.x;
        const int y = std::max(firstRow, top);
        // This is the crossing minus 1/2, scaled by 2·dy to stay in integers. For the edge (0,0)
        // to (4,2) at row 0, num is 2 and den is 4, so q = 0, r = 2 and the column is 1; the next
        // row gives 3. A horizontal edge would make den zero, so addPolygon must leave those out.
        int64_t num = (2 * int64_t(p.x) - 1) * dy + (2 * int64_t(y) + 1 - 2 * int64_t(p.y)) * dx;
        int64_t step = 2 * dx;
        den = 2 * dy;
        // floorDivide and next() rely on a positive denominator.
        if (den < 0) num = -num, step = -step, den = -den;
        floorDivide(num, q, r);
        floorDivide(step, dq, dr);
    }
    // Rounds down where C++ division rounds toward zero: -2 / 4 becomes quotient -1, remainder 2.
    void floorDivide(int64_t num, int64_t& quotient, int64_t& remainder) const {
        quotient = num / den;
        remainder = num % den;
        if (remainder < 0) remainder += den, --quotient;
    }
    // Any remainder rounds up, which turns the stored floor into the ceiling.
    int column() const { return int(std::clamp<int64_t>(q + (r > 0), INT32_MIN / 2, INT32_MAX / 2)); }
    void next() {
        q += dq;
        r += dr;
        // One carry is enough, since r and dr are both below den.
        if (r >= den) r -= den, ++q;
    }
};

struct Crossing {
    int x, dir;
};

}  // namespace

// Fills by the nonzero winding rule: each row collects its edge crossings, sorts them by column
// and marks the spans where the winding count is not zero. The last point joins the first, and
// fewer than three points add nothing.
void Region::addPolygon(const RegionPoint* points, size_t count) {
    if (!points || count < 3) return;
    int ymin = points[0].y, ymax = points[0].y;
    for (size_t i = 1; i < count; ++i) {
        ymin = std::min(ymin, points[i].y);
        ymax = std::max(ymax, points[i].y);
    }
    const int y0 = std::max(ymin, 0), y1 = std::min(ymax, height_);
    if (y0 >= y1) return;
    // Small polygons (the effects add hundreds of triangles per step) stay on the stack; larger
    // ones use storage kept from call to call.
    constexpr size_t Small = 8;
    EdgeWalk localEdges[Small];
    Crossing localCrossings[Small];
    thread_local std::vector<EdgeWalk> edgeStore;
    thread_local std::vector<Crossing> crossingStore;
    EdgeWalk* edges = localEdges;
    Crossing* crossings = localCrossings;
    if (count > Small) {
        // One slot per point is enough, as an edge crosses a row at most once.
        edgeStore.resize(count);
        crossingStore.resize(count);
        edges = edgeStore.data();
        crossings = crossingStore.data();
    }
    size_t edgeCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const RegionPoint& p = points[i];
        const RegionPoint& q = points[(i + 1) % count];
        // Drops horizontal edges and those that end at or above the first visible row. An edge
        // that begins higher is started directly at y0.
        if (p.y != q.y && std::max(p.y, q.y) > y0) edges[edgeCount++] = EdgeWalk(p, q, y0);
    }
    for (int y = y0; y < y1; ++y) {
        // Row centres sit at y + 1/2, so an edge crosses rows top .. bottom - 1.
        size_t n = 0;
        for (size_t i = 0; i < edgeCount; ++i)
            if (EdgeWalk& e = edges[i]; y >= e.top && y < e.bottom) {
                crossings[n++] = {e.column(), e.dir};
                // Advancing once per crossed row keeps the edge in step with y, so rows must be
                // visited in order without gaps.
                e.next();
            }
        // Insertion sort: a row rarely has more than a few crossings.
        for (size_t i = 1; i < n; ++i)
            for (size_t k = i; k > 0 && crossings[k].x < crossings[k - 1].x; --k)
                std::swap(crossings[k], crossings[k - 1]);
        // Two overlapping squares drawn in the same direction count 1, 2, 1, 0 and give one joined
        // span; in opposite directions, 1, 0, 1, 0 leaves the overlap empty.
        int winding = 0, start = 0;
        for (size_t i = 0; i < n; ++i) {
            const auto [x, dir] = crossings[i];
            const int before = winding;
            winding += dir;
            if (before == 0 && winding != 0)
                start = x;
            else if (before != 0 && winding == 0)
                addSpan(y, start, x);
        }
    }
}

// Combines pixel by pixel into this region; if the sizes differ, it stays unchanged.
void Region::combine(const Region& other, RegionOp op) {
    if (other.width_ != width_ || other.height_ != height_) return;
    for (int y = 0; y < height_; ++y) {
        // For Or and Xor the outer range covers the marks of both; an empty row's width and 0 do
        // not affect the other's bounds.
        int lo = std::min(rowLo_[y], other.rowLo_[y]);
        int hi = std::max(rowHi_[y], other.rowHi_[y]);
        if (op == RegionOp::And) {
            lo = std::max(rowLo_[y], other.rowLo_[y]);
            hi = std::min(rowHi_[y], other.rowHi_[y]);
            // Everything outside the overlap of both row ranges becomes empty.
            uint8_t* m = mask_.data() + size_t(y) * width_;
            if (lo >= hi) {
                if (rowLo_[y] < rowHi_[y]) std::memset(m + rowLo_[y], 0, rowHi_[y] - rowLo_[y]);
                rowLo_[y] = width_;
                rowHi_[y] = 0;
                continue;
            }
            // Marks left outside the narrowed range would be missed by later clears, so they are
            // erased before the bounds shrink.
            std::memset(m + rowLo_[y], 0, std::max(0, lo - rowLo_[y]));
            std::memset(m + hi, 0, std::max(0, rowHi_[y] - hi));
        }
        if (lo >= hi) continue;
        uint8_t* m = mask_.data() + size_t(y) * width_;
        const uint8_t* o = other.mask_.data() + size_t(y) * width_;
        switch (op) {
            case RegionOp::Or:
                for (int x = lo; x < hi; ++x) m[x] |= o[x];
                break;
            case RegionOp::And:
                for (int x = lo; x < hi; ++x) m[x] &= o[x];
                break;
            case RegionOp::Xor:
                for (int x = lo; x < hi; ++x) m[x] ^= o[x];
                break;
        }
        // The bounds may be wider than the marks: Xor of two equal spans keeps the range but
        // clears its pixels.
        rowLo_[y] = lo;
        rowHi_[y] = hi;
    }
}

bool Region::contains(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return mask_[size_t(y) * width_ + x] != 0;
}

int64_t Region::area() const {
    int64_t total = 0;
    forEachSpan([&](int, int x0, int x1) { total += x1 - x0; });
    return total;
}

// Copies the pixels the region covers, with region, source and target sharing one origin. The two
// planes must not overlap, because rows are copied with memcpy.
void CopyThroughRegion(const Region& clip, const PixelPlane& dst, const PixelPlane& src) {
    if (!dst.valid() || !src.valid() || dst.bytesPerPixel != src.bytesPerPixel) return;
    const int w = std::min({clip.width(), dst.width, src.width});
    const int h = std::min({clip.height(), dst.height, src.height});
    const size_t bpp = dst.bytesPerPixel;
    clip.forEachSpan([&](int y, int x0, int x1) {
        // The region may be larger than either plane, so spans are cut to the common size here.
        if (y >= h || x0 >= w) return;
        x1 = std::min(x1, w);
        std::memcpy(dst.row(y) + x0 * bpp, src.row(y) + x0 * bpp, (x1 - x0) * bpp);
    });
}
