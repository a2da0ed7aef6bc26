// Picture adjustments inside the image operation frame: lookup tables per channel, saturation, 3 x 3
// integer filters, chaos, pixelation, frame averaging and alpha.
#include "librok/imaging/impress.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "librok/frame/monitor.h"
#include "librok/imaging/geom_ops.h"
#include "platform/random.h"

namespace {

using Table = uint8_t[256];

// The loops, the modulo in ImgChaos and the edge handling of the filters count on both sizes being
// at least 1.
void requirePixels(const Qimg* img) {
    if (!img || !ImgHasPixels(img) || img->resX <= 0 || img->resY <= 0) MonAbort();
}

// The destination becomes a copy of the source: what a neutral value asks for.
void copyOver(Qimg* src, Qimg* dst) {
    // With no destination, or the source as its own destination, the picture already is the
    // result.
    if (dst && dst != src) ImgCopy(src, dst);
}

// Runs one operation in the frame: descriptor, ImgInit, the work, ImgDone.
template <class F>
void runOp(int32_t op, Qimg* src, Qimg* dst, F&& work) {
    // The work takes its records and unit pointers from st, as ImgInit set them up, and not from
    // src and dst. The source is checked before ImgInit sees it, and ImgDone runs only once the
    // work has returned.
    Monitored([&] {
        requirePixels(src);
        ImgOpInfo info;
        ImgInfo(info, op);
        ImgOpState st;
        ImgInit(info, st, src, dst);
        work(info, st);
        ImgDone(st);
    });
}

// Step and Alpha are template parameters so that the loop carries no test per unit.
template <int Step, bool Alpha>
void applyTablesTo(const uint8_t* s, uint8_t* d, int32_t units, const uint8_t* red, const uint8_t* green,
                   const uint8_t* blue) {
    for (int32_t i = 0; i < units; ++i, s += Step, d += Step) {
        const uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = blue[b];
        d[1] = green[g];
        d[2] = red[r];
        if constexpr (Alpha) d[3] = s[3];
    }
}

// Byte 2 of every unit through red, byte 1 through green, byte 0 through blue; alpha travels along when
// the work is not in place.
void applyTables(const ImgOpState& st, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
    const uint8_t* s = st.srcUnit;
    uint8_t* d = st.dstUnit;
    // Every step other than 3 is handled as 4. In place, byte 3 already holds the right value and
    // is not written.
    if (st.unitStep == 3)
        applyTablesTo<3, false>(s, d, st.units, red, green, blue);
    else if (s != d)
        applyTablesTo<4, true>(s, d, st.units, red, green, blue);
    else
        applyTablesTo<4, false>(s, d, st.units, red, green, blue);
}

// A value that is not a number takes the parameter's default.
double clampParam(const ImgOpInfo& info, int i, double v) {
    // Tested first because std::clamp would hand a NaN back, and the table makers convert the
    // value to an integer, which is undefined for NaN.
    if (std::isnan(v)) return info.params[i].def;
    return std::clamp(v, info.params[i].min, info.params[i].max);
}

using TableMaker = void (*)(double v, uint8_t* t);

void identity(uint8_t* t) {
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(i);
}

uint8_t clampByte(int64_t v) {
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

void brightnessCalc(double v, uint8_t* t) {
    if (v == 0) return identity(t);
    // v is a percentage of 255, cut towards zero: 50 gives 127, so 100 becomes 227 and 200 stops
    // at 255.
    const int64_t b = int64_t(std::trunc(v * 255 * 0.01));
    for (int i = 0; i < 256; ++i) t[i] = clampByte(i + b);
}

void contrastCalc(double v, uint8_t* t) {
    if (v == 0) return identity(t);
    const int64_t b = std::llabs(int64_t(std::trunc(v)));
    // A fixed step added to the proportional part. It grows slowly at first and steeply near the
    // end: b = 50 gives 1, b = 100 gives 128.
    const int64_t c = int64_t(std::trunc(128 / (128 - b * 127 * 0.01)));
    for (int64_t i = 0; i < 256; ++i) {
        int64_t o;
        // Positive values push away from the middle, negative ones pull towards 128 and stop there
        // without crossing it. With 50, an input of 100 becomes 100 - 1 - 13 = 86 and 200 becomes
        // 200 + 1 + 36 = 237; with -50 they become 114 and 163.
        if (v > 0)
            o = i < 128 ? std::max<int64_t>(0, i - c - b * (127 - i) / 100)
                        : std::min<int64_t>(255, i + c + b * (i - 128) / 100);
        else
            o = i < 128 ? std::min<int64_t>(128, i + c + b * (127 - i) / 100)
                        : std::max<int64_t>(128, i - c - b * (i - 128) / 100);
        t[i] = clampByte(o);
    }
}

// ln(i / 255) for i = 1..254, made on the first gamma call and kept.
const double* gammaLogs() {
    static double logs[256];
    static bool made = false;
    if (!made) {
        // The ends are left out: ln 0 is not finite, and gammaCalc sets entries 0 and 255 itself.
        for (int i = 1; i < 255; ++i) logs[i] = std::log(i / 255.0);
        made = true;
    }
    return logs;
}

void gammaCalc(double v, uint8_t* t) {
    const double* logs = gammaLogs();
    t[0] = 0;
    t[255] = 255;
    // This is 255 * (i / 255) ^ (1 / v), with the power taken through the stored logarithm. For v
    // = 2, an input of 64 gives 127.75, rounded to 128, so values above 1 brighten the middle.
    for (int i = 1; i < 255; ++i) t[i] = clampByte(int64_t(std::nearbyint(255 * std::exp(logs[i] / v))));
}

void solarizeCalc(double v, uint8_t* t) {
    const int64_t n = int64_t(std::trunc(v));
    // Inputs from n upwards are inverted: with n = 128, 100 stays and 200 becomes 55.
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(i < n ? i : 255 - i);
}

// Builds one table per channel and lets applyTables do the pixels, so the cost of the curve itself
// does not depend on the image size. Each value is limited by its own parameter entry before the
// maker sees it.
void autoTune(int32_t op, Qimg* src, Qimg* dst, TableMaker maker, double r, double g, double b) {
    const bool neutral =
        (r == 0 && g == 0 && b == 0) || (op == ImgOp::Gamma && r == 100 && g == 100 && b == 100);
    // The copy still runs under Monitored, but passes by requirePixels and ImgInit.
    if (neutral) return Monitored([&] { copyOver(src, dst); });
    runOp(op, src, dst, [&](const ImgOpInfo& info, ImgOpState& st) {
        Table red, green, blue;
        maker(clampParam(info, 0, r), red);
        maker(clampParam(info, 1, g), green);
        maker(clampParam(info, 2, b), blue);
        applyTables(st, red, green, blue);
    });
}

// ---- 3 x 3 filters ----

struct Kernel {
    // Weights run row by row from the top left, and the result is (sum >> shift) + bias. Sums are
    // kept in int16: with the kernels below none goes beyond 4080 either way (16 * 255), and new
    // weights must stay within that type too.
    int16_t w[9];
    int shift;
    int16_t bias;
};

// GCC and clang vectors: sixteen channel bytes at a time, summed in 16 bits as the filters define.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef int16_t Words8 __attribute__((vector_size(16)));
constexpr ptrdiff_t kLanes = 16;

// a, m and z point at the same channel byte in the upper, own and lower row; l and r are byte
// offsets to the neighbours, 0 at an edge. It must give the same bytes as filterVector, since one
// row is made with both.
template <const Kernel& K>
inline uint8_t filterByte(const uint8_t* a, const uint8_t* m, const uint8_t* z, ptrdiff_t l, ptrdiff_t r) {
    const int16_t s = int16_t(K.w[0] * a[l] + K.w[1] * a[0] + K.w[2] * a[r] + K.w[3] * m[l] + K.w[4] * m[0] +
                              K.w[5] * m[r] + K.w[6] * z[l] + K.w[7] * z[0] + K.w[8] * z[r]);
    return clampByte((s >> K.shift) + K.bias);
}

// Sixteen bytes widened to 16-bit lanes, the first eight in lo.
struct Halves {
    Words8 lo, hi;
};

inline Halves load16(const uint8_t* p) {
    Bytes16 v;
    // Copied rather than read through a vector pointer, because pixel addresses need not be
    // aligned to 16 bytes.
    std::memcpy(&v, p, sizeof v);
    const Bytes8 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const Bytes8 hi = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    return {__builtin_convertvector(lo, Words8), __builtin_convertvector(hi, Words8)};
}

template <const Kernel& K>
inline Words8 finish(Words8 s) {
    s = (s >> K.shift) + K.bias;
    // A vector comparison gives all ones where true, so this turns negative lanes to 0, and the
    // lines below set lanes over 255 to 255. Narrowing to bytes keeps only the low 8 bits: without
    // the limit, 300 would come out as 44.
    s &= s > 0;
    const Words8 over = s > 255;
    return (s & ~over) | (over & 255);
}

template <const Kernel& K>
inline void filterVector(const uint8_t* a, const uint8_t* m, const uint8_t* z, ptrdiff_t step, uint8_t* d) {
    const uint8_t* rows[3] = {a, m, z};
    Words8 lo = {}, hi = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int16_t w = K.w[3 * r + c];
            // A zero weight adds nothing, so its load is spared.
            if (w == 0) continue;
            // Moving by a whole pixel lands on the same channel of the neighbour, so a block of
            // sixteen may begin and end in the middle of a pixel.
            const Halves v = load16(rows[r] + (c - 1) * step);
            lo += w * v.lo;
            hi += w * v.hi;
        }
    const Bytes8 outLo = __builtin_convertvector(finish<K>(lo), Bytes8);
    const Bytes8 outHi = __builtin_convertvector(finish<K>(hi), Bytes8);
    const Bytes16 out =
        __builtin_shufflevector(outLo, outHi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(d, &out, sizeof out);
}

// One row: above, middle and below are whole source rows; an edge pixel stands in for its missing
// neighbours.
template <const Kernel& K>
void filterRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* d, int32_t width,
               int32_t step) {
    const ptrdiff_t rowBytes = ptrdiff_t(width) * step;
    auto edge = [&](int32_t x) {
        const ptrdiff_t at = ptrdiff_t(x) * step;
        const ptrdiff_t l = x > 0 ? -step : 0, r = x < width - 1 ? step : 0;
        for (int c = 0; c < step; ++c)
            d[at + c] = filterByte<K>(above + at + c, row + at + c, below + at + c, l, r);
    };
    edge(0);
    // In a row one pixel wide, edge(0) has already written the only pixel.
    if (width > 1) edge(width - 1);
    ptrdiff_t i = step;
    const ptrdiff_t end = rowBytes - step;
    // Only inner bytes are written, so the reads one pixel to either side stay inside the row. For
    // width 10 and step 3 the inner bytes are 3 to 26: one vector writes 3 to 18 and the scalar
    // loop finishes 19 to 26.
    for (; i + kLanes <= end; i += kLanes) filterVector<K>(above + i, row + i, below + i, step, d + i);
    for (; i < end; ++i) d[i] = filterByte<K>(above + i, row + i, below + i, -step, step);
}

template <const Kernel& K>
void autoFilter(int32_t op, Qimg* src, Qimg* dst) {
    runOp(op, src, dst, [&](const ImgOpInfo&, ImgOpState& st) {
        // Rows are read from st.src while st.dst is written. The two must not share pixels, or an
        // already filtered row would feed the next one.
        const Qimg* s = st.src;
        const int32_t w = s->resX, h = s->resY, step = s->bytesPerPixel;
        const ptrdiff_t rowBytes = ptrdiff_t(w) * step;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = s->pixPtr + y * rowBytes;
            // At the top and bottom the row itself stands in for the missing one, so no read
            // leaves the image.
            const uint8_t* above = y > 0 ? row - rowBytes : row;
            const uint8_t* below = y < h - 1 ? row + rowBytes : row;
            uint8_t* d = st.dst->pixPtr + y * rowBytes;
            filterRow<K>(above, row, below, d, w, step);
            // filterRow treats byte 3 like a colour, so the unfiltered alpha is put back
            // afterwards.
            if (step == 4)
                for (int32_t x = 0; x < w; ++x) d[4 * x + 3] = row[4 * x + 3];
        }
    });
}

