// Nearest-neighbour stretch copy between pixel planes, the stand-in for StretchBlt with COLORONCOLOR.
#include "platform/stretch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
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
    int sourceAt(int k) const {
        const int64_t n = std::abs(sExtent);
        const int ks = static_cast<int>(((2 * int64_t(k) + 1) * n) / (2 * int64_t(count())));
        return sExtent > 0 ? sOrigin + ks : sOrigin - ks;
    }
    // Destination pixels inside [0, limit) as the range [lo, hi) of coordinates.
    void destRange(int limit, int& lo, int& hi) const {
        const int64_t a = dExtent > 0 ? int64_t(dOrigin) : int64_t(dOrigin) + dExtent + 1;
        const int64_t b = a + count();
        lo = static_cast<int>(std::max<int64_t>(a, 0));
        hi = static_cast<int>(std::min<int64_t>(b, limit));
    }
    int kOf(int coord) const { return dExtent > 0 ? coord - dOrigin : dOrigin - coord; }
    // Source pixels touched, as [lo, hi).
    void sourceSpan(int& lo, int& hi) const {
        lo = sExtent > 0 ? sOrigin : sOrigin + sExtent + 1;
        hi = lo + std::abs(sExtent);
    }
};

bool samePlane(const PixelPlane& a, const PixelPlane& b) {
    return a.bits == b.bits && a.stride == b.stride;
}

// An unscaled, unmirrored self-copy: rows move in the order that never overwrites unread rows.
void moveRows(const PixelPlane& p, int dx, int dy, int w, int h, int sx, int sy) {
    const int bpp = p.bytesPerPixel;
    int x0 = std::max({dx, 0, dx - sx}), x1 = std::min({dx + w, p.width, dx - sx + p.width});
    int y0 = std::max({dy, 0, dy - sy}), y1 = std::min({dy + h, p.height, dy - sy + p.height});
    if (x0 >= x1 || y0 >= y1) return;
    const size_t bytes = size_t(x1 - x0) * bpp;
    auto one = [&](int y) {
        std::memmove(p.row(y) + size_t(x0) * bpp, p.row(y - dy + sy) + size_t(x0 - dx + sx) * bpp, bytes);
    };
    if (dy > sy)
        for (int y = y1 - 1; y >= y0; --y) one(y);
    else
        for (int y = y0; y < y1; ++y) one(y);
}

// Gathers one row through the column map; Bpp 0 means the size comes at run time.
template <int Bpp>
void copyColumns(uint8_t* d, const uint8_t* s, const int* columns, int count, int bpp = Bpp) {
    const size_t n = Bpp ? size_t(Bpp) : size_t(bpp);
    for (int i = 0; i < count; ++i, d += n)
        if (columns[i] >= 0) std::memcpy(d, s + size_t(columns[i]) * n, n);
}

// The 3-byte form moves each pixel as one 4-byte word. The extra byte read stays inside the
// source row unless the pixel comes from the source's last column, and the extra byte written
// is overwritten by the next pixel; the span's last pixel and the last column go byte by byte.
// `offsets` holds byte offsets into the source row, -1 where the pixel is to be left alone.
void copyColumns3(uint8_t* d, const uint8_t* s, const int* offsets, int count, int lastColumnOffset,
                  bool allInside) {
    if (allInside) {
        for (int i = 0; i + 1 < count; ++i, d += 3) {
            const int o = offsets[i];
            if (o != lastColumnOffset) {
                uint32_t word;
                std::memcpy(&word, s + o, 4);
                std::memcpy(d, &word, 4);
            } else {
                std::memcpy(d, s + o, 3);
            }
        }
        if (count > 0) std::memcpy(d, s + offsets[count - 1], 3);
        return;
    }
    for (int i = 0; i < count; ++i, d += 3)
        if (offsets[i] >= 0) std::memcpy(d, s + offsets[i], 3);
}

// Every row of one copy maps its columns the same way, so groups of four destination pixels
// whose sources lie within 16 bytes are planned once as a byte shuffle and moved per row with
// one load, one shuffle and one store (on x86 with SSSE3; elsewhere the plan stays empty).
struct ShufflePlan {
    std::vector<int> sourceStart;                  // byte offset of the 16-byte load, -1: not shuffled
    std::vector<std::array<uint8_t, 16>> control;  // pshufb control per group
    int groups = 0;                                // groups of 4 pixels covered by the plan

    void build(const std::vector<int>& offsets, int count, int sourceRowBytes) {
        groups = 0;
        if (!shuffleAvailable()) return;
        // A group's 16-byte store must end inside the span: the last 4 bytes are scratch that the
        // next group overwrites.
        groups = 3 * count >= 16 ? (3 * count - 16) / 12 + 1 : 0;
        sourceStart.resize(groups);
        control.resize(groups);
        for (int g = 0; g < groups; ++g) {
            const int* o = offsets.data() + 4 * g;
            const int lo = std::min({o[0], o[1], o[2], o[3]}), hi = std::max({o[0], o[1], o[2], o[3]});
            if (hi + 3 - lo > 16 || lo + 16 > sourceRowBytes) {
                sourceStart[g] = -1;
                continue;
            }
            sourceStart[g] = lo;
            for (int k = 0; k < 4; ++k)
                for (int b = 0; b < 3; ++b) control[g][3 * k + b] = uint8_t(o[k] - lo + b);
            for (int b = 12; b < 16; ++b) control[g][b] = 0x80;
        }
    }

