// Palette reduction: colour counts on a 64-level grid, boxes split along their widest weighted axis, and
// the mapping of pixels to the boxes' colours; also the mapping onto a caller's fixed palette.
#include "librok/imaging/pal_opt.h"

#include <climits>
#include <cstring>
#include <vector>

#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"

namespace {

// Indexed like the bounds in PalBox: 0 is red, 1 green, 2 blue.
constexpr int32_t kAxisWeight[3] = {kPalWeightR, kPalWeightG, kPalWeightB};
// Zero cannot mark an absent colour, because a cell holds its pixels minus one and 0 therefore
// means one pixel.
constexpr int32_t kAbsent = -1;

// Red runs fastest, so the reds of one green and blue pair lie side by side. For example (1, 2, 3)
// gives 1 + 128 + 12288 = 12417.
inline int32_t Cell(int32_t r6, int32_t g6, int32_t b6) {
    return r6 + kPalGrid * g6 + kPalGrid * kPalGrid * b6;
}

// Adds n pixels to a cell; the count stops at the largest 32-bit value instead of wrapping.
inline void AddCount(int32_t& cell, int64_t n) {
    // An absent cell starts at -1, so adding 5 pixels gives 4, the stored form of five. The sum is
    // made in 64 bits so that it can be compared before it is narrowed.
    const int64_t v = int64_t(cell) + n;
    cell = v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// num / den rounded to nearest, halves to even (den > 0, num >= 0).
int32_t RoundDiv(int64_t num, int64_t den) {
    int64_t q = num / den, r = num % den;
    // For 7 / 2 the remainder is exactly half and 3 is odd, so the result is 4; for 5 / 2 the
    // quotient 2 is even and stays.
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return int32_t(q);
}

// Per-plane sums of one box on each axis: pixel counts, cell values and whether any colour is present.
struct BoxScan {
    int64_t count[3][kPalGrid];
    int64_t value[3][kPalGrid];
    bool present[3][kPalGrid];
};

void ScanBox(const PalQuant& q, const PalBox& box, BoxScan& s) {
    std::memset(&s, 0, sizeof s);
    for (int32_t b = box.min[2]; b <= box.max[2]; ++b)
        for (int32_t g = box.min[1]; g <= box.max[1]; ++g) {
            // The row starts at red 0, not at the box's lower bound, so it can be indexed by r
            // directly.
            const int32_t* row = q.hist + Cell(0, g, b);
            for (int32_t r = box.min[0]; r <= box.max[0]; ++r) {
                const int32_t c = row[r];
                if (c == kAbsent) continue;
                const int32_t at[3] = {r, g, b};
                for (int axis = 0; axis < 3; ++axis) {
                    // The count takes the real number of pixels, the value the raw cell, one less.
                    // A colour with a single pixel therefore moves the mean but adds nothing to
                    // the variance.
                    s.count[axis][at[axis]] += int64_t(c) + 1;
                    s.value[axis][at[axis]] += c;
                    s.present[axis][at[axis]] = true;
                }
            }
        }
}

// Shrinks the box to its present colours and computes its extents, weighted size, variances and split
// planes. Removing empty planes of one axis changes no sum of the others, so one scan serves all.
void ShrinkBox(const PalQuant& q, PalBox& box) {
    BoxScan s;
    ScanBox(q, box, s);
    for (int axis = 0; axis < 3; ++axis) {
        // The bounds stop at each other, so an axis with no colour present collapses to its upper
        // plane.
        int32_t lo = box.min[axis], hi = box.max[axis];
        while (lo < hi && !s.present[axis][lo]) ++lo;
        while (hi > lo && !s.present[axis][hi]) --hi;
        box.min[axis] = lo;
        box.max[axis] = hi;
    }
    box.size = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t lo = box.min[axis], hi = box.max[axis];
        box.extent[axis] = hi - lo;
        // A size of 0 means a single grid cell. Extents of 2, 1 and 0 give 4 x 900 + 1 x 3481 =
        // 7081.
        box.size += int64_t(box.extent[axis]) * box.extent[axis] * kAxisWeight[axis];
        int64_t pixels = 0, sum = 0;
        for (int32_t p = lo; p <= hi; ++p) {
            pixels += s.count[axis][p];
            sum += s.count[axis][p] * p;
        }
        const int32_t mean = pixels > 0 ? RoundDiv(sum, pixels) : lo;
        // A plane can hold 4096 cells near 2^31, and the squared distance times the green weight
        // reaches about 13.8 million, so the product can exceed 64 bits.
        __int128 var = 0;
        for (int32_t p = lo; p <= hi; ++p) {
            const int64_t d = p - mean;
            var += __int128(s.value[axis][p]) * (d * d * kAxisWeight[axis]);
        }
        box.var[axis] = var;
        // The split plane: the last plane before the running sum passes half the variance.
        int32_t split = lo;
        __int128 run = 0;
        // The loop ends before hi, so when lo < hi the upper half keeps at least one plane. Values
        // of 4 on planes 10 and 12 have mean 11; the sum at 11 is exactly half, which does not
        // pass it, so the split is 11.
        for (int32_t p = lo; p < hi; ++p) {
            const int64_t d = p - mean;
            run += __int128(s.value[axis][p]) * (d * d * kAxisWeight[axis]);
            if (2 * run > var) break;
            split = p;
        }
        box.split[axis] = split;
    }
}

void SplitBoxes(PalQuant& q, int32_t n) {
    PalBox& whole = q.boxes[0];
    for (int axis = 0; axis < 3; ++axis) {
        whole.min[axis] = 0;
        whole.max[axis] = kPalGrid - 1;
    }
    ShrinkBox(q, whole);
    q.boxCount = 1;
    while (q.boxCount < n) {
        int32_t best = -1, bestAxis = 0;
        __int128 bestVar = -1;
        for (int32_t i = 0; i < q.boxCount; ++i) {
            const PalBox& box = q.boxes[i];
            // A box of one cell cannot be divided. If no other kind is left, best stays -1 and the
            // loop ends with fewer than n boxes.
            if (box.size <= 0) continue;
            for (int axis = 0; axis < 3; ++axis)
                if (box.var[axis] > bestVar) {
                    best = i;
                    bestAxis = axis;
                    bestVar = box.var[axis];
                }
        }
        if (best < 0) break;
        PalBox& old = q.boxes[best];
        PalBox& made = q.boxes[q.boxCount++];
        // The copy must come before old.max changes, since the new box needs the old upper bound.
        // Both halves are then measured again, because the sums belonged to the undivided box. The
        // boxes are a fixed array, so the reference to old stays valid.
        made = old;
        old.max[bestAxis] = old.split[bestAxis];
        made.min[bestAxis] = old.split[bestAxis] + 1;
        ShrinkBox(q, old);
        ShrinkBox(q, made);
    }
}

// Takes red, green, blue but stores blue, green, red, the palette order of Qimg. The callers pass
// levels up to 4 x 63 = 252, inside the correction table.
void SetEntry(PalQuant& q, int32_t i, int32_t r, int32_t g, int32_t b) {
    q.palette[3 * i] = uint8_t(q.correction[b]);
    q.palette[3 * i + 1] = uint8_t(q.correction[g]);
    q.palette[3 * i + 2] = uint8_t(q.correction[r]);
}

void CreateHighPalette(PalQuant& q) {
    for (int32_t i = 0; i < q.boxCount; ++i) {
        const PalBox& box = q.boxes[i];
        int64_t pixels = 0, sum[3] = {0, 0, 0};
        for (int32_t b = box.min[2]; b <= box.max[2]; ++b)
            for (int32_t g = box.min[1]; g <= box.max[1]; ++g)
                for (int32_t r = box.min[0]; r <= box.max[0]; ++r) {
                    const int32_t c = q.hist[Cell(r, g, b)];
                    if (c == kAbsent) continue;
                    const int64_t n = int64_t(c) + 1;
                    pixels += n;
                    sum[0] += n * r;
                    sum[1] += n * g;
                    sum[2] += n * b;
                }
        // Multiplying by 4 before dividing keeps the fraction of the 6-bit mean: three pixels at
        // 10 and one at 11 give 4 x 41 / 4 = 41, where a mean cut to 10 would give 40.
        auto level = [&](int axis) { return pixels > 0 ? int32_t(4 * sum[axis] / pixels) : 0; };
        SetEntry(q, i, level(0), level(1), level(2));
        // The counts are overwritten only after they have been averaged. Absent cells in the box
        // get the index too, and as boxes do not overlap, the counts of later boxes are still
        // intact.
        for (int32_t b = box.min[2]; b <= box.max[2]; ++b)
            for (int32_t g = box.min[1]; g <= box.max[1]; ++g)
                for (int32_t r = box.min[0]; r <= box.max[0]; ++r) q.hist[Cell(r, g, b)] = i;
    }
}

void CreateLowPalette(PalQuant& q) {
    int32_t next = 0;
    for (int32_t i = 0; i < kPalCells; ++i) {
        if (q.hist[i] == kAbsent) continue;
        // Undoes Cell: 12417 gives red 1, green 2 and blue 3. PalReduce comes here with at most
        // wanted colours present, so next stays within the palette.
        const int32_t r = i % kPalGrid, g = (i / kPalGrid) % kPalGrid, b = i / (kPalGrid * kPalGrid);
        SetEntry(q, next, 4 * r, 4 * g, 4 * b);
        q.hist[i] = next++;
    }
}

void SetDarkColorFirst(PalQuant& q) {
    const int32_t k = PalNearest(q.palette, q.wanted, 0, 0, 0);
    if (k == 0) return;
    for (int i = 0; i < 3; ++i) std::swap(q.palette[i], q.palette[3 * k + i]);
    // The cells must follow the swapped entries. If entry 5 is darkest, cells holding 0 become 5
    // and those holding 5 become 0; absent cells keep -1.
    for (int32_t& c : q.hist) {
        if (c == 0)
            c = k;
        else if (c == k)
            c = 0;
    }
}

// Palette index of a 6-bit colour. A colour the counts never saw (a frame of the writing pass that
// differs from the counted one) gets its nearest entry, kept in its cell for the next pixel.
inline uint8_t IndexOf(PalQuant& q, int32_t r6, int32_t g6, int32_t b6) {
    int32_t& c = q.hist[Cell(r6, g6, b6)];
    // A cell covers four levels and the search uses its middle: 10 stands for 40 to 43 and is
    // looked up as 42.
    if (c == kAbsent) c = PalNearest(q.palette, q.wanted, r6 * 4 + 2, g6 * 4 + 2, b6 * 4 + 2);
    return uint8_t(c);
}

void Remap24(PalQuant& q, const Qimg* src, Qimg* dst) {
    const int64_t pixels = int64_t(src->resX) * src->resY;
    // The step makes the loop serve 24-bit and 32-bit pixels alike; a fourth byte is skipped.
    const int32_t step = src->bytesPerPixel;
    const uint8_t* s = src->pixPtr;
    uint8_t* d = dst->pixPtr;
    for (int64_t i = 0; i < pixels; ++i, s += step) {
        const int32_t c = q.hist[Cell(s[2] >> 2, s[1] >> 2, s[0] >> 2)];
        d[i] = c != kAbsent ? uint8_t(c) : IndexOf(q, s[2] >> 2, s[1] >> 2, s[0] >> 2);
    }
}

void Remap8(PalQuant& q, const Qimg* src, Qimg* dst) {
    // The 256 source entries are translated once, so each pixel costs one table lookup. Entries
    // that no pixel uses are translated as well and may fill absent cells.
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = src->palette + 3 * i;
        map[i] = IndexOf(q, e[2] >> 2, e[1] >> 2, e[0] >> 2);
    }
    const int64_t pixels = int64_t(src->resX) * src->resY;
    for (int64_t i = 0; i < pixels; ++i) dst->pixPtr[i] = map[src->pixPtr[i]];
}

