// Pixel loops of the geometry operations: 1/70000 stepping, averaging passes, turns, flips and blends.
#include "librok/imaging/geom_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int32_t floorLog2(int64_t v) {
    int32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Per-byte mean of two pixels (or rows): (a + b) shift right 1.
void meanBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = uint8_t((unsigned(a[i]) + unsigned(b[i])) >> 1);
}

// Each pixel followed by the mean of it and the next one; the last pixel is followed by itself.
int32_t doublePixels(const uint8_t* in, int32_t len, uint8_t* out, int32_t bpp) {
    for (int32_t i = 0; i < len; ++i) {
        const uint8_t* px = in + int64_t(i) * bpp;
        const uint8_t* next = (i + 1 < len) ? px + bpp : px;
        std::memcpy(out + int64_t(2 * i) * bpp, px, bpp);
        meanBytes(px, next, out + int64_t(2 * i + 1) * bpp, bpp);
    }
    return 2 * len;
}

// Fills `want` pixels from `len`, inserting a mean after a pixel whenever the position lags.
void fractionalPixels(const uint8_t* in, int32_t len, uint8_t* out, int32_t want, int32_t bpp) {
    const int64_t step = kGeomUnit * len / want;
    int64_t f = 0;
    int32_t written = 0;
    for (int32_t i = 0; written < want; ++i) {
        // The last pixel serves as its own right neighbour past the end of the row.
        const uint8_t* px = in + int64_t(std::min(i, len - 1)) * bpp;
        const uint8_t* next = in + int64_t(std::min(i + 1, len - 1)) * bpp;
        std::memcpy(out + int64_t(written++) * bpp, px, bpp);
        if (written >= want) break;
        if (f + step < int64_t(i + 1) * kGeomUnit) {
            meanBytes(px, next, out + int64_t(written++) * bpp, bpp);
            f += 2 * step;
        } else {
            f += step;
        }
    }
}

// Box reduction of one row: each output pixel is the truncated mean of the pixels it covers.
void boxReduceRow(const uint8_t* in, int32_t len, uint8_t* out, int32_t want, int32_t bpp) {
    const int64_t sx = int64_t(len) * kGeomUnit / want;
    int64_t pos = 0, covered = 0;
    int32_t k = 0;
    uint32_t sum[4];
    for (int32_t j = 0; j < want; ++j) {
        pos += sx;
        std::fill(sum, sum + 4, 0u);
        uint32_t n = 0;
        auto take = [&] {
            const uint8_t* px = in + int64_t(std::min(k, len - 1)) * bpp;
            for (int32_t b = 0; b < bpp; ++b) sum[b] += px[b];
            ++n;
            ++k;
            covered += kGeomUnit;
        };
        take();
        // As with the nearest-neighbour stepping, reaching the position exactly takes one pixel more.
        if (pos >= covered) {
            do {
                if (k >= len) break;
                take();
            } while (covered < pos);
        }
        for (int32_t b = 0; b < bpp; ++b) out[int64_t(j) * bpp + b] = uint8_t(sum[b] / n);
    }
}

// One row of the averaging resize, horizontally; bufA and bufB hold max(len, want) pixels each.
void resampleRow(const uint8_t* in, int32_t len, uint8_t* out, int32_t want, int32_t bpp, uint8_t* bufA,
                 uint8_t* bufB) {
    if (int64_t(len) * kGeomUnit / want > kGeomUnit) {
        boxReduceRow(in, len, out, want, bpp);
        return;
    }
    const int32_t passes = floorLog2(want / len);
    const uint8_t* cur = in;
    int32_t curLen = len;
    for (int32_t p = 0; p < passes; ++p) {
        uint8_t* target = (cur == bufA) ? bufB : bufA;
        curLen = doublePixels(cur, curLen, target, bpp);
        cur = target;
    }
    if (kGeomUnit * curLen / want < kGeomUnit)
        fractionalPixels(cur, curLen, out, want, bpp);
    else
        std::memcpy(out, cur, size_t(want) * bpp);
}

