// text_gen.cpp - TextGen: rasterised strings become small palette images with a shadow or border,
// pasted onto pictures transparently or opaquely.
#include "librok/imaging/text_gen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/text_engine.h"

namespace {

// A working image that is released however the routine ends.
struct TempImg {
    // Starts zeroed because the destructor hands it to ImgFree even when nothing was allocated.
    Qimg img{};
    TempImg() = default;
    TempImg(const TempImg&) = delete;
    TempImg& operator=(const TempImg&) = delete;
    ~TempImg() { ImgFree(&img); }
};

// Fits 8-bit images, where one byte is one pixel, so filling all bytes sets every pixel to the
// index.
void fillIndex(Qimg* img, int32_t index) {
    std::memset(img->pixPtr, index & 0xFF, size_t(img->totalBytes));
}

void connectTrace() {
    static bool connected = false;
    if (!connected) {
        rok::TextEngineSetTraceSink([](const std::string& line) { TraceLine(line); });
        connected = true;
    }
}

// The part of img from (x, y) on, as a new image: what stays visible of a text placed at (-x, -y).
void cropFrom(const Qimg* img, int32_t x, int32_t y, Qimg* out) {
    // The caller must keep x below resX and y below resY, or the new size would not be positive.
    // Cutting a 100 x 20 image at (30, 5) gives 70 x 15, and its first row starts at column 30 of
    // source row 5.
    ImgAlloc(out, img->resX - x, img->resY - y, img->bpp, __LINE__, "TextGen.TextWrite.clip");
    ImgCopyPalette(img, out);
    const size_t rowBytes = size_t(out->resX) * size_t(out->bytesPerPixel);
    for (int32_t r = 0; r < out->resY; ++r)
        std::memcpy(
            out->pixPtr + size_t(r) * rowBytes,
            img->pixPtr + (size_t(r + y) * size_t(img->resX) + size_t(x)) * size_t(img->bytesPerPixel),
            rowBytes);
}

}  // namespace

void TextSetDefaults(TextParams* p) {
    // Clears self as well, so a caller that needs it must set it afterwards.
    std::memset(p, 0, sizeof(TextParams));
    TextSetFontName(p, "Arial");
    p->height = 16;
    p->style = 0;
    p->charSet = 1;
    p->Xoffset = 2;
    p->Yoffset = 2;
    p->backIndex = 0;
    p->foreIndex = 1;
    p->shadowIndex = 2;
    p->shadowMode = TextShadowMode::None;
    p->foreColor = 0;
    p->backColor = 0xFFFFFF;
    p->shadowColor = 0x808080;
    // Drawing code tests this only for zero or non-zero, so new objects start out transparent.
    p->transparent = -1;
}

std::string TextFontName(const TextParams* p) {
    // A name of the full 64 bytes has no terminating zero, so the length byte decides where it
    // ends. The minimum keeps a larger length from reading past the array.
    return std::string(p->fontName, std::min<size_t>(p->fontNameLen, kTextNameMax));
}

void TextSetFontName(TextParams* p, const char* name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n > size_t(kTextNameMax)) {
        // name[n] is the first byte to be dropped. If a two-byte character lies at bytes 63 and
        // 64, name[64] is a continuation byte, n falls to 63, and the whole character is left out.
        n = kTextNameMax;
        // Step back over continuation bytes so the cut falls between characters.
        while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
    }
    // The field is cleared before the copy, so name must not point into p->fontName itself.
    std::memset(p->fontName, 0, sizeof(p->fontName));
    if (n) std::memcpy(p->fontName, name, n);
    p->fontNameLen = uint8_t(n);
}

void TextSetPalette(Qimg* img, const TextParams* p) {
    std::memset(img->palette, 0, sizeof(img->palette));
    auto put = [&](int32_t index, uint32_t colour) {
        if (index < 0 || index > 255) return;
        // Colours come as 0x00BBGGRR, so a palette entry holds blue, green, red in that order:
        // 0x0000FF, pure red, is stored as 0, 0, 255.
        img->palette[index * 3 + 0] = uint8_t(colour >> 16);
        img->palette[index * 3 + 1] = uint8_t(colour >> 8);
        img->palette[index * 3 + 2] = uint8_t(colour);
    };
    // The order matters when indices coincide: the shadow colour replaces the text colour, and
    // either replaces the background.
    put(p->backIndex, p->backColor);
    put(p->foreIndex, p->foreColor);
    put(p->shadowIndex, p->shadowColor);
}

