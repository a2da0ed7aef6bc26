// The exported geometry functions: resize, resample, fit, turn, crop, border, insert, flips, deinterlace.
#include <algorithm>

#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/geom_ops.h"
#include "librok/imaging/qimg.h"

namespace {

// Carries out the exported calls that change an image in place. Each one hands its named arguments
// and a body to RokExportVoid, and the body passes the image through liveImage before using it.
// Simple operations go straight to the Img functions with the same record as source and target.
// Fitting into a box with a border and framing with margins are put together here from resampling,
// colour fills and pasting, with a temporary record that is freed at the end.
constexpr int32_t kMaxMargin = 30000;

// A null image is followed like a stale pointer: error 100, as in the other image exports.
Qimg* liveImage(Qimg* img) {
    return ImgCheckHandle(img, RokCode::Internal);
}

// Both callers test this first inside their Monitored body, so an image without pixels or with a
// side of 0 ends the operation before anything is changed.
void abortWithoutPixels(const Qimg* img) {
    if (!ImgHasPixels(img) || img->resX <= 0 || img->resY <= 0) MonAbort();
}

// The image itself becomes a blank picture of the given size and depth, filled with colour.
void makeBlankImage(Qimg* img, int32_t width, int32_t height, int32_t bits, int32_t color) {
    ImgAlloc(img, width, height, bits, __LINE__, "RokMain.CreateBlankImage.img");
    // An 8-bit pixel is a palette index, so the colour goes into entry 1 (palette bytes 3 to 5)
    // and every pixel is set to 1. The other entries are zeroed. At other depths the colour itself
    // is the fill value.
    if (bits == 8) {
        std::fill(img->palette, img->palette + 768, uint8_t(0));
        const uint32_t mem = ColorToMem(uint32_t(color));
        // The lowest byte of mem comes first: 0x00332211 gives the palette bytes 0x11, 0x22, 0x33.
        img->palette[3] = uint8_t(mem);
        img->palette[4] = uint8_t(mem >> 8);
        img->palette[5] = uint8_t(mem >> 16);
        PicFillColor(img, 0, int64_t(width) * height, 1);
    } else {
        PicFillColor(img, 0, int64_t(width) * height, uint32_t(color));
    }
}

void resampleToFit(Qimg* img, int32_t rectX, int32_t rectY, bool addBorder, int32_t color) {
    Monitored([&] {
        abortWithoutPixels(img);
        const BoxFit fit = CalcBoxResize(img->resX, img->resY, rectX, rectY, true);
        // Without a border the image simply takes the fitted size, which may be smaller than the
        // rectangle. A fit that fills the rectangle leaves no border to paint, so it takes the
        // same short way.
        if (!addBorder || (fit.width == rectX && fit.height == rectY)) {
            ImgResample(img, img, fit.width, fit.height);
            return;
        }
        // The scaled picture needs a record of its own, because img is turned into the blank
        // canvas before the picture is pasted back. The canvas takes its depth from tmp, so it can
        // only be made after the resampling.
        Qimg tmp{};
        ImgResample(img, &tmp, fit.width, fit.height);
        makeBlankImage(img, rectX, rectY, tmp.bpp, color);
        ImgInsert(&tmp, img, fit.offsetX, fit.offsetY);
        ImgFree(&tmp);
    });
}

void addBorder(Qimg* img, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t color) {
    // Negative margins become 0, so this call never cuts into the picture. The sums below are
    // 64-bit and are checked before they are narrowed.
    auto clampMargin = [](int32_t v) { return std::clamp(v, 0, kMaxMargin); };
    left = clampMargin(left);
    top = clampMargin(top);
    right = clampMargin(right);
    bottom = clampMargin(bottom);
    const int64_t w = int64_t(left) + img->resX + right;
    const int64_t h = int64_t(top) + img->resY + bottom;
    Monitored([&] {
        abortWithoutPixels(img);
        // True only when all four clamped margins are 0. Returning here also spares the image the
        // change to 24 bits.
        if (w <= img->resX && h <= img->resY) return;
        if (w > kImgMaxSide || h > kImgMaxSide) MonSetError(MonClass::Memory, 5, __LINE__);
        // The new canvas is 24-bit, so the picture is brought to that depth before it is pasted.
        if (img->bpp != 24) ImgConvBpp(img, img, 24);
        Qimg framed{};
        ImgAlloc(&framed, int32_t(w), int32_t(h), 24, __LINE__, "RokMain.RokImgBorder.newImg");
        const uint32_t c = uint32_t(color);
        PicFillColor(&framed, 0, w * top, c);
        // Fills take a start and a count in pixels. A 640 x 480 picture with margins left 10, top
        // 20, right 30, bottom 40 gives 680 x 540: the top band is pixels 0 to 13599, and the
        // bottom band starts at (20 + 480) x 680 = 340000 and runs for 27200.
        PicFillColor(&framed, (top + int64_t(img->resY)) * w, w * bottom, c);
        for (int64_t y = top; y < top + int64_t(img->resY); ++y) {
            // Only the side strips of the picture's rows are painted, as the paste covers the
            // middle. In the example, row 20 starts at 13600, and its right strip starts at 13600
            // + 10 + 640 = 14250.
            PicFillColor(&framed, y * w, left, c);
            PicFillColor(&framed, y * w + left + img->resX, right, c);
        }
        ImgInsert(img, &framed, left, top);
        // The caller's record takes over the framed picture, and the record freed next is the one
        // holding the old picture.
        ImgXchg(img, &framed);
        ImgFree(&framed);
    });
}

}  // namespace

