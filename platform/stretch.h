// Nearest-neighbour stretch copy between pixel planes, the stand-in for StretchBlt with COLORONCOLOR.
#pragma once

#include <cstddef>
#include <cstdint>

// A view of caller-owned pixels. `bits` points at the top row; a negative stride walks a
// bottom-up bitmap. Both planes of one copy must share the same bytes per pixel.
struct PixelPlane {
    uint8_t* bits = nullptr;
    ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;

    uint8_t* row(int y) const { return bits + y * stride; }
    bool valid() const { return bits && width > 0 && height > 0 && bytesPerPixel > 0; }
};

// Copies the source rectangle (sx, sy, sw, sh) onto the destination rectangle (dx, dy, dw, dh),
// both given as origin and signed extent. A positive extent covers origin .. origin+extent-1, a
// negative one origin down to origin+extent+1, so opposite signs mirror the copy along that axis.
// Destination pixels outside `dst` are clipped and destination pixels whose source pixel lies
// outside `src` are left alone. A zero extent copies nothing. `src` may be `dst` itself: the
// source is read whole before anything is written.
void StretchCopy(const PixelPlane& dst, int dx, int dy, int dw, int dh, const PixelPlane& src, int sx, int sy,
                 int sw, int sh);
