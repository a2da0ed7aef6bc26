// The exports of the image record: creation, pixels, DIB bridges, drawing and colour helpers.
#include <algorithm>
#include <cstring>

#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/imaging/geom_ops.h"
#include "librok/imaging/qimg.h"
#include "platform/canvas.h"
#include "platform/dib.h"

// Wraps the image routines as C entry points. Most exports hand their name, a result for failure
// and their arguments to RokExport or RokExportVoid and do the work in a lambda, while the plain
// colour and size arithmetic uses RokLocked alone. Image handles are checked at the start of the
// lambda, before a field is read. A record made by RokImgCreate stays registered until RokImgFree,
// and a DIB handle goes back to the release function of its own kind. CanvasOf casts RokCanvas to
// Canvas, which is why their size and the place of pixels are compared here.
static_assert(sizeof(RokCanvas) == sizeof(Canvas) && offsetof(RokCanvas, pixels) == offsetof(Canvas, pixels));

namespace {

constexpr int32_t kNoImage =
    RokCode::Internal;  // image exports of this family treat null like a stale pointer
constexpr const char* kInvalidPointer = "invalid pointer";

// The cast copies nothing, so both structs must describe the same memory. The assertion above
// compares only the size and the place of pixels; a change to other fields has to be made in both
// by hand.
Canvas* CanvasOf(RokCanvas* dc) {
    if (!dc) FailWithCode(RokCode::Internal, kInvalidHandleText);
    return reinterpret_cast<Canvas*>(dc);
}

// Lets a caller pass null for each result it does not want.
void Put(int32_t* out, int32_t value) {
    if (out) *out = value;
}

// The empty source rectangle is widened to the whole image by ImgPutEx, and the destination
// without a size is passed on as 0 by 0.
void Show(Qimg* img, Canvas* canvas, int32_t x, int32_t y) {
    PalPut(img->palette, canvas);
    ImgPutEx(img, {0, 0, 0, 0}, canvas, kConvPalette, {x, y, 0, 0});
}

}  // namespace

