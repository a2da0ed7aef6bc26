// The image record: allocation, copying, the operation frame, pasting, filling and pixel access.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace {

// The address of the pixPtr field, not the pointer in it, is the key under which the memory
// register knows a block's owner. Moving a record therefore means rebinding its block, as ImgXchg
// does.
void** Holder(Qimg* img) {
    return reinterpret_cast<void**>(&img->pixPtr);
}

// True only when the block is registered to this very field. A record that was copied bytewise or
// that borrows its pixels holds a pointer but does not own it, and must neither free nor resize
// it.
bool OwnsBlock(const Qimg* img) {
    return img->pixPtr && MemIsRegisteredTo(img->pixPtr, reinterpret_cast<void* const*>(&img->pixPtr));
}

// Maps a depth to its index in ImgOpInfo::depth. Slot 5 catches every unlisted depth, and
// SetDepths gives that slot 24, so ImgInitEx gets a working depth for such a source too.
int32_t DepthSlot(int32_t bits) {
    switch (bits) {
        case 8:
            return 0;
        case 15:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 5;
    }
}

// Fills the table from source depth to working depth. Native operations keep the source depth; the
// others work in 24 bits, except that 32 stays 32. With native false and eightStays true the
// result is 8, 24, 24, 24, 32, 24.
void SetDepths(ImgOpInfo& info, bool native, bool eightStays) {
    const int32_t depths[6] = {8, 15, 16, 24, 32, 24};
    for (int i = 0; i < 6; ++i) {
        if (native)
            info.depth[i] = depths[i];
        else
            info.depth[i] = (i == 4) ? 32 : 24;
    }
    if (eightStays) info.depth[0] = 8;
}

// All parameters of one operation share the same range and default, so a row needs only one
// triple.
void SetParams(ImgOpInfo& info, int32_t count, double min, double max, double def) {
    info.paramsDefined = true;
    info.paramCount = count;
    for (int32_t i = 0; i < count; ++i) info.params[i] = {min, max, def};
}

// One row of fixed traits for an operation. ImgInfo copies them into an ImgOpInfo, and ImgInitEx
// uses them to choose the working depth and the buffers.
struct OpRow {
    int32_t op;
    bool native, eightStays, paletteMode, inPlace, convertDest, promoteDest;
    int32_t paramCount;
    double min, max, def;
};

// The descriptor table: operations not listed keep the defaults.
constexpr OpRow kOpRows[] = {
    {ImgOp::Blur, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::Brightness, false, true, true, true, false, false, 3, -100, 100, 0},
    {ImgOp::Chaos, false, true, false, false, false, false, 1, 1, 10, 1},
    {ImgOp::Contrast, false, true, true, true, false, false, 3, -100, 100, 0},
    {ImgOp::Deinterlace, false, false, false, true, false, false, 0, 0, 0, 0},
    {ImgOp::EdgeEnhance, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::FindEdges, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::FlipH, true, false, false, true, false, false, 0, 0, 0, 0},
    {ImgOp::FlipV, true, false, false, true, false, false, 0, 0, 0, 0},
    {ImgOp::Gamma, false, true, true, true, false, false, 3, 0.01, 5.0, 1.0},
    {ImgOp::Pixelize, false, false, false, true, false, false, 2, 2, 64, 2},
    {ImgOp::Saturation, false, true, true, true, false, false, 1, -100, 100, 0},
    {ImgOp::Sharpen, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::Soften, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::Solarize, false, true, true, true, false, false, 3, 1, 255, 128},
    {ImgOp::SwapRB, false, true, true, true, false, false, 0, 0, 0, 0},
    {ImgOp::TraceContour, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::WhiteBalance, false, true, true, true, false, false, 3, 0, 255, 255},
    {ImgOp::Sprite, true, false, false, false, true, false, 0, 0, 0, 0},
    {ImgOp::Resize, true, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::Resample, false, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::Crop, true, false, false, true, false, false, 0, 0, 0, 0},
    {ImgOp::Rotate, true, false, false, false, false, false, 0, 0, 0, 0},
    {ImgOp::Insert, true, false, false, false, false, true, 0, 0, 0, 0},
    {ImgOp::Remap, false, true, true, true, false, false, 0, 0, 0, 0},
};

