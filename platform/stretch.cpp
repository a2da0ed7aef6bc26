// Nearest-neighbour stretch copy between pixel planes, the stand-in for StretchBlt with COLORONCOLOR.
#include "platform/stretch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One axis of a copy: destination origin and extent, source origin and extent.
struct Axis {
    int dOrigin, dExtent, sOrigin, sExtent;

    int count() const { return std::abs(dExtent); }
    int destAt(int k) const { return dExtent > 0 ? dOrigin + k : dOrigin - k; }
    // The k-th destination pixel samples the source pixel under its centre.
    int sourceAt(int k) const
    {
        const int64_t n = std::abs(sExtent);
        const int ks = static_cast<int>(((2 * int64_t(k) + 1) * n) / (2 * int64_t(count())));
        return sExtent > 0 ? sOrigin + ks : sOrigin - ks;
    }
    // Destination pixels inside [0, limit) as the range [lo, hi) of coordinates.
    void destRange(int limit, int& lo, int& hi) const
    {
        const int64_t a = dExtent > 0 ? int64_t(dOrigin) : int64_t(dOrigin) + dExtent + 1;
        const int64_t b = a + count();
        lo = static_cast<int>(std::max<int64_t>(a, 0));
        hi = static_cast<int>(std::min<int64_t>(b, limit));
    }
    int kOf(int coord) const { return dExtent > 0 ? coord - dOrigin : dOrigin - coord; }
    // Source pixels touched, as [lo, hi).
    void sourceSpan(int& lo, int& hi) const
    {
        lo = sExtent > 0 ? sOrigin : sOrigin + sExtent + 1;
        hi = lo + std::abs(sExtent);
    }
};

bool samePlane(const PixelPlane& a, const PixelPlane& b)
{
    return a.bits == b.bits && a.stride == b.stride;
}

// An unscaled, unmirrored self-copy: rows move in the order that never overwrites unread rows.
void moveRows(const PixelPlane& p, int dx, int dy, int w, int h, int sx, int sy)
{
    const int bpp = p.bytesPerPixel;
    int x0 = std::max({dx, 0, dx - sx}), x1 = std::min({dx + w, p.width, dx - sx + p.width});
    int y0 = std::max({dy, 0, dy - sy}), y1 = std::min({dy + h, p.height, dy - sy + p.height});
    if (x0 >= x1 || y0 >= y1)
        return;
    const size_t bytes = size_t(x1 - x0) * bpp;
    auto one = [&](int y) {
        std::memmove(p.row(y) + size_t(x0) * bpp, p.row(y - dy + sy) + size_t(x0 - dx + sx) * bpp, bytes);
    };
    if (dy > sy)
        for (int y = y1 - 1; y >= y0; --y)
            one(y);
    else
        for (int y = y0; y < y1; ++y)
            one(y);
}

// Gathers one row through the column map; Bpp 0 means the size comes at run time.
template <int Bpp>
void copyColumns(uint8_t* d, const uint8_t* s, const int* columns, int count, int bpp = Bpp)
{
    const size_t n = Bpp ? size_t(Bpp) : size_t(bpp);
    for (int i = 0; i < count; ++i, d += n)
        if (columns[i] >= 0)
            std::memcpy(d, s + size_t(columns[i]) * n, n);
}

// The 3-byte form moves each pixel as one 4-byte word. The extra byte read stays inside the
// source row unless the pixel is in the source's last column, and the extra byte written is
// overwritten by the next pixel; where there is no next pixel to write, it goes byte by byte.
void copyColumns3(uint8_t* d, const uint8_t* s, const int* columns, int count, int sourceWidth, bool allInside)
{
    if (allInside) {
        for (int i = 0; i + 1 < count; ++i, d += 3) {
            const int c = columns[i];
            if (c + 1 < sourceWidth) {
                uint32_t word;
                std::memcpy(&word, s + size_t(c) * 3, 4);
                std::memcpy(d, &word, 4);
            } else {
                std::memcpy(d, s + size_t(c) * 3, 3);
            }
        }
        if (count > 0)
            std::memcpy(d, s + size_t(columns[count - 1]) * 3, 3);
        return;
    }
    for (int i = 0; i < count; ++i, d += 3)
        if (columns[i] >= 0)
            std::memcpy(d, s + size_t(columns[i]) * 3, 3);
}

} // namespace