    static bool shuffleAvailable() {
#if defined(__x86_64__) || defined(__i386__)
        static const bool has = __builtin_cpu_supports("ssse3");
        return has;
#else
        return false;
#endif
    }
};

// Takes the plan's arrays as plain pointers, so the stores through `d` cannot make the compiler
// fetch the plan again for every group.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) int shuffleRow(uint8_t* d, const uint8_t* s, const int* starts,
                                                const std::array<uint8_t, 16>* control, int groups) {
    int g = 0;
    for (; g < groups && starts[g] >= 0; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + starts[g]));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control[g].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12 * g), _mm_shuffle_epi8(v, c));
    }
    return 4 * g;
}
#else
int shuffleRow(uint8_t*, const uint8_t*, const int*, const std::array<uint8_t, 16>*, int) {
    return 0;
}
#endif

// Memory kept from call to call. It is reached once per call: in a shared library every access
// to a thread-local is a function call.
struct StretchScratch {
    std::vector<uint8_t> snapshot;
    std::vector<int> columns, offsets;
    ShufflePlan plan;
};

StretchScratch& ThreadScratch() {
    thread_local StretchScratch scratch;
    return scratch;
}

}  // namespace

void StretchCopy(const PixelPlane& dst, int dx, int dy, int dw, int dh, const PixelPlane& src, int sx, int sy,
                 int sw, int sh) {
    if (!dst.valid() || !src.valid() || dst.bytesPerPixel != src.bytesPerPixel) return;
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    const int bpp = dst.bytesPerPixel;
    const Axis ax{dx, dw, sx, sw}, ay{dy, dh, sy, sh};
    int xlo, xhi, ylo, yhi;
    ax.destRange(dst.width, xlo, xhi);
    ay.destRange(dst.height, ylo, yhi);
    if (xlo >= xhi || ylo >= yhi) return;

    if (samePlane(dst, src) && dw == sw && dh == sh && dw > 0 && dh > 0) {
        moveRows(dst, dx, dy, dw, dh, sx, sy);
        return;
    }

    // A self-copy that may overlap reads from a snapshot of the source rectangle.
    StretchScratch& scratch = ThreadScratch();
    std::vector<uint8_t>& snapshot = scratch.snapshot;
    PixelPlane from = src;
    Axis bx = ax, by = ay;
    if (samePlane(dst, src)) {
        int slo, shi, tlo, thi;
        ax.sourceSpan(slo, shi);
        ay.sourceSpan(tlo, thi);
        slo = std::max(slo, 0), shi = std::min(shi, src.width);
        tlo = std::max(tlo, 0), thi = std::min(thi, src.height);
        if (slo >= shi || tlo >= thi) return;
        const size_t rowBytes = size_t(shi - slo) * bpp;
        snapshot.resize(rowBytes * size_t(thi - tlo));
        for (int y = tlo; y < thi; ++y)
            std::memcpy(snapshot.data() + rowBytes * (y - tlo), src.row(y) + size_t(slo) * bpp, rowBytes);
        from = PixelPlane{snapshot.data(), ptrdiff_t(rowBytes), shi - slo, thi - tlo, bpp};
        bx.sOrigin -= slo;
        by.sOrigin -= tlo;
    }

    // Source column of every destination column in range, -1 where it falls outside the source.
    std::vector<int>& columns = scratch.columns;
    std::vector<int>& offsets = scratch.offsets;
    ShufflePlan& plan = scratch.plan;
    columns.resize(size_t(xhi - xlo));
    offsets.resize(columns.size());
    bool contiguous = true, allInside = true;
    for (int x = xlo; x < xhi; ++x) {
        const int s = bx.sourceAt(bx.kOf(x));
        columns[x - xlo] = (s >= 0 && s < from.width) ? s : -1;
        allInside = allInside && columns[x - xlo] >= 0;
        offsets[x - xlo] = columns[x - xlo] >= 0 ? columns[x - xlo] * bpp : -1;
        if (columns[x - xlo] < 0 || (x > xlo && columns[x - xlo] != columns[x - xlo - 1] + 1))
            contiguous = false;
    }

    plan.groups = 0;
    if (bpp == 3 && allInside && !contiguous) plan.build(offsets, xhi - xlo, from.width * 3);

    const int groups = plan.groups;
    const int* starts = plan.sourceStart.data();
    const std::array<uint8_t, 16>* control = plan.control.data();
    int lastSource = -1;
    uint8_t* lastRow = nullptr;
    for (int y = ylo; y < yhi; ++y) {
        const int ys = by.sourceAt(by.kOf(y));
        if (ys < 0 || ys >= from.height) continue;
        uint8_t* d = dst.row(y) + size_t(xlo) * bpp;
        if (ys == lastSource && allInside) {
            std::memcpy(d, lastRow, size_t(xhi - xlo) * bpp);
        } else if (contiguous) {
            std::memcpy(d, from.row(ys) + size_t(columns[0]) * bpp, size_t(xhi - xlo) * bpp);
        } else if (bpp == 3) {
            // Groups the plan could not cover stop the shuffled part; the rest goes pixel by pixel.
            const int done = groups ? shuffleRow(d, from.row(ys), starts, control, groups) : 0;
            copyColumns3(d + done * 3, from.row(ys), offsets.data() + done, xhi - xlo - done,
                         (from.width - 1) * 3, allInside);
        } else {
            copyColumns<0>(d, from.row(ys), columns.data(), xhi - xlo, bpp);
        }
        lastSource = ys;
        lastRow = dst.row(y) + size_t(xlo) * bpp;
    }
}