// In the kernels that leave even areas unchanged the weights add up to 1 << shift. Here that is 16
// with shift 4: an even 100 sums to 1600, and 1600 >> 4 is 100 again.
constexpr Kernel kSoften = {{1, 1, 1, 1, 8, 1, 1, 1, 1}, 4, 0};
constexpr Kernel kBlur = {{3, 1, 3, 1, 0, 1, 3, 1, 3}, 4, 0};
constexpr Kernel kSharpen = {{0, -1, 0, -1, 8, -1, 0, -1, 0}, 2, 0};
// The weights add up to 0, so even areas turn black and only differences remain.
constexpr Kernel kFindEdges = {{-1, -3, -1, -3, 16, -3, -1, -3, -1}, 0, 0};
constexpr Kernel kEdgeEnhance = {{-1, -2, -1, -2, 16, -2, -1, -2, -1}, 2, 0};
// The weights add up to 0 and the bias is 255, so even areas turn white. A pixel 10 below its four
// direct neighbours sums to -80 and comes out as 175; a pixel above them stays at 255.
constexpr Kernel kTraceContour = {{0, -2, 0, -2, 8, -2, 0, -2, 0}, 0, 255};

// ---- frame averaging ----

struct AverageRec {
    uint32_t* buffer = nullptr;  // blue, green, red sums per pixel
    int32_t width = 0, height = 0, count = 0;
    // The buffer and the sizes count only while this is set.
    bool active = false;
};