extern "C" {

ROK_API void RokImgResize(Qimg* mImg, int32_t resX, int32_t resY) {
    RokExportVoid("RokImgResize", {Arg("mImg", mImg), Arg("resX", resX), Arg("resY", resY)}, [&] {
        Qimg* img = liveImage(mImg);
        // An equal size skips the call altogether. A size of 0 or less differs from any usable
        // image and so reaches the size check in ImgResize.
        if (img->resX != resX || img->resY != resY) ImgResize(img, img, resX, resY);
    });
}

ROK_API void RokImgResample(Qimg* mImg, int32_t resX, int32_t resY) {
    RokExportVoid("RokImgResample", {Arg("mImg", mImg), Arg("resX", resX), Arg("resY", resY)}, [&] {
        Qimg* img = liveImage(mImg);
        if (img->resX != resX || img->resY != resY) ImgResample(img, img, resX, resY);
    });
}

ROK_API void RokImgResampleToFit(Qimg* mImg, int32_t rectResX, int32_t rectResY, RokBool addBorder,
                                 int32_t color) {
    RokExportVoid("RokImgResampleToFit",
                  {Arg("mImg", mImg), Arg("rectResX", rectResX), Arg("rectResY", rectResY),
                   ArgBool("addBorder", addBorder), ArgColor("color", color)},
                  [&] { resampleToFit(liveImage(mImg), rectResX, rectResY, addBorder != 0, color); });
}

ROK_API void RokImgRotate(Qimg* mImg, int32_t direction) {
    RokExportVoid("RokImgRotate", {Arg("mImg", mImg), Arg("direction", direction)},
                  [&] { ImgRotate(liveImage(mImg), mImg, direction); });
}

ROK_API void RokImgCrop(Qimg* mImg, int32_t newX, int32_t newY, int32_t resX, int32_t resY) {
    RokExportVoid(
        "RokImgCrop",
        {Arg("mImg", mImg), Arg("newX", newX), Arg("newY", newY), Arg("resX", resX), Arg("resY", resY)},
        [&] { ImgCrop(liveImage(mImg), mImg, newX, newY, resX, resY); });
}

ROK_API void RokImgBorder(Qimg* mImg, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          int32_t color) {
    RokExportVoid("RokImgBorder",
                  {Arg("mImg", mImg), Arg("left", left), Arg("top", top), Arg("right", right),
                   Arg("bottom", bottom), ArgColor("color", color)},
                  [&] { addBorder(liveImage(mImg), left, top, right, bottom, color); });
}

ROK_API void RokImgInsert(Qimg* mImgDest, Qimg* mImgSrc, int32_t destX, int32_t destY) {
    RokExportVoid(
        "RokImgInsert",
        {Arg("mImgDest", mImgDest), Arg("mImgSrc", mImgSrc), Arg("destX", destX), Arg("destY", destY)}, [&] {
            Qimg* dest = liveImage(mImgDest);
            Qimg* src = liveImage(mImgSrc);
            // A 32-bit source is its own mask: the blend reads the fourth byte of each pixel as
            // alpha, and dest is both background and result. With alpha 128, source 200 over 100
            // gives (127 x 100 + 200 x 128) / 255 = 150. Other depths are pasted as they are.
            if (src->bpp == 32)
                ImgBlend(src, src, dest, dest, destX, destY);
            else
                ImgInsert(src, dest, destX, destY);
        });
}

ROK_API void RokImgFlipVertical(Qimg* mImg) {
    RokExportVoid("RokImgFlipVertical", {Arg("mImg", mImg)}, [&] { ImgFlipV(liveImage(mImg), mImg); });
}

ROK_API void RokImgFlipHorizontal(Qimg* mImg) {
    RokExportVoid("RokImgFlipHorizontal", {Arg("mImg", mImg)}, [&] { ImgFlipH(liveImage(mImg), mImg); });
}

ROK_API void RokImgDeinterlace(Qimg* mImg, RokBool keepEven, RokBool interpolate) {
    // With keepEven set, the rows kept are 1, 3, 5 counted from 0, and row 0 becomes a copy of row
    // 1. Otherwise rows 0, 2, 4 are kept.
    RokExportVoid("RokImgDeinterlace",
                  {Arg("mImg", mImg), ArgBool("keepEven", keepEven), ArgBool("interpolate", interpolate)},
                  [&] { ImgDeinterlace(liveImage(mImg), mImg, keepEven != 0, interpolate != 0); });
}

}  // extern "C"