// Vertical reduction into `mid` (src.width × dstHeight), summing rows in 32 bits.
void reduceRows(const GeomPlane& src, int32_t dstHeight, uint8_t* mid, uint32_t* sums) {
    const int64_t sy = int64_t(src.height) * kGeomUnit / dstHeight;
    const int64_t rb = src.rowBytes();
    int64_t acc = 0, cnt = 0;
    int32_t r = 0, o = 0;
    for (; o < dstHeight && r < src.height; ++o, ++r) {
        const uint8_t* first = src.row(r);
        for (int64_t b = 0; b < rb; ++b) sums[b] = first[b];
        uint32_t n = 1;
        acc += sy;
        cnt += kGeomUnit;
        while (cnt < acc) {
            ++r;
            cnt += kGeomUnit;
            if (r < src.height) {
                const uint8_t* row = src.row(r);
                for (int64_t b = 0; b < rb; ++b) sums[b] += row[b];
                ++n;
            }
        }
        uint8_t* dst = mid + int64_t(o) * rb;
        // Mild reductions (NTSC from PAL rows) take one or two rows: a shift instead of a division
        // per byte keeps the loop vectorised.
        if ((n & (n - 1)) == 0) {
            const int shift = __builtin_ctz(n);
            for (int64_t b = 0; b < rb; ++b) dst[b] = uint8_t(sums[b] >> shift);
        } else {
            for (int64_t b = 0; b < rb; ++b) dst[b] = uint8_t(sums[b] / n);
        }
    }
    // Rows are never used up early by the stepping; should they be, the last row repeats.
    for (; o < dstHeight && o > 0; ++o) std::memcpy(mid + int64_t(o) * rb, mid + int64_t(o - 1) * rb, rb);
}

// Vertical enlargement in place in dst: rows [top, top + cur) hold the data.
struct RowPass {
    const GeomPlane& dst;
    uint8_t* rowA;
    uint8_t* rowB;

    // Reads `cur` rows starting at `top` in the pass's direction and writes `want` rows from the far end
    // (upward passes) or from row 0 (downward passes). step < 0 doubles; otherwise inserts means on lag.
    // A mean is only inserted while the rows still unread fit after it, so no unread row is overwritten.
    void run(int32_t top, int32_t cur, int32_t want, bool upward, int64_t step) {
        const int64_t rb = dst.rowBytes();
        int64_t f = 0;
        int32_t written = 0;
        for (int32_t k = 0; k < cur && written < want; ++k) {
            const int32_t r = upward ? top + cur - 1 - k : top + k;
            const int32_t nb = (k + 1 < cur) ? (upward ? r - 1 : r + 1) : r;
            std::memcpy(rowA, dst.row(r), rb);
            meanBytes(rowA, dst.row(nb), rowB, rb);
            std::memcpy(dst.row(upward ? dst.height - 1 - written : written), rowA, rb);
            ++written;
            const int32_t unread = cur - (k + 1);
            if (written >= want || want - written - 1 < unread) continue;
            bool insert = step < 0;
            if (!insert) {
                insert = f + step < int64_t(k + 1) * kGeomUnit;
                f += insert ? 2 * step : step;
            }
            if (insert) {
                std::memcpy(dst.row(upward ? dst.height - 1 - written : written), rowB, rb);
                ++written;
            }
        }
    }
};

void enlargeRows(const GeomPlane& dst, int32_t srcHeight, uint8_t* rowA, uint8_t* rowB) {
    const int32_t passes = floorLog2(dst.height / srcHeight);
    RowPass pass{dst, rowA, rowB};
    int32_t top = 0, cur = srcHeight;
    bool upward = true;
    for (int32_t p = 0; p < passes; ++p) {
        pass.run(top, cur, 2 * cur, upward, -1);
        top = upward ? dst.height - 2 * cur : 0;
        cur *= 2;
        upward = !upward;
    }
    const int64_t step = int64_t(cur) * kGeomUnit / dst.height;
    if (step < kGeomUnit) pass.run(top, cur, dst.height, upward, step);
}

}  // namespace

