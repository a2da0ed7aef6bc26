// The image record Qimg, its operation frame and the basic operations on it.
#pragma once

#include <cstdint>

#include "librok/frame/errors.h"
#include "librok/frame/rok.h"

struct DibSection;
struct Canvas;

// One image. Rows run from the top, packed with no padding; palette entries are blue, green, red.
struct Qimg {
    uint8_t* pixPtr;     // tracked block owned by the record
    int32_t totalBytes;  // resX × resY × bytesPerPixel
    int32_t resX;
    int32_t resY;
    int32_t bytesPerPixel;  // (bpp + 7) div 8
    int32_t bpp;            // 8, 15, 16, 24 or 32
    uint8_t palette[768];
    int32_t borrowed;
};

constexpr int32_t kImgMaxSide = 30000;
constexpr int64_t kImgMaxBytes = (int64_t(1) << 31) - 1;

// ---- operation frame ----
struct ImgParamRange {
    double min, max, def;
};

struct ImgOpInfo {
    int32_t op;
    int32_t sizeMin[4];
    int32_t sizeMax[4];
    int32_t depth[6];  // working depth for a source of 8, 15, 16, 24, 32 and any other bits
    bool inPlace;
    bool paletteMode;
    bool paramsDefined;
    bool convertDest;
    bool promoteDest;
    int32_t paramCount;
    ImgParamRange params[16];
};

// Operation numbers of the descriptor table.
namespace ImgOp {
constexpr int32_t Blur = 2, Brightness = 3, Chaos = 4, Contrast = 5, Deinterlace = 6, EdgeEnhance = 8,
                  FindEdges = 11, FlipH = 12, FlipV = 13, Gamma = 14, Pixelize = 24, Saturation = 26,
                  Sharpen = 27, Soften = 28, Solarize = 29, SwapRB = 30, TraceContour = 31, WhiteBalance = 32,
                  Sprite = 38, Resize = 39, Resample = 40, Crop = 41, Rotate = 42, Insert = 43, Remap = 44;
}  // namespace ImgOp

struct ImgOpState {
    Qimg* src;     // working source
    Qimg* dst;     // working destination
    Qimg* caller;  // the caller's record, exchanged with temp at the end when xchg is set
    Qimg temp;
    int32_t srcRowBytes, srcBytes, dstRowBytes, dstBytes;
    int32_t srcPixels, dstPixels;
    int32_t dstW, dstH;
    int32_t units, unitStep;  // pixels and bytes per pixel, or 256 and 3 in palette mode
    uint8_t* srcUnit;
    uint8_t* dstUnit;
    bool freeTemp, xchg, copyPixelsAtEnd, copyPaletteAtEnd;
};

void ImgInitInfo(ImgOpInfo& info);
void ImgInfo(ImgOpInfo& info, int32_t op);
void ImgInitEx(const ImgOpInfo& info, ImgOpState& state, Qimg* src, Qimg* dst, int32_t dstW, int32_t dstH);
void ImgInit(const ImgOpInfo& info, ImgOpState& state, Qimg* src, Qimg* dst);
void ImgDone(ImgOpState& state);

// ---- record ----
// Sizes are checked (1..30000 per side, below 2 GiB in all) before anything is allocated.
void ImgAlloc(Qimg* img, int32_t width, int32_t height, int32_t bits, int32_t number, const char* tag);
void ImgFree(Qimg* img);
void ImgCopy(const Qimg* src, Qimg* dst);
void ImgCopyData(const Qimg* src, Qimg* dst);
void ImgCopyPalette(const Qimg* src, Qimg* dst);
void ImgXchg(Qimg* a, Qimg* b);
bool ImgHasPixels(const Qimg* img);
void ImgGreyPalette(Qimg* img);
inline int32_t ImgBytesPerPixel(int32_t bits) {
    return (bits + 7) / 8;
}
inline bool ImgValidDepth(int32_t bits) {
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// ---- depth ----
// Method 3: grey with the grey ramp palette; method 0: palette reduction to 256 colours.
constexpr int32_t kConvPalette = 0, kConvGrey = 3;
void ImgConvBppEx(Qimg* src, Qimg* dst, int32_t target, int32_t method);
void ImgConvBpp(Qimg* src, Qimg* dst, int32_t target);
void ImgSwapRB(Qimg* src, Qimg* dst);

// ---- import ----
void RawToQimg(Qimg* img, const void* pixels, const uint8_t* palette, int32_t width, int32_t height,
               int32_t bits);
void MakeQimg(Qimg* img, const void* pixels, int32_t width, bool topDown, int64_t srcRowBytes, int32_t bits,
              int32_t height);
// size: bytes available at dib, or -1 when the caller cannot tell.
void DibToQimg(Qimg* img, const void* dib, int64_t size = -1);
bool HBitmapToQimg(const DibSection* bitmap, Qimg* img);
bool QimgToHBitmap(Qimg* img, DibSection** out);
// Packed DIB in one block (PackedDibFree releases it); null on a silent abort.
void* QimgToPackedDib(Qimg* img);

// ---- pasting ----
void AutoPut_(char mode, Qimg* src, Qimg* dst, int32_t x, int32_t y, uint32_t transparent);
void ImgInsert(Qimg* src, Qimg* dst, int32_t x, int32_t y);
void ImgSprite(Qimg* src, Qimg* dst, int32_t x, int32_t y, uint32_t transparent);

// ---- sizes, colours, pixels ----
struct BoxFit {
    int32_t width, height, offsetX, offsetY;
};
BoxFit CalcBoxResize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, bool enlarge);

// Interface colour 0x00BBGGRR (alpha in bits 24-31) to memory order and back: bytes 0 and 2 exchanged.
inline uint32_t ColorToMem(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
inline uint32_t MemToColor(uint32_t m) {
    return ColorToMem(m);
}

void PicFillColor(Qimg* img, int64_t first, int64_t count, uint32_t colour);
int32_t PicGetPixelColor(const Qimg* img, int32_t x, int32_t y);  // K_AUTO outside
void PicSetPixelColor(Qimg* img, int32_t x, int32_t y, uint32_t colour);
// Red, green, blue 0..255 of a pixel (15/16 bits expanded as the depth conversion does); false outside.
bool PicGetPixelRGB(const Qimg* img, int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b);

// ---- drawing ----
struct ImgRect {
    int32_t x, y, w, h;
};
void ImgPutEx(Qimg* img, ImgRect src, Canvas* canvas, int32_t method, ImgRect dst);
void ClearDC(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void PalPut(const uint8_t* palette, Canvas* canvas);

// ---- handles ----
// Records handed out by RokImgCreate (and any internal record an export hands out) are registered.
void ImgRegister(Qimg* img);
void ImgUnregister(Qimg* img);
bool ImgIsLive(const Qimg* img);
// Inside an export: a null image ends it with nullCode (21 by default), a foreign pointer with 100.
Qimg* ImgCheckHandle(Qimg* img, int32_t nullCode = RokCode::NoImage);
