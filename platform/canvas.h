// The drawing canvas that stands in for a device context: caller-owned 24- or 32-bit BGR(A) top-down pixels.
#pragma once

#include <cstdint>

// Same layout as RokCanvas of the public header.
struct Canvas {
    int32_t width;
    int32_t height;
    int32_t stride;        // bytes per row
    int32_t bitsPerPixel;  // 24 or 32
    uint8_t* pixels;
};

bool CanvasValid(const Canvas* canvas);
// Fills the rectangle, clipped to the canvas, with colour 0x00BBGGRR.
void CanvasFillRect(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);

// A source picture for CanvasDraw: top-down rows of 8 (with BGR palette), 15, 16 (5-6-5), 24 or 32 bits.
struct CanvasSource {
    const uint8_t* pixels;
    int32_t width, height;
    int64_t rowBytes;
    int32_t bits;
    const uint8_t* palette;  // 768 bytes blue, green, red; only for 8 bits
};

// Draws the part (sx, sy, sw, sh) of the source at (dx, dy) one to one, or stretched (nearest
// neighbour) to dw × dh when both are non-zero; everything is clipped to the canvas.
void CanvasDraw(Canvas* canvas, const CanvasSource& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                int32_t dx, int32_t dy, int32_t dw, int32_t dh);