// Reads 1 to 4 bytes, low byte first, into a zeroed word, so the unread high bytes are 0. The
// memcpy also copes with 3-byte pixels, which do not sit on word boundaries.
uint32_t ReadRaw(const uint8_t* p, int32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

}  // namespace

// ---- handles ----

void ImgRegister(Qimg* img) {
    LiveHandles<Qimg>().add(img);
}
void ImgUnregister(Qimg* img) {
    LiveHandles<Qimg>().remove(img);
}
bool ImgIsLive(const Qimg* img) {
    return LiveHandles<Qimg>().contains(img);
}
Qimg* ImgCheckHandle(Qimg* img, int32_t nullCode) {
    return LiveHandles<Qimg>().check(img, nullCode);
}

// ---- record ----

bool ImgHasPixels(const Qimg* img) {
    // A borrowed block is not registered to this field, so the flag has to stand in for the
    // ownership test.
    return img && (img->borrowed || OwnsBlock(img));
}

void ImgGreyPalette(Qimg* img) {
    // Entry i gets the value i in all three components, so an index equals its own grey level. The
    // grey conversion in ConvertPixels depends on that.
    for (int i = 0; i < 256; ++i) std::memset(img->palette + 3 * i, i, 3);
}

void ImgAlloc(Qimg* img, int32_t width, int32_t height, int32_t bits, int32_t number, const char* tag) {
    Monitored([&] {
        if (!img) MonSetError(MonClass::Image, 6, __LINE__);
        // A pointer the record does not own is dropped here, not freed, so that the allocation
        // below starts from null and never resizes somebody else's block. This is also how a
        // borrowing record is detached from its pixels.
        if (!OwnsBlock(img)) {
            img->pixPtr = nullptr;
            img->totalBytes = img->resX = img->resY = img->bytesPerPixel = img->bpp = 0;
            std::memset(img->palette, 0, 4);
        }
        // These checks run before the geometry of an owned record is touched, so a rejected
        // request leaves its old pixels and sizes as they were.
        if (!ImgValidDepth(bits)) MonSetError(MonClass::Image, 2, __LINE__);
        // The sides first: the product of two unchecked sides overflows even 64 bits.
        if (width < 1 || height < 1 || width > kImgMaxSide || height > kImgMaxSide)
            MonSetError(MonClass::Memory, 5, __LINE__);
        int64_t bytesPerPixel = ImgBytesPerPixel(bits);
        // The product is formed in 64 bits and held against kImgMaxBytes before it is narrowed
        // into totalBytes. For example, 100 by 50 at 3 bytes gives 15000. Rows are packed without
        // padding, and the pixel loops index on that basis.
        int64_t total = int64_t(width) * height * bytesPerPixel;
        if (total > kImgMaxBytes) MonSetError(MonClass::Memory, 5, __LINE__);
        std::string label = std::string("(ImgAlloc):") + (tag ? tag : "");
        MemAllocRaw(Holder(img), total, number, kMemChange, label.c_str());
        img->totalBytes = static_cast<int32_t>(total);
        img->resX = width;
        img->resY = height;
        img->bytesPerPixel = static_cast<int32_t>(bytesPerPixel);
        img->bpp = bits;
        // From here on the record owns its block, whatever it held before.
        img->borrowed = 0;
    });
}

void ImgFree(Qimg* img) {
    if (!img) return;
    // The block is released before the memset, which erases the pointer. Borrowed pixels are only
    // forgotten. A second call finds a null pixPtr and merely clears the record again.
    if (OwnsBlock(img)) MemFree(Holder(img));
    std::memset(img, 0, sizeof(Qimg));
}

void ImgCopyData(const Qimg* src, Qimg* dst) {
    // The destination takes over the size and depth of the source; its palette is left to
    // ImgCopyPalette. A source without a pixel pointer still gives dst a block, whose content is
    // not set here.
    ImgAlloc(dst, src->resX, src->resY, src->bpp, __LINE__, "ImgBasic.ImgCopyData.dest");
    if (src->pixPtr) std::memcpy(dst->pixPtr, src->pixPtr, std::min(src->totalBytes, dst->totalBytes));
}