void Count8(PalQuant& q, const Qimg* img) {
    int64_t uses[256] = {};
    const int64_t pixels = int64_t(img->resX) * img->resY;
    // Pixels are first counted per index, then added per colour, so two indices whose entries fall
    // into the same grid cell add up there.
    for (int64_t i = 0; i < pixels; ++i) ++uses[img->pixPtr[i]];
    for (int i = 0; i < 256; ++i) {
        if (!uses[i]) continue;
        const uint8_t* e = img->palette + 3 * i;
        AddCount(q.hist[Cell(e[2] >> 2, e[1] >> 2, e[0] >> 2)], uses[i]);
    }
}

void Count16(PalQuant& q, const Qimg* img) {
    const int64_t pixels = int64_t(img->resX) * img->resY;
    const uint8_t* p = img->pixPtr;
    const bool five = img->bpp == 15;
    for (int64_t i = 0; i < pixels; ++i, p += 2) {
        const uint32_t w = p[0] | (p[1] << 8);
        // Five-bit channels are doubled to reach the 6-bit grid, so 31 becomes 62. Green has six
        // bits at depth 16 and needs no scaling, and red starts one bit higher there.
        const int32_t b6 = int32_t(w & 31) * 2;
        const int32_t g6 = five ? int32_t((w >> 5) & 31) * 2 : int32_t((w >> 5) & 63);
        const int32_t r6 = int32_t((w >> (five ? 10 : 11)) & 31) * 2;
        AddCount(q.hist[Cell(r6, g6, b6)], 1);
    }
}