void CreateTextImg(Qimg* img, int32_t bitmapWidth, int32_t textWidth, const TextParams* p,
                   const uint8_t* bits, int32_t bitCount, int32_t rows) {
    if (bitCount != 1) return;
    ImgAlloc(img, textWidth, rows, 8, __LINE__, "TextGen.CreateTextImg.img");
    // bitmapWidth is the padded row width of the mask, not the text width, and has to be a
    // multiple of 8. A 45-pixel string in a mask padded to 64 has 8-byte rows, of which only the
    // first 45 bits are read.
    const size_t rowBytes = size_t(bitmapWidth) / 8;
    const auto fore = uint8_t(p->foreIndex), back = uint8_t(p->backIndex);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* src = bits + size_t(y) * rowBytes;
        uint8_t* dst = img->pixPtr + size_t(y) * size_t(textWidth);
        // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
        for (int32_t x = 0; x < textWidth; ++x) dst[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? fore : back;
    }
}

void TextMakeSprite(Qimg* img, const std::string& text, TextParams* p) {
    if (text.empty()) return;
    connectTrace();
    rok::TextFontSpec font{TextFontName(p), p->height, uint32_t(p->style), p->charSet};
    // A string the font engine cannot draw simply yields no image.
    Monitored(
        [&] {
            rok::TextMask mask;
            if (!rok::TextRasterise(font, text, mask)) return;
            // Recorded before the image is allocated, so the measured size stays available even if
            // that allocation fails.
            p->extentX = mask.width;
            p->extentY = mask.height;
            CreateTextImg(img, mask.rowBytes * 8, mask.width, p, mask.bits.data(), 1, mask.height);
            TextSetPalette(img, p);
        },
        true);
    // The error ends here and the caller sees only an empty image, which is why TextRender tests
    // ImgHasPixels instead of an error state.
    if (MonGetError().isSet()) {
        MonClearError();
        ImgFree(img);  // the frame already released what it allocated; this clears the record
    }
}

void TextStamp(Qimg* dest, const Qimg* src, int32_t x, int32_t y, int32_t glyph, int32_t stamp) {
    if (dest->bpp != 8 || src->bpp != 8 || !dest->pixPtr || !src->pixPtr) return;
    // 64-bit bounds: placements may lie anywhere in the 32-bit range.
    const int64_t x0 = std::max<int64_t>(0, -int64_t(x)), y0 = std::max<int64_t>(0, -int64_t(y));
    // x0 to x1 are the source columns that land inside dest. A source 10 wide at x = -3 over a
    // dest 5 wide gives columns 3 to 7.
    const int64_t x1 = std::min<int64_t>(src->resX, int64_t(dest->resX) - x);
    const int64_t y1 = std::min<int64_t>(src->resY, int64_t(dest->resY) - y);
    if (x1 <= x0 || y1 <= y0) return;
    const auto g = uint8_t(glyph), s = uint8_t(stamp);
    for (int64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* in = src->pixPtr + sy * src->resX + x0;
        uint8_t* out = dest->pixPtr + (sy + y) * dest->resX + x + x0;
        // Branch-free so the compiler can blend whole vectors; titles are stamped 9 times per frame.
        for (int64_t i = 0, n = x1 - x0; i < n; ++i) out[i] = in[i] == g ? s : out[i];
    }
}

void _TextAddShadow(Qimg* dest, Qimg* src, const TextParams* p) {
    const int32_t dx = std::clamp(p->Xoffset, -kTextShadowLimit, kTextShadowLimit);
    const int32_t dy = std::clamp(p->Yoffset, -kTextShadowLimit, kTextShadowLimit);
    // The canvas grows by the size of the offset, whatever its sign. With Xoffset 3 the text stays
    // at column 0 and the shadow starts at 3; with -3 they change places.
    ImgAlloc(dest, std::abs(dx) + src->resX, std::abs(dy) + src->resY, 8, __LINE__,
             "TextGen._TextAddShadow.imgDest");
    fillIndex(dest, p->backIndex);
    TextStamp(dest, src, std::max(dx, 0), std::max(dy, 0), p->foreIndex, p->shadowIndex);
    // Pasted after the shadow so the text lies on top. Background pixels of src are left out,
    // which keeps the shadow visible between the strokes.
    ImgSprite(src, dest, std::max(-dx, 0), std::max(-dy, 0), uint32_t(p->backIndex & 0xFF));
}

