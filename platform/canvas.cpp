// Clipped filling and drawing on a caller-owned canvas.
#include "platform/canvas.h"

#include <algorithm>
#include <cstring>

namespace {

// Fills rectangles and copies or scales pictures into a pixel buffer the caller owns.
// CanvasFillRect and CanvasDraw first check the canvas, then clip in 64-bit arithmetic so that
// coordinates near the int32 limits cannot wrap, and last write pixel by pixel. In a draw,
// ReadPixel turns the source depth into a blue, green, red triple and WritePixel stores it in 3 or
// 4 bytes. Nothing is kept between calls.
struct Bgr {
    uint8_t b, g, r;
};

Bgr ReadPixel(const CanvasSource& s, const uint8_t* row, int32_t x) {
    switch (s.bits) {
        case 8: {
            const uint8_t* e = s.palette ? s.palette + 3 * row[x] : nullptr;
            return e ? Bgr{e[0], e[1], e[2]} : Bgr{row[x], row[x], row[x]};
        }
        case 15: {
            uint16_t w = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
            return {uint8_t((w & 31) << 3), uint8_t(((w >> 5) & 31) << 3), uint8_t(((w >> 10) & 31) << 3)};
        }
        case 16: {
            uint16_t w = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
            // Green has six bits here, so it shifts by 2 where the others shift by 3: full green
            // 63 becomes 252, full blue 31 becomes 248.
            return {uint8_t((w & 31) << 3), uint8_t(((w >> 5) & 63) << 2), uint8_t(((w >> 11) & 31) << 3)};
        }
        case 24:
            return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        default:
            return {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    }
}

void WritePixel(uint8_t* p, int32_t bytes, Bgr c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    if (bytes == 4) p[3] = 255;
}

}  // namespace

bool CanvasValid(const Canvas* c) {
    if (!c || !c->pixels || c->width <= 0 || c->height <= 0) return false;
    if (c->bitsPerPixel != 24 && c->bitsPerPixel != 32) return false;
    // Padding after a row is allowed; a negative stride fails this test.
    return c->stride >= static_cast<int64_t>(c->width) * (c->bitsPerPixel / 8);
}

void CanvasFillRect(Canvas* c, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    if (!CanvasValid(c)) return;
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + width, c->width);
    int64_t y1 = std::min<int64_t>(int64_t(y) + height, c->height);
    if (x0 >= x1 || y0 >= y1) return;
    int32_t bytes = c->bitsPerPixel / 8;
    // Blue sits in the high byte: 0x00FF8000 gives blue 255, green 128, red 0.
    Bgr px{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (int64_t yy = y0; yy < y1; ++yy) {
        uint8_t* row = c->pixels + yy * c->stride;
        for (int64_t xx = x0; xx < x1; ++xx) WritePixel(row + xx * bytes, bytes, px);
    }
}

void CanvasDraw(Canvas* c, const CanvasSource& s, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx,
                int32_t dy, int32_t dw, int32_t dh) {
    if (!CanvasValid(c) || !s.pixels || sw <= 0 || sh <= 0) return;
    // The source part is not clipped: if it leaves the picture anywhere, nothing is drawn.
    if (sx < 0 || sy < 0 || int64_t(sx) + sw > s.width || int64_t(sy) + sh > s.height) return;
    bool stretch = dw != 0 && dh != 0;
    int64_t outW = stretch ? dw : sw, outH = stretch ? dh : sh;
    if (outW <= 0 || outH <= 0) return;
    int32_t bytes = c->bitsPerPixel / 8;
    int64_t x0 = std::max<int64_t>(dx, 0), y0 = std::max<int64_t>(dy, 0);
    int64_t x1 = std::min<int64_t>(dx + outW, c->width), y1 = std::min<int64_t>(dy + outH, c->height);
    for (int64_t yy = y0; yy < y1; ++yy) {
        // Counting from the unclipped dy keeps the picture in place when its top is cut off. With
        // sh 2 and outH 4, output rows 0 to 3 read source rows 0, 0, 1, 1.
        int64_t srcY = sy + (yy - dy) * sh / outH;
        const uint8_t* srow = s.pixels + srcY * s.rowBytes;
        uint8_t* drow = c->pixels + yy * c->stride;
        for (int64_t xx = x0; xx < x1; ++xx) {
            int64_t srcX = sx + (xx - dx) * sw / outW;
            WritePixel(drow + xx * bytes, bytes, ReadPixel(s, srow, static_cast<int32_t>(srcX)));
        }
    }
}
