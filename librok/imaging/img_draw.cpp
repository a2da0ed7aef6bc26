// Drawing images and solid rectangles on a canvas.
#include <algorithm>

#include "librok/imaging/qimg.h"
#include "platform/canvas.h"

// Canvases have no palette hardware; palettes travel with the pixels instead.
void PalPut(const uint8_t*, Canvas*) {}

void ClearDC(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    CanvasFillRect(canvas, x, y, width, height, colour);
}

// An image without pixels or an invalid canvas draws nothing. A source size of zero or less
// selects the whole image, so {0, 0, 0, 0} means all of it.
void ImgPutEx(Qimg* img, ImgRect src, Canvas* canvas, int32_t method, ImgRect dst) {
    if (!ImgHasPixels(img) || !CanvasValid(canvas)) return;
    if (src.x >= img->resX || src.x < 0) src.x = 0;
    if (src.y >= img->resY || src.y < 0) src.y = 0;
    if (src.w <= 0) src.w = img->resX;
    if (src.h <= 0) src.h = img->resY;
    // Cut after the start is corrected: x = 30 and w = 0 on a 100 wide image give 100, then 70.
    src.w = std::min(src.w, img->resX - src.x);
    src.h = std::min(src.h, img->resY - src.y);
    CanvasSource source{img->pixPtr, img->resX,   img->resY, int64_t(img->resX) * img->bytesPerPixel,
                        img->bpp,    img->palette};
    // With either dimension 0, both go on as 0.
    bool stretch = dst.w != 0 && dst.h != 0;
    CanvasDraw(canvas, source, src.x, src.y, src.w, src.h, dst.x, dst.y, stretch ? dst.w : 0,
               stretch ? dst.h : 0);
}