void _TextAddBorder(Qimg* dest, Qimg* src, const TextParams* p) {
    // Offsets arrive as 32-bit values; take the magnitude in 64 bits so INT32_MIN cannot overflow.
    const auto rx = int32_t(std::min<int64_t>(std::llabs(int64_t(p->Xoffset)), kTextBorderLimit));
    const auto ry = int32_t(std::min<int64_t>(std::llabs(int64_t(p->Yoffset)), kTextBorderLimit));
    // Room is added on both sides: an Xoffset of -20 is limited to 8 and makes the image 16 wider.
    ImgAlloc(dest, src->resX + 2 * rx, src->resY + 2 * ry, 8, __LINE__, "TextGen._TextAddBorder.imgDest");
    fillIndex(dest, p->backIndex);
    // Stamps the glyphs in the shadow index at every position around the final one, which thickens
    // them into an outline. Offsets of 2 and 2 give 5 x 5 = 25 stamps; the text itself then goes
    // in the middle.
    for (int32_t i = 0; i <= 2 * ry; ++i)
        for (int32_t j = 0; j <= 2 * rx; ++j) TextStamp(dest, src, j, i, p->foreIndex, p->shadowIndex);
    ImgSprite(src, dest, rx, ry, uint32_t(p->backIndex & 0xFF));
}

void TextRender(Qimg* out, const std::string& text, TextParams* p) {
    // Zeroed first, so a string that yields no image reports 0 x 0 rather than the previous size.
    p->lastResX = 0;
    p->lastResY = 0;
    if (text.empty()) return;
    if (p->transparent) {
        // Chosen before the sprite is made, because CreateTextImg writes this index into the
        // pixels. It must differ from the text and shadow indices or they would vanish as
        // background; with the default 1 and 2 it stays 0.
        p->backIndex = 0;
        while (p->backIndex == p->foreIndex || p->backIndex == p->shadowIndex) ++p->backIndex;
    }
    TempImg sprite;
    TextMakeSprite(&sprite.img, text, p);
    if (!ImgHasPixels(&sprite.img)) return;
    switch (p->shadowMode) {
        case TextShadowMode::Drop:
            _TextAddShadow(out, &sprite.img, p);
            break;
        case TextShadowMode::Border:
            _TextAddBorder(out, &sprite.img, p);
            break;
        default:
            // Swaps the records instead of copying pixels; whatever out held before is released
            // with sprite.
            ImgXchg(out, &sprite.img);
            break;
    }
    p->lastResX = out->resX;
    p->lastResY = out->resY;
    // The shadow and border routines allocate a new image and set no palette, so it is filled in
    // here for all modes.
    TextSetPalette(out, p);
}

void TextWrite(Qimg* img, const std::string& text, int32_t x, TextParams* p, int32_t y) {
    TempImg temp;
    TextRender(&temp.img, text, p);
    if (temp.img.resX == 0 || temp.img.resY == 0) return;
    uint32_t transparentValue = 0;
    if (p->transparent) {
        // An 8-bit picture is pasted by palette index, so the background index serves as the key.
        // In the other cases the text becomes 24-bit and a colour has to be the key.
        if (ImgHasPixels(img) && img->bpp == 8) {
            transparentValue = uint32_t(p->backIndex & 0xFF);
        } else {
            // Looks for a key colour that neither text nor shadow uses. With black text and the
            // grey default shadow, 0 is taken, so 64 is used. The palette must carry it before the
            // conversion, which turns background pixels into that colour.
            p->backColor = 0;
            while (p->backColor == p->foreColor || p->backColor == p->shadowColor) p->backColor += 64;
            TextSetPalette(&temp.img, p);
            ImgConvBpp(&temp.img, &temp.img, 24);
            transparentValue = ColorToMem(p->backColor) & 0xFFFFFF;
        }
    }
    if (!ImgHasPixels(img)) {
        // Comes after the conversion, so a new picture gets the depth of the text: 24-bit when
        // transparent, 8-bit when opaque.
        ImgAlloc(img, temp.img.resX, temp.img.resY, temp.img.bpp, __LINE__, "TextGen.TextWrite.img");
    }
    // K_AUTO is resolved before the test for negative positions, so it is not mistaken for a
    // coordinate. Text 40 wide on a picture 100 wide starts at 30; text wider than the picture
    // starts at 0.
    if (x == K_AUTO) x = std::max(0, (img->resX - temp.img.resX) / 2);
    if (y == K_AUTO) y = std::max(0, (img->resY - temp.img.resY) / 2);
    // A text starting left of or above the picture loses the part outside it; the paste only ever
    // sees positions at 0 or beyond.
    Qimg* src = &temp.img;
    TempImg clipped;
    if (x < 0 || y < 0) {
        const int64_t cutX = x < 0 ? -int64_t(x) : 0, cutY = y < 0 ? -int64_t(y) : 0;
        // Text that lies wholly to the left or above leaves nothing to crop, and cropFrom needs at
        // least one column and one row.
        if (cutX >= temp.img.resX || cutY >= temp.img.resY) return;
        cropFrom(&temp.img, int32_t(cutX), int32_t(cutY), &clipped.img);
        src = &clipped.img;
        x = std::max(x, 0);
        y = std::max(y, 0);
    }
    if (p->transparent)
        ImgSprite(src, img, x, y, transparentValue);
    else
        ImgInsert(src, img, x, y);
}