void CountTrue(PalQuant& q, const Qimg* img) {
    const int64_t pixels = int64_t(img->resX) * img->resY;
    const int32_t step = img->bytesPerPixel;
    const uint8_t* p = img->pixPtr;
    for (int64_t i = 0; i < pixels; ++i, p += step) {
        int32_t& c = q.hist[Cell(p[2] >> 2, p[1] >> 2, p[0] >> 2)];
        // The same saturating step as AddCount for one pixel: -1 becomes 0, and a full cell stays
        // as it is.
        if (c != INT32_MAX) ++c;
    }
}

bool Usable(const Qimg* img) {
    return ImgHasPixels(img) && img->resX > 0 && img->resY > 0 &&
           int64_t(img->resX) * img->resY * img->bytesPerPixel <= img->totalBytes;
}

// A failure ends the routine; with the log on it is written there too.
template <class F>
void PalRoutine(const char* tag, F&& body) {
    TagScope scope(tag);
    Monitored([&] {
        try {
            body();
        } catch (...) {
            if (TraceOn()) {
                const MonStatus e = MonGetError();
                TraceLine("Error: " + (e.isSet() ? MonCurrentErrorText() : std::string("unknown")));
            }
            // Passes the failure on to Monitored; without it a failed routine would look finished.
            throw;
        }
    });
}

}  // namespace