void ImgCopyPalette(const Qimg* src, Qimg* dst) {
    // Only 8-bit pixels are palette indices, so for other depths the destination keeps the palette
    // it had.
    if (src->bpp == 8) std::memcpy(dst->palette, src->palette, sizeof src->palette);
}

void ImgCopy(const Qimg* src, Qimg* dst) {
    if (src == dst) return;
    Monitored([&] {
        dst->resX = src->resX;
        dst->resY = src->resY;
        dst->bytesPerPixel = src->bytesPerPixel;
        dst->bpp = src->bpp;
        ImgCopyData(src, dst);
        // The palette has to follow the data, because ImgAlloc clears the start of the palette in
        // a record that owned no block.
        ImgCopyPalette(src, dst);
    });
}

void ImgXchg(Qimg* a, Qimg* b) {
    if (a == b) return;
    // Ownership must be read before the swap: afterwards each block is still registered to the
    // field it came from, and OwnsBlock would answer false for both.
    bool aOwns = OwnsBlock(a), bOwns = OwnsBlock(b);
    std::swap(*a, *b);
    // What a owned now lies in b, so its registration moves to b's field, and the other way round.
    // Borrowed blocks have no registration to move.
    if (aOwns) MemRebind(b->pixPtr, Holder(b));
    if (bOwns) MemRebind(a->pixPtr, Holder(a));
}

// ---- operation frame ----

void ImgInitInfo(ImgOpInfo& info) {
    std::memset(&info, 0, sizeof info);
    for (int i = 0; i < 4; ++i) {
        info.sizeMin[i] = 1;
        info.sizeMax[i] = kImgMaxSide;
    }
    SetDepths(info, false, false);
    info.inPlace = true;
}

// Lays the matching table row over the defaults. An operation without a row keeps them: 24 or 32
// bits, in place, no parameters.
void ImgInfo(ImgOpInfo& info, int32_t op) {
    ImgInitInfo(info);
    info.op = op;
    for (const OpRow& row : kOpRows) {
        if (row.op != op) continue;
        SetDepths(info, row.native, row.eightStays);
        info.paletteMode = row.paletteMode;
        info.inPlace = row.inPlace;
        info.convertDest = row.convertDest;
        info.promoteDest = row.promoteDest;
        if (row.paramCount) SetParams(info, row.paramCount, row.min, row.max, row.def);
    }
}

