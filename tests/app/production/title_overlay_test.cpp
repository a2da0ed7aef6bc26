// The title overlay against the title drawn directly, frame by frame.
#include "app/production/title_overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "librok/frame/rok.h"

using namespace albrava;

namespace {

// A library image of random content.
Qimg* randomFrame(int w, int h, int bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> pix(static_cast<size_t>(w) * h * (bpp / 8));
    for (uint8_t& b : pix) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> pal(768);
    for (uint8_t& b : pal) b = static_cast<uint8_t>(rng());
    Qimg* img = RokImgCreate();
    RokImgSetPixels(img, w, h, bpp, pix.data(), pal.data());
    return img;
}

struct Snapshot {
    int32_t w = 0, h = 0, bpp = 0, bytes = 0;
    std::vector<uint8_t> pix;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snap(Qimg* img) {
    Snapshot s;
    void* p = nullptr;
    RokImgGetInfo(img, &s.w, &s.h, &s.bpp, &s.bytes, &p, nullptr);
    if (p) s.pix.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + s.bytes);
    return s;
}

struct Case {
    int w, h, bpp;
    int height, x, y;
    std::string title;
};

}  // namespace

// One overlay serves a run of frames whose title, place and size change now and then, as a production's
// do; every frame must come out as the direct drawing leaves it.
TEST(TitleOverlay, FramesEndAsTheDirectDrawingLeavesThem) {
    const std::string cjk = "第一张 我的相册 2009";
    const Case cases[] = {
        {720, 576, 24, 36, 10, 530, cjk},
        {720, 576, 24, 36, 10, 530, cjk},                   // the same again: the kept spans
        {720, 576, 24, 36, 10, 441, cjk},                   // another row
        {352, 288, 24, 17, 10, 265, std::string(36, 'W')},  // runs off the right edge
        {352, 288, 24, 17, 10, 280, "Hg 标题"},             // cut at the bottom
        {352, 288, 24, 17, -7, -5, "Hg 标题"},              // cut at the left and the top
        {120, 40, 24, 24, 10, 10, "Hg 标题"},               // a frame of another size
        {720, 480, 24, 36, 800, 600, cjk},                  // entirely outside
        {720, 576, 32, 36, 10, 530, cjk},                   // other depths: drawn directly
        {352, 288, 8, 17, 10, 265, cjk},
        {720, 576, 24, 36, 10, 530, ""},
        {720, 576, 24, 36, 10, 530, cjk},
    };
    TitleOverlay overlay;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        Qimg* direct = randomFrame(c.w, c.h, c.bpp, seed);
        Qimg* laid = randomFrame(c.w, c.h, c.bpp, seed++);
        DrawTitle(direct, c.height, c.x, c.y, c.title);
        overlay.Draw(laid, c.height, c.x, c.y, c.title);
        const Snapshot want = snap(direct), got = snap(laid);
        EXPECT_EQ(got.w, want.w);
        EXPECT_EQ(got.bpp, want.bpp);
        EXPECT_TRUE(got == want) << c.title << " at " << c.x << "," << c.y << " on " << c.w << "x" << c.h
                                 << "x" << c.bpp;
        RokImgFree(direct);
        RokImgFree(laid);
    }
    // The titles were drawn at all: a drawn frame differs from the untouched one.
    Qimg* plain = randomFrame(720, 576, 24, 99);
    Qimg* titled = randomFrame(720, 576, 24, 99);
    overlay.Draw(titled, 36, 10, 530, cjk);
    EXPECT_FALSE(snap(plain) == snap(titled));
    RokImgFree(plain);
    RokImgFree(titled);
}