PalQuant* PalInit(PalQuant* q) {
    if (!q) MemNew(q, sizeof(PalQuant), "PalOpt.PalInit.quantP");
    std::memset(q, 0, sizeof(PalQuant));
    // Must follow the memset, which leaves 0 in the cells, and 0 would count as one pixel of every
    // colour.
    for (int32_t& c : q->hist) c = kAbsent;
    return q;
}

void PalDone(PalQuant*& q) {
    if (q) MemRelease(q);
    q = nullptr;
}

// Adds to the counts already there, so several frames can share one palette. After PalReduce the
// cells hold palette indices, so a new count needs PalInit first.
void PalCountColors(PalQuant* q, const Qimg* img) {
    PalRoutine("PalOpt.PalCountColors", [&] {
        if (!Usable(img)) MonAbort();
        switch (img->bpp) {
            case 8:
                Count8(*q, img);
                break;
            case 15:
            case 16:
                Count16(*q, img);
                break;
            default:
                CountTrue(*q, img);
                break;
        }
    });
}

void PalReduce(PalQuant* q, int32_t wanted) {
    PalRoutine("PalOpt.PalReduce", [&] {
        // Entries that get no colour stay white.
        std::memset(q->palette, 255, sizeof q->palette);
        q->wanted = wanted < 2 ? 2 : (wanted > 256 ? 256 : wanted);
        q->distinct = 0;
        for (int32_t c : q->hist) q->distinct += c != kAbsent;
        for (int i = 0; i < 256; ++i) q->correction[i] = i < 4 ? 0 : i;
        // With 300 colours present and 256 wanted the boxes are split; with 200 each grid colour
        // gets its own entry and nothing is merged.
        if (q->wanted < q->distinct) {
            SplitBoxes(*q, q->wanted);
            CreateHighPalette(*q);
        } else {
            q->boxCount = 0;
            CreateLowPalette(*q);
        }
        // Comes last because it renumbers cells, which hold palette indices only after one of the
        // two branches has run.
        SetDarkColorFirst(*q);
    });
}