// Prepares one operation: picks the working depth, decides which records are really read and
// written, allocates the destination and sets up the unit loop. The caller then runs its loop on
// st and must finish with ImgDone, which delivers the result and releases the temporary.
void ImgInitEx(const ImgOpInfo& info, ImgOpState& st, Qimg* src, Qimg* dst, int32_t dstW, int32_t dstH) {
    std::memset(&st, 0, sizeof st);
    if (!info.inPlace && !dst) MonSetError(MonClass::Image, 6, __LINE__);
    // A null source leaves the state zeroed. ImgDone then does nothing, and a caller with a loop
    // of its own has to test st.src first.
    if (!src) return;
    if (!dst) dst = src;
    int32_t f = info.depth[DepthSlot(src->bpp)];
    // Insert works at the deeper of the two depths. A 24-bit source raises a 16-bit destination to
    // 24, while a 16-bit source on a 32-bit destination sets f to 32 and is itself converted
    // below.
    if (info.promoteDest && f != dst->bpp && ImgHasPixels(dst)) {
        if (dst->bpp < f)
            ImgConvBpp(dst, dst, f);
        else
            f = dst->bpp;
    } else if (info.convertDest && f != dst->bpp && ImgHasPixels(dst)) {
        // Here the destination follows the source, even downwards: a 16-bit sprite turns a 24-bit
        // destination into 16 bits.
        ImgConvBpp(dst, dst, f);
    }
    if (f != src->bpp) {
        // The caller's source is not altered; the operation reads a converted copy. That copy also
        // separates source from destination when both are one record.
        ImgConvBpp(src, &st.temp, f);
        st.src = &st.temp;
        st.dst = dst;
        st.freeTemp = true;
    } else if (info.inPlace || src != dst) {
        st.src = src;
        st.dst = dst;
    } else {
        // The operation cannot write over its own input, yet both are one record. It writes to the
        // temporary, and ImgDone exchanges that with the caller's record.
        ImgAlloc(&st.temp, dstW, dstH, f, __LINE__, "ImgBasic.ImgInitEx.temp_ih");
        st.src = src;
        st.dst = &st.temp;
        st.caller = dst;
        st.freeTemp = true;
        st.xchg = true;
    }
    // A paste already passes the size and depth that dst has at this point, and it relies on the
    // pixels of dst surviving this call. When source and destination are one record nothing is
    // allocated, so the block keeps its size.
    if (st.src != st.dst) ImgAlloc(st.dst, dstW, dstH, f, __LINE__, "ImgBasic.ImgInitEx.pdest^");
    st.dstW = dstW;
    st.dstH = dstH;
    // The sizes are taken only now, because conversion and allocation above may have changed both
    // records.
    st.srcRowBytes = st.src->resX * st.src->bytesPerPixel;
    st.srcBytes = st.src->totalBytes;
    st.dstRowBytes = st.dst->resX * st.dst->bytesPerPixel;
    st.dstBytes = st.dst->totalBytes;
    st.srcPixels = st.src->resX * st.src->resY;
    st.dstPixels = st.dst->resX * st.dst->resY;
    // For an 8-bit image a pure colour operation need only change the 256 palette entries of 3
    // bytes. The same loop over units then serves palette and pixels alike, and ImgDone carries
    // the untouched indices across.
    if (info.paletteMode && st.src->bpp == 8) {
        st.units = 256;
        st.unitStep = 3;
        st.srcUnit = st.src->palette;
        st.dstUnit = st.dst->palette;
        st.copyPixelsAtEnd = true;
    } else {
        st.units = st.srcPixels;
        st.unitStep = st.src->bytesPerPixel;
        st.srcUnit = st.src->pixPtr;
        st.dstUnit = st.dst->pixPtr;
    }
    // This is also set in palette mode, but ImgDone tests copyPixelsAtEnd first, so the palette
    // the operation has just computed is not overwritten by the source's.
    st.copyPaletteAtEnd = st.src->bpp == 8;
}

void ImgInit(const ImgOpInfo& info, ImgOpState& st, Qimg* src, Qimg* dst) {
    ImgInitEx(info, st, src, dst, src ? src->resX : 0, src ? src->resY : 0);
}

void ImgDone(ImgOpState& st) {
    if (!st.src || !st.dst) return;
    // The copies must come before the exchange and the release below, while st.src and st.dst
    // still point at the records that were worked on.
    if (st.copyPixelsAtEnd) {
        if (st.src != st.dst && st.src->pixPtr && st.dst->pixPtr)
            std::memcpy(st.dst->pixPtr, st.src->pixPtr, std::min(st.src->totalBytes, st.dst->totalBytes));
    } else if (st.copyPaletteAtEnd && st.src != st.dst) {
        std::memcpy(st.dst->palette, st.src->palette, sizeof st.dst->palette);
    }
    if (st.xchg) {
        // After the exchange the caller's record holds the result and the temporary holds the
        // caller's old block, which the next step frees. st.dst is turned to the caller so that
        // the size is written to the right record.
        ImgXchg(st.caller, &st.temp);
        st.dst = st.caller;
    }
    if (st.freeTemp) ImgFree(&st.temp);
    // With one record for source and destination no allocation took place, so a changed size takes
    // effect only here.
    st.dst->resX = st.dstW;
    st.dst->resY = st.dstH;
}

// ---- pasting ----

