// A picture's title, drawn onto the library's frames.
#include "app/production/title_overlay.h"

#include <cstring>

#include "librok/frame/rok.h"

namespace albrava {

void DrawTitle(Qimg* frame, int height, int x, int y, const std::string& title) {
    TextParams* t = RokTextCreate();
    RokTextSetFont(t, "宋体", height, 1, 1);
    RokTextSetColor(t, RokRGB(225, 225, 225), RokRGB(96, 96, 96), 8421504, -1);
    RokTextShadow(t, 2, 1, 1);
    RokImgText(frame, t, x, y, title.c_str());
    RokTextFree(t);
}

namespace {

// A library image of the frame's size filled with one colour; freed with it.
struct Canvas {
    Qimg* img = RokImgCreate();
    uint8_t* pix = nullptr;
    int32_t bpp = 0, w = 0, h = 0;
    Canvas(int width, int height, int32_t colour) {
        RokImgRedim(img, width, height, 24);
        RokImgClear(img, colour);
    }
    ~Canvas() { RokImgFree(img); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void read() {
        void* p = nullptr;
        RokImgGetInfo(img, &w, &h, &bpp, nullptr, &p, nullptr);
        pix = static_cast<uint8_t*>(p);
    }
};

}  // namespace

// The title drawn on black and on white: a pixel that is not the fill on either is the title's, in the
// colour drawn (a title pixel in the fill colour of one shows on the other).
void TitleOverlay::build(int width, int frameHeight) {
    spans_.clear();
    colours_.clear();
    Canvas black(width, frameHeight, 0x000000), white(width, frameHeight, 0xFFFFFF);
    DrawTitle(black.img, height_, x_, y_, title_);
    DrawTitle(white.img, height_, x_, y_, title_);
    black.read();
    white.read();
    direct_ = !black.pix || !white.pix || black.bpp != 24 || white.bpp != 24 || black.w != width ||
              black.h != frameHeight || white.w != width || white.h != frameHeight;
    if (direct_) return;
    const size_t total = static_cast<size_t>(width) * frameHeight * 3;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (size_t i = 0; i < total; i += 3) {
        const uint8_t* b = black.pix + i;
        const uint8_t* w = white.pix + i;
        const bool drawn = b[0] | b[1] | b[2] || (w[0] & w[1] & w[2]) != 0xFF;
        if (!drawn) continue;
        const uint8_t* c = (b[0] | b[1] | b[2]) ? b : w;
        // A span never runs on into the next row.
        if (!spans_.empty() && spans_.back().offset + spans_.back().bytes == i && i % rowBytes != 0)
            spans_.back().bytes += 3;
        else
            spans_.push_back({i, 3, colours_.size()});
        colours_.insert(colours_.end(), c, c + 3);
    }
}

void TitleOverlay::Draw(Qimg* frame, int height, int x, int y, const std::string& title) {
    int32_t w = 0, h = 0, bpp = 0;
    void* pix = nullptr;
    RokImgGetInfo(frame, &w, &h, &bpp, nullptr, &pix, nullptr);
    // The text object turns other depths into 24 bits over the whole frame: that is left to it.
    if (!pix || bpp != 24) {
        DrawTitle(frame, height, x, y, title);
        return;
    }
    if (!built_ || title != title_ || height != height_ || x != x_ || y != y_ || w != width_ ||
        h != frameHeight_) {
        title_ = title;
        height_ = height;
        x_ = x;
        y_ = y;
        width_ = w;
        frameHeight_ = h;
        build(w, h);
        built_ = true;
    }
    if (direct_) {
        DrawTitle(frame, height, x, y, title);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(pix);
    for (const Span& s : spans_) std::memcpy(bytes + s.offset, colours_.data() + s.colour, s.bytes);
}

}  // namespace albrava