extern "C" {

ROK_API Qimg* RokImgCreate(void) {
    return RokExport("RokImgCreate", static_cast<Qimg*>(nullptr), {}, [] {
        Qimg* img = nullptr;
        MemNew(img, sizeof(Qimg), "RokMain.RokImgCreate.imgP");
        // Zeroed before ImgRegister, so no registered handle leads to stray pixel pointers or
        // sizes.
        std::memset(img, 0, sizeof(Qimg));
        MemRebind(img, nullptr);
        ImgRegister(img);
        return img;
    });
}

ROK_API void RokImgFree(Qimg* mImg) {
    RokExportVoid("RokImgFree", {Arg("mImg", mImg)}, [&] {
        if (!LiveHandles<Qimg>().checkOrNull(mImg)) return;
        // The pixels go first, while the record still holds their pointer. The handle is then
        // unregistered before its memory is released, so the registry holds no address that is
        // already free.
        ImgFree(mImg);
        ImgUnregister(mImg);
        // MemFree takes the address of a void pointer, hence this copy. The caller's own variable
        // keeps the old address and must not be used again.
        void* record = mImg;
        MemFree(&record);
    });
}

ROK_API void RokImgCopy(Qimg* mImgDest, Qimg* mImgSrc) {
    RokExportVoid("RokImgCopy", {Arg("mImgDest", mImgDest), Arg("mImgSrc", mImgSrc)}, [&] {
        ImgCheckHandle(mImgDest, kNoImage);
        ImgCheckHandle(mImgSrc, kNoImage);
        // A source without pixels leaves the destination as it was.
        if (ImgHasPixels(mImgSrc)) ImgCopy(mImgSrc, mImgDest);
    });
}

ROK_API void RokImgRedim(Qimg* mImg, int32_t resX, int32_t resY, int32_t bpp) {
    RokExportVoid("RokImgRedim", {Arg("mImg", mImg), Arg("resX", resX), Arg("resY", resY), Arg("bpp", bpp)},
                  [&] {
                      if (!LiveHandles<Qimg>().checkOrNull(mImg)) return;
                      // K_AUTO keeps the current value of that one property: on a 320 x 200 image
                      // of 24 bits, resX = 640 with the rest K_AUTO asks for 640 x 200 at 24 bits.
                      ImgAlloc(mImg, resX == K_AUTO ? mImg->resX : resX, resY == K_AUTO ? mImg->resY : resY,
                               bpp == K_AUTO ? mImg->bpp : bpp, __LINE__, "RokMain.RokImgRedim.mImg");
                  });
}

ROK_API void RokImgClear(Qimg* mImg, int32_t color) {
    RokExportVoid("RokImgClear", {Arg("mImg", mImg), ArgColor("color", color)}, [&] {
        if (!LiveHandles<Qimg>().checkOrNull(mImg)) return;
        // The pixel count is multiplied in 64 bits because the product of two int32 sizes may not
        // fit in 32.
        PicFillColor(mImg, 0, int64_t(mImg->resX) * mImg->resY, static_cast<uint32_t>(color));
    });
}

ROK_API void RokImgGetInfo(Qimg* mImg, int32_t* resX, int32_t* resY, int32_t* bpp, int32_t* totalBytes,
                           void** pixPtr, void** palPtr) {
    RokExportVoid("RokImgGetInfo", {Arg("mImg", mImg)}, [&] {
        ImgCheckHandle(mImg, kNoImage);
        Put(resX, mImg->resX);
        Put(resY, mImg->resY);
        Put(bpp, mImg->bpp);
        Put(totalBytes, mImg->resX * mImg->resY * ImgBytesPerPixel(mImg->bpp));
        // Both pointers lead into the image itself, not to copies: the pixels are stale once the
        // image is reallocated or freed, the palette once the record is gone.
        if (pixPtr) *pixPtr = ImgHasPixels(mImg) ? mImg->pixPtr : nullptr;
        if (palPtr) *palPtr = mImg->palette;
    });
}

ROK_API void RokImgSetPixels(Qimg* mImg, int32_t resX, int32_t resY, int32_t bpp, const void* pixPtr,
                             const void* palPtr) {
    RokExportVoid("RokImgSetPixels",
                  {Arg("mImg", mImg), Arg("resX", resX), Arg("resY", resY), Arg("bpp", bpp),
                   Arg("pixPtr", pixPtr), Arg("palPtr", palPtr)},
                  [&] {
                      ImgCheckHandle(mImg, kNoImage);
                      ImgAlloc(mImg, resX, resY, bpp, __LINE__, "RokMain.RokImgSetPixels.mImg");
                      // The byte count is the one valid after ImgAlloc, so pixPtr must hold a full
                      // image of the new size. With null the image is allocated but no pixels are
                      // copied in.
                      if (pixPtr) std::memcpy(mImg->pixPtr, pixPtr, static_cast<size_t>(mImg->totalBytes));
                      // Without a palette from the caller, an 8-bit image gets a grey one, so that
                      // its indices have colours. Other depths get no palette here.
                      if (palPtr)
                          std::memcpy(mImg->palette, palPtr, sizeof mImg->palette);
                      else if (bpp == 8)
                          ImgGreyPalette(mImg);
                  });
}

ROK_API void RokImgGetPixels(Qimg* mImg, void* pixPtr, void* palPtr) {
    RokExportVoid("RokImgGetPixels", {Arg("mImg", mImg), Arg("pixPtr", pixPtr), Arg("palPtr", palPtr)}, [&] {
        ImgCheckHandle(mImg, kNoImage);
        // No buffer size is passed in: pixPtr needs room for totalBytes bytes, and palPtr for the
        // whole palette array.
        if (pixPtr && ImgHasPixels(mImg))
            std::memcpy(pixPtr, mImg->pixPtr, static_cast<size_t>(mImg->totalBytes));
        if (palPtr) std::memcpy(palPtr, mImg->palette, sizeof mImg->palette);
    });
}

ROK_API void RokImgGetPixelRGB(Qimg* mImg, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
    RokExportVoid("RokImgGetPixelRGB", {Arg("mImg", mImg), Arg("x", x), Arg("y", y)}, [&] {
        ImgCheckHandle(mImg, kNoImage);
        // The lookup writes to locals by reference, so it needs no null tests; Put then skips the
        // channels the caller left out.
        int32_t red, green, blue;
        PicGetPixelRGB(mImg, x, y, red, green, blue);
        Put(r, red);
        Put(g, green);
        Put(b, blue);
    });
}

ROK_API RokDIB RokImgToDIB(Qimg* mImg) {
    return RokExport("RokImgToDIB", static_cast<RokDIB>(nullptr), {Arg("mImg", mImg)}, [&]() -> RokDIB {
        ImgCheckHandle(mImg, kNoImage);
        // Stays null unless QimgToHBitmap stores a section. The caller owns the result and gives
        // it back through RokReleaseDIB.
        DibSection* dib = nullptr;
        QimgToHBitmap(mImg, &dib);
        return dib;
    });
}

// Success is -1, all bits set, as in the other RokBool results here. The handle is taken as a
// DibSection, so a block from RokImgToDIBWin3 does not belong here.
ROK_API RokBool RokReleaseDIB(RokDIB DIBhandle) {
    return RokExport(
        "RokReleaseDIB", RokBool(0), {Arg("DIBhandle", static_cast<const void*>(DIBhandle))},
        [&] { return DibDelete(static_cast<DibSection*>(DIBhandle)) ? RokBool(-1) : RokBool(0); },
        kResultBool);
}

// The result is a packed block and not a DibSection; RokReleaseDIBWin3 is its counterpart.
ROK_API RokDIB RokImgToDIBWin3(Qimg* mImg) {
    return RokExport("RokImgToDIBWin3", static_cast<RokDIB>(nullptr), {Arg("mImg", mImg)}, [&] {
        ImgCheckHandle(mImg, kNoImage);
        return QimgToPackedDib(mImg);
    });
}

ROK_API RokBool RokReleaseDIBWin3(RokDIB DIBhandle) {
    return RokExport(
        "RokReleaseDIBWin3", RokBool(0), {Arg("DIBhandle", static_cast<const void*>(DIBhandle))},
        [&] { return PackedDibFree(DIBhandle) ? RokBool(-1) : RokBool(0); }, kResultBool);
}

ROK_API RokBool RokDIBToImg(Qimg* mImg, RokDIB DIBhandle) {
    return RokExport(
        "RokDIBToImg", RokBool(0), {Arg("mImg", mImg), Arg("DIBhandle", static_cast<const void*>(DIBhandle))},
        [&] {
            ImgCheckHandle(mImg, kNoImage);
            auto* dib = static_cast<const DibSection*>(DIBhandle);
            // Tested before the section is read. A dead handle is reported as a failure with a
            // code, while a conversion that merely returns false gives 0.
            if (!DibIsLive(dib)) FailWithCode(RokCode::Internal, kInvalidHandleText);
            return HBitmapToQimg(dib, mImg) ? RokBool(-1) : RokBool(0);
        },
        kResultBool);
}

ROK_API void RokPixelReorder(const void* inData, int32_t inBpp, int32_t inOrg, void* outData,
                             int32_t numPixels) {
    RokExportVoid("RokPixelReorder",
                  {Arg("inData", inData), Arg("inBpp", inBpp), Arg("inOrg", inOrg), Arg("outData", outData),
                   Arg("numPixels", numPixels)},
                  [&] {
                      // Other depths, a nonzero inOrg or no pixels end the call with outData
                      // untouched. This comes before the pointer test, so null pointers with a
                      // count of 0 are no error.
                      if ((inBpp != 24 && inBpp != 32) || inOrg != 0 || numPixels <= 0) return;
                      if (!inData || !outData) FailWithCode(RokCode::Internal, kInvalidPointer);
                      int32_t step = inBpp / 8;
                      const auto* s = static_cast<const uint8_t*>(inData);
                      auto* d = static_cast<uint8_t*>(outData);
                      for (int32_t i = 0; i < numPixels; ++i, s += step, d += step) {
                          // All three bytes are read before one is written, so inData and outData
                          // may be the same buffer. Bytes 10, 20, 30 become 30, 20, 10, and a
                          // second pass restores them.
                          uint8_t b = s[0], g = s[1], r = s[2];
                          d[0] = r;
                          d[1] = g;
                          d[2] = b;
                          if (step == 4) d[3] = s[3];
                      }
                  });
}

ROK_API void RokClearCanvas(RokCanvas* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t color) {
    RokExportVoid("RokClearCanvas",
                  {Arg("dc", static_cast<const void*>(dc)), Arg("x", x), Arg("y", y), Arg("w", w),
                   Arg("h", h), ArgColor("color", color)},
                  [&] { ClearDC(CanvasOf(dc), x, y, w, h, static_cast<uint32_t>(color)); });
}

// Both checks finish before Show starts, but C++ does not fix which of the two runs first when
// both arguments are bad.
ROK_API void RokImgShow(Qimg* mImg, RokCanvas* dc, int32_t x, int32_t y) {
    RokExportVoid("RokImgShow",
                  {Arg("mImg", mImg), Arg("dc", static_cast<const void*>(dc)), Arg("x", x), Arg("y", y)},
                  [&] { Show(ImgCheckHandle(mImg, kNoImage), CanvasOf(dc), x, y); });
}

ROK_API void RokImgShowInRect(Qimg* mImg, RokCanvas* dc, int32_t x, int32_t y, int32_t w, int32_t h,
                              RokBool enlarge) {
    RokExportVoid("RokImgShowInRect",
                  {Arg("mImg", mImg), Arg("dc", static_cast<const void*>(dc)), Arg("x", x), Arg("y", y),
                   Arg("w", w), Arg("h", h), ArgBool("enlarge", enlarge)},
                  [&] {
                      ImgCheckHandle(mImg, kNoImage);
                      Canvas* canvas = CanvasOf(dc);
                      if (!ImgHasPixels(mImg)) return;
                      BoxFit fit = CalcBoxResize(mImg->resX, mImg->resY, w, h, enlarge != 0);
                      // A fit at the image's own size is drawn directly and needs no resampled
                      // copy.
                      if (fit.width == mImg->resX && fit.height == mImg->resY) {
                          Show(mImg, canvas, x + fit.offsetX, y + fit.offsetY);
                          return;
                      }
                      // Starts zeroed, as an empty image, and is never registered as a handle. Its
                      // pixels belong to this call and are released by ImgFree after drawing.
                      Qimg temp{};
                      ImgResample(mImg, &temp, fit.width, fit.height);
                      Show(&temp, canvas, x + fit.offsetX, y + fit.offsetY);
                      ImgFree(&temp);
                  });
}

// The colour and size arithmetic keeps no state, but takes the lock like every export so that the
// rule has no exceptions to remember.
ROK_API int32_t RokRGB(int32_t r, int32_t g, int32_t b) {
    return RokLocked([&] {
        // Red sits in the lowest byte. Each channel keeps only its low 8 bits, so 256 becomes 0
        // and -1 becomes 255; 255, 128, 0 gives 0x0080FF.
        return static_cast<int32_t>(((uint32_t(b) & 255) << 16) | ((uint32_t(g) & 255) << 8) |
                                    (uint32_t(r) & 255));
    });
}

ROK_API void RokSplitColor(int32_t color, int32_t* r, int32_t* g, int32_t* b) {
    RokLocked([&] {
        // The top byte of the colour is ignored, so this undoes RokRGB exactly.
        auto c = static_cast<uint32_t>(color);
        Put(r, static_cast<int32_t>(c & 255));
        Put(g, static_cast<int32_t>((c >> 8) & 255));
        Put(b, static_cast<int32_t>((c >> 16) & 255));
    });
}

ROK_API int32_t RokFourCC(const char* text) {
    return RokExport(
        "RokFourCC", int32_t(0), {Arg("text", text)},
        [&] {
            uint32_t code = 0;
            size_t len = text ? std::strlen(text) : 0;
            for (size_t i = 0; i < 4; ++i) {
                // Short text is filled up with spaces and text past four characters is ignored:
                // "ab" gives 0x20206261, null gives 0x20202020. The cast to uint8_t keeps
                // characters above 127 from spreading their sign over the other bytes.
                uint32_t c = i < len ? static_cast<uint8_t>(text[i]) : 32u;
                code |= c << (8 * i);
            }
            return static_cast<int32_t>(code);
        },
        kKeepError);
}

ROK_API int32_t RokBytesToBits(int32_t n) {
    // Multiplied unsigned, so a large n wraps around instead of overflowing a signed value.
    return RokLocked([&] { return static_cast<int32_t>(static_cast<uint32_t>(n) * 8u); });
}

ROK_API int32_t RokBitsToBytes(int32_t n) {
    // Rounds up, so 9 bits need 2 bytes. The sum is taken in 64 bits because n + 7 could overflow
    // near the top of the range.
    return RokLocked([&] { return static_cast<int32_t>((int64_t(n) + 7) / 8); });
}

}  // extern "C"