void PalRemap(PalQuant* q, Qimg* src, Qimg* dst) {
    PalRoutine("PalOpt.PalRemap", [&] {
        if (!Usable(src)) MonAbort();
        Qimg wide{};
        const Qimg* from = src;
        // The remapping loop reads three bytes per pixel, so 15-bit and 16-bit sources are widened
        // into a separate record and src is left unchanged.
        if (src->bpp == 15 || src->bpp == 16) {
            ImgConvBpp(src, &wide, 24);
            from = &wide;
        }
        // The result is built in its own record and exchanged at the end, so src can still be read
        // when dst is the same record.
        Qimg out{};
        ImgAlloc(&out, src->resX, src->resY, 8, __LINE__, "PalOpt.PalRemap.img8bit");
        std::memcpy(out.palette, q->palette, sizeof out.palette);
        if (from->bpp == 8)
            Remap8(*q, from, &out);
        else
            Remap24(*q, from, &out);
        ImgXchg(dst, &out);
        ImgFree(&out);
        ImgFree(&wide);
    });
}

void ConvTo8bit(Qimg* src, Qimg* dst) {
    PalQuant* q = nullptr;
    Monitored([&] {
        // The order is fixed: clear, count, reduce, remap. The cells alone take 262144 x 4 bytes,
        // 1 MiB, so the state is allocated and not kept on the stack.
        q = PalInit(nullptr);
        PalCountColors(q, src);
        PalReduce(q, 256);
        PalRemap(q, src, dst);
        PalDone(q);
    });
}

int32_t PalNearest(const uint8_t* palette, int32_t n, int32_t r, int32_t g, int32_t b) {
    int32_t best = 0;
    int64_t bestDist = INT64_MAX;
    for (int32_t i = 0; i < n && i < 256; ++i) {
        const uint8_t* e = palette + 3 * i;
        const int64_t dg = g - e[1], dr = r - e[2], db = b - e[0];
        const int64_t green = dg * dg * kPalWeightG;
        // Green has the largest weight, so its share alone often rules an entry out. On equal
        // distances the lower index wins.
        if (green >= bestDist) continue;
        const int64_t d = green + dr * dr * kPalWeightR + db * db * kPalWeightB;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

void Remap24ToFixedPal(const Qimg* src, Qimg* dst, const uint8_t* palette, int32_t n) {
    PalRoutine("PalOpt.Remap24ToFixedPal", [&] {
        if (!Usable(src) || src->bpp != 24) MonSetError(MonClass::Image, 2, __LINE__);
        // dst must be a different record from src, whose size and pixels are still read after this
        // allocation.
        ImgAlloc(dst, src->resX, src->resY, 8, __LINE__, "PalOpt.Remap24ToFixedPal.dest");
        const int64_t pixels = int64_t(src->resX) * src->resY;
        const uint8_t* s = src->pixPtr;
        // A 24-bit colour cannot have this value, so the first pixel is looked up; after that a
        // run of equal pixels reuses the index found.
        uint32_t last = 0xFFFFFFFFu;
        uint8_t index = 0;
        for (int64_t i = 0; i < pixels; ++i, s += 3) {
            const uint32_t colour = s[0] | (s[1] << 8) | (s[2] << 16);
            if (colour != last) {
                index = uint8_t(PalNearest(palette, n, s[2], s[1], s[0]));
                last = colour;
            }
            dst->pixPtr[i] = index;
        }
        std::memcpy(dst->palette, palette, 768);
    });
}