AverageRec& average() {
    static AverageRec rec;
    return rec;
}

// Blue, green and red of one pixel as bytes, the way averaging adds them.
inline void pixelBgr(const Qimg* img, const uint8_t* p, uint32_t out[3]) {
    switch (img->bpp) {
        case 8: {
            // Palette entries are three bytes each, blue first.
            const uint8_t* e = img->palette + 3 * p[0];
            out[0] = e[0], out[1] = e[1], out[2] = e[2];
            break;
        }
        case 15:
        case 16: {
            // The pixel word is stored low byte first.
            const uint32_t w = p[0] | (p[1] << 8);
            // The fields are moved to the top of a byte and the low bits stay 0, so a full 31
            // becomes 248 and not 255.
            out[0] = (w & 31) << 3;
            if (img->bpp == 15)
                out[1] = ((w >> 5) & 31) << 3, out[2] = ((w >> 10) & 31) << 3;
            else
                out[1] = ((w >> 5) & 63) << 2, out[2] = ((w >> 11) & 31) << 3;
            break;
        }
        default:
            // Byte 3 of a 32-bit pixel is not averaged.
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
            break;
    }
}

}  // namespace

// ---- tone ----

void ImgBrightness(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b) {
    autoTune(ImgOp::Brightness, src, dst, brightnessCalc, r, g, b);
}

