// Conversion between the bit depths 8, 15, 16, 24 and 32, and the red-blue exchange.
#include <cstring>

#include "librok/frame/monitor.h"
#include "librok/imaging/pal_opt.h"
#include "librok/imaging/qimg.h"

namespace {

struct Rgb {
    uint32_t r, g, b;
};

// Packed 15 and 16-bit pixels are stored low byte first.
inline uint32_t Word(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// One pixel of a source depth as 8-bit components, the way the conversion table expands them.
template <int Bits>
inline Rgb Decode(const uint8_t* p, const uint8_t* pal) {
    // Palette entries and 24 or 32-bit pixels are stored blue, green, red, hence the reversed
    // indices. Packed components are shifted up with zero low bits, so 31 becomes 248. The fourth
    // byte of a 32-bit pixel is ignored.
    if constexpr (Bits == 8) {
        const uint8_t* e = pal + 3 * p[0];
        return {e[2], e[1], e[0]};
    } else if constexpr (Bits == 15) {
        uint32_t w = Word(p);
        return {((w >> 10) & 31) << 3, ((w >> 5) & 31) << 3, (w & 31) << 3};
    } else if constexpr (Bits == 16) {
        uint32_t w = Word(p);
        return {((w >> 11) & 31) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3};
    } else {
        return {p[2], p[1], p[0]};
    }
}

// Grey value of a pixel for the conversion to 8 bits with the grey ramp.
template <int Bits>
inline uint8_t Grey(const uint8_t* p) {
    // A plain average of the three components. Packed depths first get their low bits filled, so
    // 15-bit white gives (255 + 254 + 255) / 3 = 254 and 15-bit black gives (7 + 14 + 7) / 3 = 9.
    if constexpr (Bits == 15) {
        uint32_t w = Word(p);
        uint32_t r = (((w >> 10) & 31) << 3) + 7, g = (((w >> 5) & 31) << 3) | 14, b = ((w & 31) << 3) + 7;
        return static_cast<uint8_t>((r + g + b) / 3);
    } else if constexpr (Bits == 16) {
        uint32_t w = Word(p);
        uint32_t r = (((w >> 11) & 31) << 3) + 7, g = (((w >> 5) & 63) << 2) | 6, b = ((w & 31) << 3) + 7;
        return static_cast<uint8_t>((r + g + b) / 3);
    } else {
        return static_cast<uint8_t>((uint32_t(p[0]) + p[1] + p[2]) / 3);
    }
}

// Packing drops the low bits without rounding. Red 255, green 128, blue 0 becomes 0x7E00 at 15
// bits and 0xFC00 at 16.
template <int Bits>
inline void Encode(uint8_t* d, Rgb c) {
    if constexpr (Bits == 15 || Bits == 16) {
        uint32_t w = Bits == 15 ? ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)
                                : ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
        d[0] = static_cast<uint8_t>(w);
        d[1] = static_cast<uint8_t>(w >> 8);
    } else {
        d[0] = static_cast<uint8_t>(c.b);
        d[1] = static_cast<uint8_t>(c.g);
        d[2] = static_cast<uint8_t>(c.r);
        // The fourth byte is given a defined value, since no source depth supplies one through
        // Rgb.
        if constexpr (Bits == 32) d[3] = 0;
    }
}

// Rounds up to whole bytes, so 15 bits take 2 just as 16 do.
constexpr int Bytes(int bits) {
    return (bits + 7) / 8;
}

// Walks both blocks as one unbroken run of pixels, which works because rows carry no padding.
// Source and destination must be separate blocks, as their pixel steps can differ.
template <int From, int To>
void Convert(const Qimg* src, Qimg* dst, int64_t count) {
    const uint8_t* s = src->pixPtr;
    uint8_t* d = dst->pixPtr;
    for (int64_t i = 0; i < count; ++i, s += Bytes(From), d += Bytes(To)) {
        if constexpr (To == 8)
            *d = Grey<From>(s);
        else
            Encode<To>(d, Decode<From>(s, src->palette));
    }
}

template <int From>
bool ConvertFrom(const Qimg* src, Qimg* dst, int32_t to, int64_t count) {
    switch (to) {
        case 8:
            // From 8 to 8 there is nothing to convert. False makes ConvertPixels fall back to a
            // copy.
            if constexpr (From == 8)
                return false;
            else
                Convert<From, 8>(src, dst, count);
            return true;
        case 15:
            Convert<From, 15>(src, dst, count);
            return true;
        case 16:
            Convert<From, 16>(src, dst, count);
            return true;
        case 24:
            Convert<From, 24>(src, dst, count);
            return true;
        case 32:
            Convert<From, 32>(src, dst, count);
            return true;
        default:
            return false;
    }
}

// Converts the pixels of src into dst, which already has src's size at the target depth.
// A pair the table does not list leaves an exact copy.
void ConvertPixels(Qimg* src, Qimg* dst, int32_t method) {
    int64_t count = int64_t(src->resX) * src->resY;
    int32_t to = dst->bpp;
    // Any method but kConvGrey hands the reduction to ConvTo8bit, and the grey ramp at the end is
    // then not applied.
    if (to == 8 && src->bpp != 8 && method != kConvGrey) {
        ConvTo8bit(src, dst);
        return;
    }
    bool done = false;
    switch (src->bpp) {
        case 8:
            done = ConvertFrom<8>(src, dst, to, count);
            break;
        case 15:
            done = ConvertFrom<15>(src, dst, to, count);
            break;
        case 16:
            done = ConvertFrom<16>(src, dst, to, count);
            break;
        case 24:
            done = ConvertFrom<24>(src, dst, to, count);
            break;
        case 32:
            done = ConvertFrom<32>(src, dst, to, count);
            break;
        default:
            break;
    }
    if (!done) {
        ImgCopy(src, dst);
        return;
    }
    // The pixels written are grey levels used as indices, so they show correctly only through a
    // palette whose entry i is grey i.
    if (to == 8) ImgGreyPalette(dst);
}

}  // namespace

