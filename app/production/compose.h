// Composing a picture onto its background at the output frame size, and the running-frame blur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/picture/cover.h"
#include "app/transitions/effects.h"

namespace albrava {

using FrameView = Bitmap24;

inline uint8_t* Row(const Bitmap24& b, int y) {
    return b.bits + y * b.stride;
}

// An owned top-down 24-bit picture; a picture with transparent parts holds its colours over black and its
// alpha plane, one byte a pixel.
struct Picture24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> alpha;  // empty when opaque
    FrameView view() { return {width, height, static_cast<ptrdiff_t>(width) * 3, bits.data()}; }
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a pw × ph picture goes inside a W × H frame shown at 4:3 (or, with square pixels, at W:H), keeping
// its shape on screen.
Rect FitForDisplay(int frameW, int frameH, int pw, int ph, bool squarePixels = false);

using pic::CoverFn;

// The size an album copy must cover: what the largest frame, composed at 3× its size, draws it into.
void AlbumCopyCover(int fullW, int fullH, int& minW, int& minH);

// Decodes a picture file of any kind pictures are imported from. A JPEG is scaled down by the smallest DCT
// factor whose result still covers what `cover` asks, and brings the alpha plane its copy keeps. Throws
// std::runtime_error.
Picture24 LoadForCompose(const std::string& path, const CoverFn& cover, int* fullW = nullptr,
                         int* fullH = nullptr);

// Nearest-neighbour stretch of src into the rectangle r of dst (clipped to dst). With an alpha plane (one
// byte a pixel of src, its colours over black), src is laid over what dst holds.
void StretchInto(const FrameView& dst, const Rect& r, const FrameView& src, const uint8_t* alpha = nullptr);

// dst pixel = the 3 × 3 block mean of src (truncating); src is 3× the size of dst.
void Reduce3x3(const FrameView& src, const FrameView& dst);

// In-place 3 × 3 mean over the inner pixels, rows then columns in increasing order.
void BlurInPlace(const FrameView& bmp);

void FillColor(const FrameView& bmp, uint8_t r, uint8_t g, uint8_t b);

struct ComposeSettings {
    bool colorFill = true;
    uint8_t red = 0, green = 0, blue = 0;
    std::vector<std::string> backPics;  // full paths; one is chosen at random per picture
    bool squarePixels = false;          // the frame is shown with square pixels, not at 4:3
    // Told of a background picture that cannot be read; without it the warning goes to stderr.
    std::function<void(const std::string&)> warn;
};

// What one run keeps from picture to picture: the working buffer, so that no picture allocates a new one,
// and the background pictures found unreadable, which are never chosen again.
struct ComposeWork {
    Picture24 buffer;
    std::vector<std::string> unreadableBackPics;
};

// A picture file decoded for one frame size, before it is composed.
struct LoadedPicture {
    Picture24 picture;
    int fullW = 0, fullH = 0;  // the file's own size
};

// Decodes PATH as composing it into a WIDTH × HEIGHT frame needs. Touches nothing shared, so it may run on
// another thread; throws std::runtime_error.
LoadedPicture LoadForFrame(const std::string& path, const ComposeSettings& settings, int width, int height);

// Composes the picture at 3× the frame size on its background and reduces it into next. An unreadable
// background is skipped with a warning naming it, and another one is chosen; with none left, the colour
// fills the background.
void ComposePicture(LoadedPicture loaded, const ComposeSettings& settings, const FrameView& next,
                    ComposeWork& work);
void ComposePicture(const std::string& path, const ComposeSettings& settings, const FrameView& next,
                    ComposeWork& work);

}  // namespace albrava