void ImgContrast(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b) {
    autoTune(ImgOp::Contrast, src, dst, contrastCalc, r, g, b);
}

void ImgGamma(Qimg* src, Qimg* dst, double r, double g, double b) {
    autoTune(ImgOp::Gamma, src, dst, gammaCalc, r, g, b);
}

void ImgSolarize(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b) {
    autoTune(ImgOp::Solarize, src, dst, solarizeCalc, r, g, b);
}

void ImgWhiteBalance(Qimg* src, Qimg* dst, int32_t r, int32_t g, int32_t b) {
    if (r == 255 && g == 255 && b == 255) return Monitored([&] { copyOver(src, dst); });
    runOp(ImgOp::WhiteBalance, src, dst, [&](const ImgOpInfo&, ImgOpState& st) {
        // A 0 becomes 1, because make divides by the value.
        const double R = r ? r : 1, G = g ? g : 1, B = b ? b : 1;
        const double M = std::max({R, G, B});
        // A third of the mean gap to the largest channel, taken off all three channels after
        // scaling.
        const double h = ((M - R) + (M - G) + (M - B)) / 9;
        Table red, green, blue;
        auto make = [&](double v, uint8_t* t) {
            // Scaling by M / v lifts the weaker channels and leaves the strongest at factor 1. For
            // 200, 255, 255, h is about 6.1: an input of 100 becomes 127.5 - 6.1, cut to 121, in
            // red and 93 in green and blue. The inner clamp comes before h is taken off, so with h
            // above 0 no output reaches 255.
            for (int i = 0; i < 256; ++i)
                t[i] = uint8_t(std::trunc(std::clamp(std::clamp(i * M / v, 0.0, 255.0) - h, 0.0, 255.0)));
        };
        make(R, red);
        make(G, green);
        make(B, blue);
        applyTables(st, red, green, blue);
    });
}

