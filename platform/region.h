// Pixel regions built from rectangles, rounded rectangles and winding polygons, and copies clipped to them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <vector>

#include "platform/stretch.h"

struct RegionPoint {
    int x = 0;
    int y = 0;
};

enum class RegionOp { Or, And, Xor };

// A set of pixels of a width x height grid, kept as a coverage mask with the covered column
// range of every row. Shapes may stick out of the grid; only the part inside counts. A pixel
// belongs to a shape when its centre does. Storage is kept across reset() so that a region
// reused step after step allocates nothing.
class Region {
  public:
    // Empties the region and sizes it to the grid.
    void reset(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Union with a rectangle (left, top, right, bottom), right and bottom exclusive. Swapped
    // edges are put in order first.
    void addRect(int left, int top, int right, int bottom);
    // Union with a rectangle whose corners are quarter ellipses of the given full width and
    // height, each cut to the rectangle's own size.
    void addRoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
    // Union with a polygon filled by the non-zero winding rule.
    void addPolygon(const RegionPoint* points, size_t count);

    // Combines `other`, a region of the same grid, into this one.
    void combine(const Region& other, RegionOp op);

    bool contains(int x, int y) const;
    int64_t area() const;
    bool empty() const { return area() == 0; }

    // Calls f(y, x0, x1) for every maximal run [x0, x1) of covered pixels, row by row.
    template <class F>
    void forEachSpan(F&& f) const {
        for (int y = 0; y < height_; ++y) {
            const uint8_t* m = mask_.data() + size_t(y) * width_;
            const int lo = rowLo_[y], hi = rowHi_[y];
            bool inRun = false;
            int start = 0;
            // 64 pixels at a time as a bit set; runs are found from bit to bit.
            for (int base = lo; base < hi; base += 64) {
                const int length = std::min(64, hi - base);
                const uint64_t bits = coverageBits(m + base, length);
                const uint64_t valid = length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
                int pos = 0;
                while (pos < length) {
                    const uint64_t from = ~uint64_t(0) << pos;
                    const uint64_t next = (inRun ? ~bits & valid : bits) & from;
                    if (!next) break;
                    pos = std::countr_zero(next);
                    if (inRun)
                        f(y, start, base + pos);
                    else
                        start = base + pos;
                    inRun = !inRun;
                }
            }
            if (inRun) f(y, start, hi);
        }
    }

  private:
    // Bit i set when mask byte i (of `length`, at most 64) is covered.
    static uint64_t coverageBits(const uint8_t* m, int length) {
        uint64_t bits = 0;
        int i = 0;
        for (; std::endian::native == std::endian::little && i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, m + i, 8);
            // Gathers the top bit of each byte into the top byte (little-endian byte order).
            bits |= (((word & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56) << i;
        }
        for (; i < length; ++i) bits |= uint64_t(m[i] >> 7) << i;
        return bits;
    }
    void addSpan(int y, int x0, int x1);
    void fillRows(int y0, int y1, int x0, int x1);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> mask_;       // 0xFF where covered
    std::vector<int> rowLo_, rowHi_;  // no covered pixel lies outside [lo, hi) of its row
};

// Copies the pixels of `src` that lie in `clip` to the same places in `dst`.
void CopyThroughRegion(const Region& clip, const PixelPlane& dst, const PixelPlane& src);