void GeomResizeColumns(int32_t srcWidth, int32_t dstWidth, int32_t* columns) {
    const int64_t sx = int64_t(srcWidth) * kGeomUnit / dstWidth;
    if (sx <= kGeomUnit) {
        for (int32_t j = 0; j < dstWidth; ++j)
            columns[j] = int32_t(std::min<int64_t>(j * sx / kGeomUnit, srcWidth - 1));
        return;
    }
    int64_t k = 0;
    for (int32_t j = 0; j < dstWidth; ++j) {
        columns[j] = int32_t(std::min<int64_t>(k, srcWidth - 1));
        const int64_t p = int64_t(j + 1) * sx;
        ++k;
        if (p >= k * kGeomUnit) {
            ++k;
            while (k * kGeomUnit < p) ++k;
        }
    }
}

void GeomResize(const GeomPlane& src, const GeomPlane& dst) {
    std::vector<int32_t> cols(dst.width);
    GeomResizeColumns(src.width, dst.width, cols.data());
    const int64_t sy = int64_t(src.height) * kGeomUnit / dst.height;
    const int32_t bpp = src.bpp;
    int32_t lastSrc = -1;
    for (int32_t i = 0; i < dst.height; ++i) {
        const int64_t r = (sy > kGeomUnit) ? (i * sy + kGeomUnit - 1) / kGeomUnit : i * sy / kGeomUnit;
        if (r >= src.height) break;
        uint8_t* out = dst.row(i);
        if (r == lastSrc) {
            std::memcpy(out, dst.row(i - 1), dst.rowBytes());
            continue;
        }
        const uint8_t* in = src.row(int32_t(r));
        for (int32_t j = 0; j < dst.width; ++j)
            std::memcpy(out + int64_t(j) * bpp, in + int64_t(cols[j]) * bpp, bpp);
        lastSrc = int32_t(r);
    }
}

int64_t GeomResampleRowScratch(int32_t srcWidth, int32_t dstWidth, int32_t bpp) {
    return int64_t(std::max(srcWidth, dstWidth)) * bpp;
}

int64_t GeomResampleMidScratch(int32_t srcWidth, int32_t srcHeight, int32_t dstHeight, int32_t bpp) {
    if (dstHeight >= srcHeight) return 0;
    const int64_t rb = int64_t(srcWidth) * bpp;
    return rb * dstHeight + rb * int64_t(sizeof(uint32_t));
}

void GeomResample(const GeomPlane& src, const GeomPlane& dst, uint8_t* rows, uint8_t* mid) {
    const int32_t bpp = src.bpp;
    uint8_t* bufA = rows;
    uint8_t* bufB = rows + GeomResampleRowScratch(src.width, dst.width, bpp);
    if (dst.height < src.height) {
        const int64_t rb = src.rowBytes();
        // The 32-bit sums come first, where the block is aligned for them.
        auto* sums = reinterpret_cast<uint32_t*>(mid);
        uint8_t* rowsOut = mid + rb * int64_t(sizeof(uint32_t));
        reduceRows(src, dst.height, rowsOut, sums);
        for (int32_t y = 0; y < dst.height; ++y)
            resampleRow(rowsOut + rb * y, src.width, dst.row(y), dst.width, bpp, bufA, bufB);
        return;
    }
    for (int32_t y = 0; y < src.height; ++y)
        resampleRow(src.row(y), src.width, dst.row(y), dst.width, bpp, bufA, bufB);
    if (dst.height > src.height) enlargeRows(dst, src.height, bufA, bufB);
}

void GeomRotate(const GeomPlane& src, const GeomPlane& dst, int32_t direction) {
    const int32_t bpp = src.bpp;
    const int32_t sw = src.width, sh = src.height;
    auto put = [&](int32_t x, int32_t y, int32_t sx, int32_t sy) {
        std::memcpy(dst.row(y) + int64_t(x) * bpp, src.row(sy) + int64_t(sx) * bpp, bpp);
    };
    switch (direction) {
        case 1:  // row i is source column i read from the bottom up
            for (int32_t i = 0; i < sw; ++i)
                for (int32_t j = 0; j < sh; ++j) put(j, i, i, sh - 1 - j);
            break;
        case 3:  // row i is source column width - 1 - i read from the top down
            for (int32_t i = 0; i < sw; ++i)
                for (int32_t j = 0; j < sh; ++j) put(j, i, sw - 1 - i, j);
            break;
        case 2:
            GeomFlipH(src, dst);
            GeomFlipV(dst, dst);
            break;
        default:
            if (dst.pix != src.pix) std::memcpy(dst.pix, src.pix, size_t(src.rowBytes() * sh));
            break;
    }
}

