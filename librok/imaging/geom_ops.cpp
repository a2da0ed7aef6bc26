// The geometry operations on Qimg records, each inside the image operation frame.
#include "librok/imaging/geom_ops.h"

#include <algorithm>
#include <cstring>

#include "librok/frame/monitor.h"
#include "librok/imaging/geom_core.h"

namespace {

// Connects image records to the pixel loops, which know only planes of pixels, width, height and
// bytes per pixel. Each operation runs inside Monitored and checks its input first, so a refused
// call ends before any pixel is written. All but the blend then go through runOp, which prepares
// the working source and target, runs the loop on them and closes the operation. The loops must
// use the images in the ImgOpState, not the caller's pointers, since those are the ones prepared
// for the operation.
GeomPlane planeOf(const Qimg* img, int32_t width, int32_t height) {
    return GeomPlane{img->pixPtr, width, height, img->bytesPerPixel};
}
GeomPlane planeOf(const Qimg* img) {
    return planeOf(img, img->resX, img->resY);
}

// An image without pixels gives nothing to work on: the operation ends without an error.
void requirePixels(const Qimg* img) {
    if (!img || !ImgHasPixels(img) || img->resX <= 0 || img->resY <= 0) MonAbort();
}

// New sizes of 0 or less fail like an allocation of nothing.
void requireSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) MonSetError(MonClass::Memory, 5, __LINE__);
}

// Multiplies in 64 bits and narrows at the end: 640 x 480 at 3 bytes per pixel gives 921600.
void finishTotal(Qimg* img) {
    img->totalBytes = int32_t(int64_t(img->resX) * img->resY * img->bytesPerPixel);
}

// The frame around one operation: descriptor, ImgInitEx, the loop, ImgDone.
template <class F>
void runOp(int32_t op, Qimg* src, Qimg* dst, int32_t width, int32_t height, F&& loop,
           void (*adjust)(ImgOpInfo&) = nullptr) {
    ImgOpInfo info;
    ImgInfo(info, op);
    // The adjustment has to come after ImgInfo has filled the descriptor and before ImgInitEx
    // reads it.
    if (adjust) adjust(info);
    ImgOpState st;
    ImgInitEx(info, st, src, dst, width, height);
    loop(st);
    ImgDone(st);
    // Comes last because it reads the size and pixel width that the finished record holds. Without
    // a dst the count goes to src.
    finishTotal(dst ? dst : src);
}

// For loops that only copy whole rows and so work the same at any pixel size.
void keepEveryDepth(ImgOpInfo& info) {
    const int32_t depths[5] = {8, 15, 16, 24, 32};
    for (int i = 0; i < 5; ++i) info.depth[i] = depths[i];
    info.depth[5] = 24;
}

}  // namespace

void ImgCrop(Qimg* src, Qimg* dst, int32_t x, int32_t y, int32_t width, int32_t height) {
    Monitored([&] {
        requirePixels(src);
        // Positions outside the picture, below 0 included, leave it as it is.
        if (x < 0 || y < 0 || x >= src->resX || y >= src->resY) MonAbort();
        requireSize(width, height);
        // The start is known to lie inside the picture, so at least one column and one row remain.
        // At x = 80 in a picture 100 wide, a width of 50 becomes 20.
        width = std::min(width, src->resX - x);
        height = std::min(height, src->resY - y);
        // Taken before runOp so that the old width stays the source row step even if src is also
        // the target. Cropping 100 columns to 40 reads rows 100 pixels apart and writes them 40
        // apart.
        const GeomPlane from = planeOf(src);
        runOp(ImgOp::Crop, src, dst, width, height, [&](ImgOpState& st) {
            GeomPlane in = (st.src == src) ? from : planeOf(st.src);
            GeomCrop(in, planeOf(st.dst, width, height), x, y);
        });
    });
}

void ImgFlipV(Qimg* src, Qimg* dst) {
    Monitored([&] {
        requirePixels(src);
        runOp(ImgOp::FlipV, src, dst, src->resX, src->resY, [&](ImgOpState& st) {
            // When both planes share their pixels, GeomFlipV swaps rows through a temporary row;
            // otherwise it copies them in reverse order.
            GeomFlipV(planeOf(st.src), planeOf(st.dst, st.src->resX, st.src->resY));
        });
    });
}

void ImgFlipH(Qimg* src, Qimg* dst) {
    Monitored([&] {
        requirePixels(src);
        runOp(ImgOp::FlipH, src, dst, src->resX, src->resY, [&](ImgOpState& st) {
            GeomFlipH(planeOf(st.src), planeOf(st.dst, st.src->resX, st.src->resY));
        });
    });
}