void AutoPut_(char mode, Qimg* src, Qimg* dst, int32_t x, int32_t y, uint32_t transparent) {
    // Mode '+' copies whole rows; the other mode leaves out pixels equal to transparent. Both
    // share the depth matching in ImgInitEx and the clipping below.
    Monitored([&] {
        if (!src || !dst) MonSetError(MonClass::Image, 6, __LINE__);
        // Nothing is visible beyond the right or bottom edge, and a record cannot be pasted into
        // itself. Negative positions pass, since part of the source may still show.
        if (x >= dst->resX || y >= dst->resY || src == dst) MonAbort();
        ImgOpInfo info;
        ImgInfo(info, mode == '+' ? ImgOp::Insert : ImgOp::Sprite);
        ImgOpState st;
        ImgInitEx(info, st, src, dst, dst->resX, dst->resY);
        const Qimg* s = st.src;
        Qimg* d = st.dst;
        // Negative positions cut the source instead of reaching before the destination.
        int64_t sx = std::max<int64_t>(0, -int64_t(x)), sy = std::max<int64_t>(0, -int64_t(y));
        int64_t dx = std::max<int64_t>(0, x), dy = std::max<int64_t>(0, y);
        // Width is what remains of both images after the offsets. With a source 10 wide and a
        // destination 20 wide, x = -3 gives sx 3, dx 0, w 7, and x = 15 gives sx 0, dx 15, w 5.
        int64_t w = std::min<int64_t>(s->resX - sx, d->resX - dx);
        int64_t h = std::min<int64_t>(s->resY - sy, d->resY - dy);
        int32_t bytes = s->bytesPerPixel;
        // A source cut away entirely leaves nothing to copy.
        if (bytes == d->bytesPerPixel && w > 0 && h > 0) {
            // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. For
            // 3 bytes the mask is 0xFFFFFF.
            uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
            for (int64_t row = 0; row < h; ++row) {
                const uint8_t* sp = s->pixPtr + ((sy + row) * s->resX + sx) * bytes;
                uint8_t* dp = d->pixPtr + ((dy + row) * d->resX + dx) * bytes;
                if (mode == '+') {
                    std::memcpy(dp, sp, static_cast<size_t>(w * bytes));
                    continue;
                }
                for (int64_t i = 0; i < w; ++i, sp += bytes, dp += bytes) {
                    // The comparison is on the value as stored in memory: a palette index at 8
                    // bits, the packed word at 15 and 16. At 32 bits the fourth byte counts too.
                    if ((ReadRaw(sp, bytes) & mask) != (transparent & mask)) std::memcpy(dp, sp, bytes);
                }
            }
        }
        // For an 8-bit source this also replaces the destination's palette with the source's.
        ImgDone(st);
    });
}

void ImgInsert(Qimg* src, Qimg* dst, int32_t x, int32_t y) {
    AutoPut_('+', src, dst, x, y, 0);
}
void ImgSprite(Qimg* src, Qimg* dst, int32_t x, int32_t y, uint32_t transparent) {
    AutoPut_('&', src, dst, x, y, transparent);
}

// ---- sizes, colours, pixels ----

BoxFit CalcBoxResize(int32_t w, int32_t h, int32_t bw, int32_t bh, bool enlarge) {
    // Without enlargement an image that already fits is only centred: 100 by 50 in a box of 200 by
    // 200 gives offsets 50 and 75.
    if (!enlarge && bw >= w && bh >= h) return {w, h, (bw - w) / 2, (bh - h) / 2};
    // A zero side would divide by zero in the scales below, so the whole box is returned.
    if (w == 0 || h == 0) return {bw, bh, 0, 0};
    auto clamp = [](double v) { return std::clamp(v, 4.656612875245797e-10, 2147483647.0); };
    double sx = clamp(double(bw) / w), sy = clamp(double(bh) / h);
    double nw, nh;
    // The smaller scale decides, and its side takes the box size exactly instead of a rounded
    // product. For 400 by 200 in 100 by 100 the scales are 0.25 and 0.5, giving 100 by 50 at
    // offset 0, 25.
    if (sx >= sy) {
        nh = bh;
        nw = std::trunc(sy * w);
    } else {
        nw = bw;
        nh = std::trunc(sx * h);
    }
    if (!std::isfinite(nw) || !std::isfinite(nh) || std::fabs(nw) > 2147483647.0 ||
        std::fabs(nh) > 2147483647.0)
        return {bw, bh, 0, 0};
    // Truncation can reach 0 for extreme shapes: 1000 by 1 in 100 by 100 gives a height of 0.1,
    // which is raised to 1.
    int32_t outW = std::max<int32_t>(1, static_cast<int32_t>(nw));
    int32_t outH = std::max<int32_t>(1, static_cast<int32_t>(nh));
    auto half = [](int64_t a, int64_t b) { return static_cast<int32_t>((a > b ? a - b : b - a) / 2); };
    return {outW, outH, half(bw, outW), half(bh, outH)};
}