void GeomFlipH(const GeomPlane& src, const GeomPlane& dst) {
    const int32_t bpp = src.bpp, w = src.width;
    uint8_t tmp[4];
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = src.row(y);
        uint8_t* out = dst.row(y);
        if (in == out) {
            for (int32_t j = 0; j < w / 2; ++j) {
                uint8_t* a = out + int64_t(j) * bpp;
                uint8_t* b = out + int64_t(w - 1 - j) * bpp;
                std::memcpy(tmp, a, bpp);
                std::memcpy(a, b, bpp);
                std::memcpy(b, tmp, bpp);
            }
        } else {
            for (int32_t j = 0; j < w; ++j)
                std::memcpy(out + int64_t(j) * bpp, in + int64_t(w - 1 - j) * bpp, bpp);
        }
    }
}

void GeomFlipV(const GeomPlane& src, const GeomPlane& dst) {
    const int64_t rb = src.rowBytes();
    const int32_t h = src.height;
    if (src.pix != dst.pix) {
        for (int32_t i = 0; i < h; ++i) std::memcpy(dst.row(h - 1 - i), src.row(i), rb);
        return;
    }
    std::vector<uint8_t> tmp(rb);
    for (int32_t i = 0; i < h / 2; ++i) {
        std::memcpy(tmp.data(), dst.row(i), rb);
        std::memcpy(dst.row(i), dst.row(h - 1 - i), rb);
        std::memcpy(dst.row(h - 1 - i), tmp.data(), rb);
    }
}

void GeomCrop(const GeomPlane& src, const GeomPlane& dst, int32_t x, int32_t y) {
    const int64_t rb = dst.rowBytes();
    for (int32_t i = 0; i < dst.height; ++i)
        std::memmove(dst.row(i), src.row(y + i) + int64_t(x) * src.bpp, size_t(rb));
}

void GeomDeinterlace(const GeomPlane& img, bool keepEven, bool interpolate) {
    const int64_t rb = img.rowBytes();
    const int32_t h = img.height, bpp = img.bpp;
    const int32_t first = keepEven ? 1 : 0;
    if (keepEven && h > 1) std::memcpy(img.row(0), img.row(1), rb);
    for (int32_t k = first; k + 1 < h; k += 2) {
        uint8_t* dropped = img.row(k + 1);
        if (interpolate && k + 2 < h && bpp >= 3) {
            const uint8_t* above = img.row(k);
            const uint8_t* below = img.row(k + 2);
            for (int32_t x = 0; x < img.width; ++x) {
                const int64_t o = int64_t(x) * bpp;
                meanBytes(above + o, below + o, dropped + o, 3);
            }
        } else {
            std::memcpy(dropped, img.row(k), rb);
        }
    }
}

void GeomBlend(const GeomPlane& src, const GeomPlane& alpha, const GeomPlane& dst, int32_t x, int32_t y) {
    const int32_t w = std::min<int32_t>(src.width, dst.width - x);
    const int32_t h = std::min<int32_t>(src.height, dst.height - y);
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* s = src.row(i);
        const uint8_t* a = alpha.row(i);
        uint8_t* d = dst.row(y + i) + int64_t(x) * dst.bpp;
        for (int32_t j = 0; j < w; ++j) {
            const unsigned al = a[int64_t(j) * alpha.bpp + alpha.bpp - 1];
            uint8_t* dp = d + int64_t(j) * dst.bpp;
            const uint8_t* sp = s + int64_t(j) * src.bpp;
            for (int b = 0; b < 3; ++b) dp[b] = uint8_t(((255 - al) * dp[b] + sp[b] * al) / 255);
        }
    }
}