void ImgSaturation(Qimg* src, Qimg* dst, int32_t pct) {
    if (pct == 0) return Monitored([&] { copyOver(src, dst); });
    runOp(ImgOp::Saturation, src, dst, [&](const ImgOpInfo&, ImgOpState& st) {
        const int32_t p = std::clamp(pct, -100, 100), mag = std::abs(p);
        int32_t S[256];
        // mag percent of every possible channel distance, rounded down, so the pixel loop needs no
        // division for it.
        for (int x = 0; x < 256; ++x) S[x] = mag * x / 100;
        const uint8_t* s = st.srcUnit;
        uint8_t* d = st.dstUnit;
        const int32_t step = st.unitStep;
        const bool alpha = step == 4 && s != d;
        for (int32_t i = 0; i < st.units; ++i, s += step, d += step) {
            int32_t c[3] = {s[0], s[1], s[2]};
            if (p < 0) {
                const int32_t m = (c[0] + c[1] + c[2]) / 3;
                // Each channel moves towards the mean of the three. At -50, the bytes 10, 100, 190
                // have the mean 100 and become 55, 100, 145; at -100 all three equal the mean.
                for (int32_t& v : c) v = v < m ? v + S[m - v] : v - S[v - m];
            } else {
                // Channels ordered by value; equal values keep their byte order (a stable exchange sort).
                int o[3] = {0, 1, 2};
                if (c[o[0]] > c[o[1]]) std::swap(o[0], o[1]);
                if (c[o[1]] > c[o[2]]) std::swap(o[1], o[2]);
                if (c[o[0]] > c[o[1]]) std::swap(o[0], o[1]);
                const int32_t lo = c[o[0]], mid = c[o[1]], hi = c[o[2]];
                // The outer channels move apart by half the scaled spread each. At 50, the bytes
                // 10, 100, 190 give half = 45, so the lowest stops at 0, the highest becomes 235
                // and the middle one 0 + 90 + 45 = 135. Grey pixels have no spread and stay as
                // they are.
                const int32_t half = S[hi - lo] / 2;
                const int32_t newLo = std::max(0, lo - half);
                c[o[2]] = std::min(255, hi + half);
                c[o[1]] = std::min(255, newLo + (mid - lo) + S[mid - lo]);
                c[o[0]] = newLo;
            }
            d[0] = uint8_t(c[0]);
            d[1] = uint8_t(c[1]);
            d[2] = uint8_t(c[2]);
            if (alpha) d[3] = s[3];
        }
    });
}

// Has no shortcut for a table that changes nothing. The table is not copied and must stay readable
// for 768 bytes during the call.
void ImgRemap(Qimg* src, Qimg* dst, const uint8_t* table) {
    runOp(ImgOp::Remap, src, dst,
          [&](const ImgOpInfo&, ImgOpState& st) { applyTables(st, table, table + 256, table + 512); });
}

// ---- filters ----

