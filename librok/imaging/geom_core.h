// Pixel loops of the geometry operations on packed top-down rows, free of the image record.
#pragma once

#include <cstdint>

// Positions and scale factors count 1/70000 of a pixel.
constexpr int64_t kGeomUnit = 70000;

// A packed top-down pixel block.
struct GeomPlane {
    uint8_t* pix;
    int32_t width;
    int32_t height;
    int32_t bpp;  // bytes per pixel, 1 to 4

    uint8_t* row(int32_t y) const { return pix + int64_t(y) * width * bpp; }
    int64_t rowBytes() const { return int64_t(width) * bpp; }
};

// Nearest-neighbour source column of every destination column (dst.width entries).
void GeomResizeColumns(int32_t srcWidth, int32_t dstWidth, int32_t* columns);
// Nearest-neighbour resize; src and dst must not overlap.
void GeomResize(const GeomPlane& src, const GeomPlane& dst);

// Scratch needed by GeomResample: bytes of the row buffers and of the vertical intermediate.
int64_t GeomResampleRowScratch(int32_t srcWidth, int32_t dstWidth, int32_t bpp);
int64_t GeomResampleMidScratch(int32_t srcWidth, int32_t srcHeight, int32_t dstHeight, int32_t bpp);
// Averaging resize; `rows` holds 2 × GeomResampleRowScratch bytes, `mid` GeomResampleMidScratch bytes.
void GeomResample(const GeomPlane& src, const GeomPlane& dst, uint8_t* rows, uint8_t* mid);

// Turns by 90 (1), 180 (2) or 270 (3) degrees clockwise; other directions copy. dst is sized by the caller.
void GeomRotate(const GeomPlane& src, const GeomPlane& dst, int32_t direction);
void GeomFlipH(const GeomPlane& src, const GeomPlane& dst);  // may be in place
void GeomFlipV(const GeomPlane& src, const GeomPlane& dst);  // may be in place
// Copies the width × height block at (x, y); in place the rows move down.
void GeomCrop(const GeomPlane& src, const GeomPlane& dst, int32_t x, int32_t y);
// dst already holds the source rows; rebuilds the dropped field.
void GeomDeinterlace(const GeomPlane& img, bool keepEven, bool interpolate);
// D = ((255 - a) × B + S × a) div 255 over the first three bytes; dst already holds a copy of base.
void GeomBlend(const GeomPlane& src, const GeomPlane& alpha, const GeomPlane& dst, int32_t x, int32_t y);