// Converts src into dst, or src itself when both are one record. The target method matters only
// when reducing to 8 bits.
void ImgConvBppEx(Qimg* src, Qimg* dst, int32_t target, int32_t method) {
    Monitored([&] {
        if (!src || !dst) MonSetError(MonClass::Image, 6, __LINE__);
        if (src == dst) {
            // In place, an unsupported target or the present depth leaves the record untouched.
            if (target == src->bpp || !ImgValidDepth(target)) MonAbort();
            Qimg temp{};
            std::memcpy(temp.palette, src->palette, sizeof temp.palette);
            ImgAlloc(&temp, src->resX, src->resY, target, __LINE__, "ImgBasic.ImgConvBppEx.ih_temp");
            ConvertPixels(src, &temp, method);
            // The pixels were read from src until now, so the new block is moved in only after the
            // conversion. The temporary is then left with the old block, which ImgFree releases.
            ImgXchg(src, &temp);
            ImgFree(&temp);
            return;
        }
        // With two records an unsupported target is no error: dst becomes a copy at the source's
        // depth.
        if (!ImgValidDepth(target) || target == src->bpp) {
            ImgCopy(src, dst);
            MonAbort();
        }
        ImgAlloc(dst, src->resX, src->resY, target, __LINE__, "ImgBasic.ImgConvBppEx.dest");
        ConvertPixels(src, dst, method);
    });
}

void ImgConvBpp(Qimg* src, Qimg* dst, int32_t target) {
    // Going to 8 bits by this route uses ConvTo8bit rather than the grey ramp.
    ImgConvBppEx(src, dst, target, kConvPalette);
}

// ImgInit settles what a unit is: a palette entry for 8-bit images, otherwise a pixel of 3 or 4
// bytes. Images of 15 and 16 bits are brought to 24 first, and the result stays at 24.
void ImgSwapRB(Qimg* src, Qimg* dst) {
    Monitored([&] {
        ImgOpInfo info;
        ImgInfo(info, ImgOp::SwapRB);
        ImgOpState st;
        ImgInit(info, st, src, dst);
        if (!st.src) return;
        const uint8_t* s = st.srcUnit;
        uint8_t* d = st.dstUnit;
        int32_t step = st.unitStep;
        for (int32_t i = 0; i < st.units; ++i, s += step, d += step) {
            // All three bytes are read before any is written, because s and d are the same address
            // when the operation runs in place.
            uint8_t b = s[0], g = s[1], r = s[2];
            d[0] = r;
            d[1] = g;
            d[2] = b;
            if (step == 4) d[3] = s[3];
        }
        ImgDone(st);
    });
}