void ImgSoften(Qimg* src, Qimg* dst) {
    autoFilter<kSoften>(ImgOp::Soften, src, dst);
}
void ImgBlur(Qimg* src, Qimg* dst) {
    autoFilter<kBlur>(ImgOp::Blur, src, dst);
}
void ImgSharpen(Qimg* src, Qimg* dst) {
    autoFilter<kSharpen>(ImgOp::Sharpen, src, dst);
}
void ImgFindEdges(Qimg* src, Qimg* dst) {
    autoFilter<kFindEdges>(ImgOp::FindEdges, src, dst);
}
void ImgEdgeEnhance(Qimg* src, Qimg* dst) {
    autoFilter<kEdgeEnhance>(ImgOp::EdgeEnhance, src, dst);
}
void ImgTraceContour(Qimg* src, Qimg* dst) {
    autoFilter<kTraceContour>(ImgOp::TraceContour, src, dst);
}

// ---- chaos and pixelation ----

void ImgChaos(Qimg* src, Qimg* dst, int32_t level, uint32_t seed) {
    runOp(ImgOp::Chaos, src, dst, [&](const ImgOpInfo&, ImgOpState& st) {
        // The random generator is shared, so its seed is saved before SetRandSeed below and put
        // back by the destructor when the work is left.
        struct KeepSeed {
            uint32_t saved = RandSeed();
            ~KeepSeed() { SetRandSeed(saved); }
        } keep;
        SetRandSeed(seed);
        // Counts the offsets from -level to level, 7 of them for level 3. It is worked out in 64
        // bits and capped to fit the int32 argument of Random.
        const int64_t spread = std::min<int64_t>(2 * int64_t(level) + 1, INT32_MAX);
        const Qimg* s = st.src;
        const int64_t w = s->resX, h = s->resY;
        const int32_t step = s->bytesPerPixel;
        // Mirrors a position back into 0 to n - 1: with n = 100, -3 becomes 3 and 102 becomes 97.
        // The modulo covers offsets larger than the image.
        auto fold = [](int64_t v, int64_t n) {
            if (v < 0) return (-v) % n;
            if (v >= n) return n - (v % n) - 1;
            return v;
        };
        uint8_t* d = st.dst->pixPtr;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x, d += step) {
                // The column is drawn before the row. Changing that order, or the order of the
                // loops, changes the picture a seed gives.
                const int64_t sx = fold(x + Random(int32_t(spread)) - level, w);
                const int64_t sy = fold(y + Random(int32_t(spread)) - level, h);
                std::memcpy(d, s->pixPtr + (sy * w + sx) * step, size_t(step));
            }
    });
}