// Fills a run of pixels counted in storage order, so it continues from the end of one row into the
// next. Start and count are clipped: in a 10 by 10 image, first 95 and count 20 fill 5 pixels.
void PicFillColor(Qimg* img, int64_t first, int64_t count, uint32_t colour) {
    if (!ImgHasPixels(img)) return;
    int64_t pixels = int64_t(img->resX) * img->resY;
    // The block size limits the run as well, in case the sides claim more pixels than totalBytes
    // holds.
    int64_t capacity = img->bytesPerPixel > 0 ? img->totalBytes / img->bytesPerPixel : 0;
    pixels = std::min(pixels, capacity);
    first = std::clamp<int64_t>(first, 0, pixels);
    count = std::clamp<int64_t>(count, 0, pixels - first);
    int32_t bytes = img->bytesPerPixel;
    // At 8 bits the low byte of colour is a palette index, not a colour.
    uint32_t value = img->bpp == 8 ? (colour & 0xFF) : ColorToMem(colour);
    uint8_t pattern[4];
    std::memcpy(pattern, &value, 4);
    uint8_t* p = img->pixPtr + first * bytes;
    if (bytes == 1) {
        std::memset(p, pattern[0], static_cast<size_t>(count));
        return;
    }
    for (int64_t i = 0; i < count; ++i, p += bytes) std::memcpy(p, pattern, std::min(bytes, 4));
}

int32_t PicGetPixelColor(const Qimg* img, int32_t x, int32_t y) {
    // K_AUTO is the answer for a position outside the image or a record without pixels.
    if (!ImgHasPixels(img) || x < 0 || y < 0 || x >= img->resX || y >= img->resY) return K_AUTO;
    const uint8_t* p = img->pixPtr + (int64_t(y) * img->resX + x) * img->bytesPerPixel;
    switch (img->bpp) {
        case 8: {
            const uint8_t* e = img->palette + 3 * p[0];
            return static_cast<int32_t>(MemToColor(e[0] | (e[1] << 8) | (e[2] << 16)));
        }
        case 15:
        case 16:
            // At 15 and 16 bits the packed word is returned as stored, without expansion to 8-bit
            // components; PicGetPixelRGB does expand it.
            return p[0] | (p[1] << 8);
        case 24:
            return static_cast<int32_t>(MemToColor(p[0] | (p[1] << 8) | (p[2] << 16)));
        default:
            return static_cast<int32_t>(MemToColor(ReadRaw(p, 4)));
    }
}

void PicSetPixelColor(Qimg* img, int32_t x, int32_t y, uint32_t colour) {
    // Both coordinates must be checked here, because PicFillColor sees only a linear index: x
    // equal to resX would land on the first pixel of the next row.
    if (!img || x < 0 || y < 0 || x >= img->resX || y >= img->resY) return;
    PicFillColor(img, int64_t(y) * img->resX + x, 1, colour);
}

bool PicGetPixelRGB(const Qimg* img, int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b) {
    // The outputs stay -1 whenever the function returns false.
    r = g = b = -1;
    if (!ImgHasPixels(img) || x < 0 || y < 0 || x >= img->resX || y >= img->resY) return false;
    const uint8_t* p = img->pixPtr + (int64_t(y) * img->resX + x) * img->bytesPerPixel;
    // The second byte is read only if the pixel has one; otherwise the last pixel of an 8-bit
    // image would read past the block.
    uint32_t w = p[0] | (img->bytesPerPixel > 1 ? p[1] << 8 : 0);
    switch (img->bpp) {
        case 8: {
            const uint8_t* e = img->palette + 3 * p[0];
            b = e[0], g = e[1], r = e[2];
            break;
        }
        case 15:
            // The fields are shifted up and the low bits stay 0, so a full 5-bit component reads
            // 248, not 255. At 16 bits a full green reads 252.
            b = (w & 31) << 3, g = ((w >> 5) & 31) << 3, r = ((w >> 10) & 31) << 3;
            break;
        case 16:
            b = (w & 31) << 3, g = ((w >> 5) & 63) << 2, r = ((w >> 11) & 31) << 3;
            break;
        default:
            b = p[0], g = p[1], r = p[2];
            break;
    }
    return true;
}