void StretchCopy(const PixelPlane& dst, int dx, int dy, int dw, int dh, const PixelPlane& src, int sx,
                 int sy, int sw, int sh)
{
    if (!dst.valid() || !src.valid() || dst.bytesPerPixel != src.bytesPerPixel)
        return;
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0)
        return;
    const int bpp = dst.bytesPerPixel;
    const Axis ax{dx, dw, sx, sw}, ay{dy, dh, sy, sh};
    int xlo, xhi, ylo, yhi;
    ax.destRange(dst.width, xlo, xhi);
    ay.destRange(dst.height, ylo, yhi);
    if (xlo >= xhi || ylo >= yhi)
        return;

    if (samePlane(dst, src) && dw == sw && dh == sh && dw > 0 && dh > 0) {
        moveRows(dst, dx, dy, dw, dh, sx, sy);
        return;
    }

    // A self-copy that may overlap reads from a snapshot of the source rectangle.
    thread_local std::vector<uint8_t> snapshot;
    PixelPlane from = src;
    Axis bx = ax, by = ay;
    if (samePlane(dst, src)) {
        int slo, shi, tlo, thi;
        ax.sourceSpan(slo, shi);
        ay.sourceSpan(tlo, thi);
        slo = std::max(slo, 0), shi = std::min(shi, src.width);
        tlo = std::max(tlo, 0), thi = std::min(thi, src.height);
        if (slo >= shi || tlo >= thi)
            return;
        const size_t rowBytes = size_t(shi - slo) * bpp;
        snapshot.resize(rowBytes * size_t(thi - tlo));
        for (int y = tlo; y < thi; ++y)
            std::memcpy(snapshot.data() + rowBytes * (y - tlo), src.row(y) + size_t(slo) * bpp, rowBytes);
        from = PixelPlane{snapshot.data(), ptrdiff_t(rowBytes), shi - slo, thi - tlo, bpp};
        bx.sOrigin -= slo;
        by.sOrigin -= tlo;
    }

    // Source column of every destination column in range, -1 where it falls outside the source.
    thread_local std::vector<int> columns;
    columns.resize(size_t(xhi - xlo));
    bool contiguous = true, allInside = true;
    for (int x = xlo; x < xhi; ++x) {
        const int s = bx.sourceAt(bx.kOf(x));
        columns[x - xlo] = (s >= 0 && s < from.width) ? s : -1;
        allInside = allInside && columns[x - xlo] >= 0;
        if (columns[x - xlo] < 0 || (x > xlo && columns[x - xlo] != columns[x - xlo - 1] + 1))
            contiguous = false;
    }

    int lastSource = -1;
    uint8_t* lastRow = nullptr;
    for (int y = ylo; y < yhi; ++y) {
        const int ys = by.sourceAt(by.kOf(y));
        if (ys < 0 || ys >= from.height)
            continue;
        uint8_t* d = dst.row(y) + size_t(xlo) * bpp;
        if (ys == lastSource && allInside) {
            std::memcpy(d, lastRow, size_t(xhi - xlo) * bpp);
        } else if (contiguous) {
            std::memcpy(d, from.row(ys) + size_t(columns[0]) * bpp, size_t(xhi - xlo) * bpp);
        } else if (bpp == 3) {
            copyColumns3(d, from.row(ys), columns.data(), xhi - xlo, from.width, allInside);
        } else {
            copyColumns<0>(d, from.row(ys), columns.data(), xhi - xlo, bpp);
        }
        lastSource = ys;
        lastRow = dst.row(y) + size_t(xlo) * bpp;
    }
}