void ImgPixelize(Qimg* src, Qimg* dst, int32_t blockWidth, int32_t blockHeight) {
    runOp(ImgOp::Pixelize, src, dst, [&](const ImgOpInfo&, ImgOpState& st) {
        const Qimg* s = st.src;
        const int32_t w = s->resX, h = s->resY, step = s->bytesPerPixel;
        // The minimum of 2 is applied before the image size, so an image one pixel wide gets
        // blocks of width 1. The result is never 0, which the loop steps need to advance.
        const int32_t bw = std::min(std::max(blockWidth, 2), w), bh = std::min(std::max(blockHeight, 2), h);
        const bool alpha = step == 4 && st.src != st.dst;
        for (int32_t by = 0; by < h; by += bh)
            for (int32_t bx = 0; bx < w; bx += bw) {
                // Blocks at the right and bottom are cut to the image: width 10 in blocks of 4
                // gives 4, 4 and 2.
                const int32_t ex = std::min(bx + bw, w), ey = std::min(by + bh, h);
                // A block is summed completely before it is written, so the work may be done in
                // place.
                int64_t sum[3] = {0, 0, 0};
                for (int32_t y = by; y < ey; ++y) {
                    const uint8_t* p = s->pixPtr + (int64_t(y) * w + bx) * step;
                    for (int32_t x = bx; x < ex; ++x, p += step)
                        for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
                // The real number of pixels, so a cut block gets its true mean.
                const int64_t n = int64_t(ex - bx) * (ey - by);
                for (int32_t y = by; y < ey; ++y) {
                    const int64_t at = (int64_t(y) * w + bx) * step;
                    uint8_t* p = st.dst->pixPtr + at;
                    const uint8_t* q = s->pixPtr + at;
                    for (int32_t x = bx; x < ex; ++x, p += step, q += step) {
                        for (int c = 0; c < 3; ++c) p[c] = uint8_t(sum[c] / n);
                        if (alpha) p[3] = q[3];
                    }
                }
            }
    });
}

// ---- averaging ----

void ImgAverage(const Qimg* img) {
    Monitored([&] {
        requirePixels(img);
        AverageRec& a = average();
        const int64_t pixels = int64_t(img->resX) * img->resY;
        if (!a.active) {
            // The sums take 12 bytes a pixel: checked like any image before the block is asked for.
            if (pixels * 12 > kImgMaxBytes) MonSetError(MonClass::Memory, 5, __LINE__);
            MemAlloc(a.buffer, pixels * 12, "Impress.ImgAverage.AverageRec.buffer");
            std::memset(a.buffer, 0, size_t(pixels) * 12);
            a.width = img->resX;
            a.height = img->resY;
            a.count = 0;
            // Set last, so an allocation that does not return leaves the record inactive and the
            // next frame starts afresh.
            a.active = true;
        } else if (img->resX != a.width || img->resY != a.height) {
            // The first frame fixes the size until ImgAverageClear. Depths may differ between
            // frames, since pixelBgr turns each pixel into bytes before it is added.
            MonSetError(MonClass::General, 1, __LINE__);
        }
        const uint8_t* p = img->pixPtr;
        uint32_t* sum = a.buffer;
        for (int64_t i = 0; i < pixels; ++i, p += img->bytesPerPixel, sum += 3) {
            uint32_t bgr[3];
            pixelBgr(img, p, bgr);
            sum[0] += bgr[0];
            sum[1] += bgr[1];
            sum[2] += bgr[2];
        }
        ++a.count;
    });
}

void ImgAverageGet(Qimg* img) {
    Monitored([&] {
        const AverageRec& a = average();
        // Without a frame there is neither a buffer to read nor a count to divide by.
        if (!a.active || a.count == 0) MonSetError(MonClass::Image, kMonCustomCode, __LINE__);
        // 24 bits give three bytes a pixel in the order of the sums, so one index serves both
        // arrays below.
        ImgAlloc(img, a.width, a.height, 24, __LINE__, "Impress.ImgAverageGet.imgResult");
        const int64_t bytes = int64_t(a.width) * a.height * 3;
        // Fractions are dropped: 10 and 11 average to 10. The sums are left alone, so more frames
        // can follow.
        for (int64_t i = 0; i < bytes; ++i) img->pixPtr[i] = uint8_t(a.buffer[i] / uint32_t(a.count));
    });
}

void ImgAverageClear() {
    AverageRec& a = average();
    // Released before the record is reset, which would lose the pointer. Afterwards a run of
    // another size can start.
    if (a.buffer) MemRelease(a.buffer);
    a = AverageRec{};
}

// ---- alpha ----

void ImgAddAlpha(Qimg* img, Qimg* alpha) {
    Monitored([&] {
        requirePixels(img);
        requirePixels(alpha);
        // Done first, because the loop at the end writes byte 3 of four-byte pixels.
        if (img->bpp != 32) ImgConvBpp(img, img, 32);
        const Qimg* use = alpha;
        // Zeroed, so that ImgFree at the end gets an empty image when no copy was needed.
        Qimg copy{};
        if (alpha->bpp != 8 || alpha->resX != img->resX || alpha->resY != img->resY) {
            // Depth and size are adapted on a copy, so the caller's alpha image stays as it was.
            ImgCopy(alpha, &copy);
            if (copy.bpp != 8) ImgConvBppEx(&copy, &copy, 8, kConvGrey);
            if (copy.resX != img->resX || copy.resY != img->resY)
                ImgResize(&copy, &copy, img->resX, img->resY);
            use = &copy;
        }
        const int64_t pixels = int64_t(img->resX) * img->resY;
        // The 8-bit values are used directly as alpha; the palette of an 8-bit alpha image is not
        // consulted.
        for (int64_t i = 0; i < pixels; ++i) img->pixPtr[4 * i + 3] = use->pixPtr[i];
        ImgFree(&copy);
    });
}