void ImgRotate(Qimg* src, Qimg* dst, int32_t direction) {
    Monitored([&] {
        requirePixels(src);
        // A quarter turn swaps the sides, so 640 x 480 becomes 480 x 640. GeomRotate writes one
        // target row per source column and relies on this size. Direction 2 and all other values
        // keep the sides.
        const bool quarter = direction == 1 || direction == 3;
        const int32_t w = quarter ? src->resY : src->resX;
        const int32_t h = quarter ? src->resX : src->resY;
        runOp(ImgOp::Rotate, src, dst, w, h,
              [&](ImgOpState& st) { GeomRotate(planeOf(st.src), planeOf(st.dst, w, h), direction); });
    });
}

void ImgResize(Qimg* src, Qimg* dst, int32_t width, int32_t height) {
    Monitored([&] {
        requirePixels(src);
        requireSize(width, height);
        runOp(ImgOp::Resize, src, dst, width, height,
              [&](ImgOpState& st) { GeomResize(planeOf(st.src), planeOf(st.dst, width, height)); });
    });
}

void ImgResample(Qimg* src, Qimg* dst, int32_t width, int32_t height) {
    Monitored([&] {
        requirePixels(src);
        requireSize(width, height);
        runOp(ImgOp::Resample, src, dst, width, height, [&](ImgOpState& st) {
            const int32_t bpp = st.src->bytesPerPixel;
            // Sizes come from the working source, whose bytes per pixel the loop will use. Two row
            // buffers are needed because repeated doubling reads one while writing the other.
            const int64_t rowBytes = GeomResampleRowScratch(st.src->resX, width, bpp);
            const int64_t midBytes = GeomResampleMidScratch(st.src->resX, st.src->resY, height, bpp);
            uint8_t* rows = nullptr;
            uint8_t* mid = nullptr;
            MemAlloc(rows, 2 * rowBytes, "ImgBasic.ImgResample.tmpbuf1");
            // The intermediate is needed only when the height shrinks. Going from 720 x 576 to 720
            // x 480 at 3 bytes takes 2160 x 480 bytes for the rows and 2160 x 4 for the sums,
            // 1045440 in all; otherwise mid stays null.
            if (midBytes > 0) MemAlloc(mid, midBytes, "ImgBasic.ImgResample.ih3");
            GeomResample(planeOf(st.src), planeOf(st.dst, width, height), rows, mid);
            if (mid) MemRelease(mid);
            MemRelease(rows);
        });
    });
}

void ImgDeinterlace(Qimg* src, Qimg* dst, bool keepEven, bool interpolate) {
    Monitored([&] {
        requirePixels(src);
        runOp(
            ImgOp::Deinterlace, src, dst, src->resX, src->resY,
            [&](ImgOpState& st) {
                // GeomDeinterlace rebuilds rows within a single image, so a separate target must
                // first receive all the source rows.
                if (st.src != st.dst)
                    std::memcpy(st.dst->pixPtr, st.src->pixPtr,
                                size_t(planeOf(st.src).rowBytes() * st.src->resY));
                GeomDeinterlace(planeOf(st.dst, st.src->resX, st.src->resY), keepEven, interpolate);
            },
            interpolate ? nullptr : keepEveryDepth);
    });
}

void ImgBlend(Qimg* src, Qimg* alpha, Qimg* base, Qimg* dst, int32_t x, int32_t y) {
    Monitored([&] {
        requirePixels(src);
        requirePixels(alpha);
        requirePixels(base);
        auto colour = [](const Qimg* i) { return i->bpp == 24 || i->bpp == 32; };
        const bool alphaOk = alpha->bpp == 8 || colour(alpha);
        if (!colour(base) || !colour(src) || !alphaOk) MonAbort();
        // Source and alpha are read at the same row and column, so their sizes must match. The
        // base may be smaller than the source: GeomBlend cuts off what passes its right and bottom
        // edges.
        if (src->resX != alpha->resX || src->resY != alpha->resY) MonAbort();
        // Laid over itself it would read pixels it has already written, as pasting refuses too.
        if (src == base || src == dst) MonAbort();
        // Positions below 0 are refused like the other positions outside the base.
        if (x < 0 || y < 0 || x >= base->resX || y >= base->resY) MonAbort();
        // The blend mixes the source into what dst already holds, so the background has to be
        // there first.
        if (dst != base) ImgCopy(base, dst);
        GeomBlend(planeOf(src), planeOf(alpha), planeOf(dst), x, y);
    });
}
