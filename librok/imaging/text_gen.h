// text_gen.h - the text object and the TextGen routines that turn a string into a palette image and paste it.
#pragma once

#include <cstdint>
#include <string>

#include "librok/imaging/qimg.h"

constexpr int32_t kTextNameMax = 64;
constexpr int32_t kTextShadowLimit = 1024;
constexpr int32_t kTextBorderLimit = 8;

namespace TextShadowMode {
constexpr int32_t None = 0, Drop = 1, Border = 2;
}

// The record behind a text handle, allocated from the tracked allocator.
struct TextParams {
    uint8_t fontNameLen;  // length byte of the face name
    char fontName[kTextNameMax];
    int32_t height;
    int32_t style;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t charSet;
    int32_t Xoffset;
    int32_t Yoffset;
    int32_t backIndex;
    int32_t foreIndex;
    int32_t shadowIndex;
    int32_t shadowMode;
    uint32_t foreColor;  // interface colour order 0x00BBGGRR
    uint32_t backColor;
    uint32_t shadowColor;
    int32_t transparent;
    int32_t lastResX, lastResY;  // last text image, shadow or border included
    int32_t extentX, extentY;    // last measured string
    void* self;  // the tracker's holder of this block, so the entry never points at a stack slot
};

void TextSetDefaults(TextParams* p);
std::string TextFontName(const TextParams* p);
// Keeps at most kTextNameMax bytes, never splitting a UTF-8 character.
void TextSetFontName(TextParams* p, const char* name);

// The palette of a text image: backIndex, foreIndex and shadowIndex get their colours, the rest is 0.
void TextSetPalette(Qimg* img, const TextParams* p);

// Rasterises the string into an 8-bit image of the measured size; failures leave it empty.
void TextMakeSprite(Qimg* img, const std::string& text, TextParams* p);
void CreateTextImg(Qimg* img, int32_t bitmapWidth, int32_t textWidth, const TextParams* p,
                   const uint8_t* bits, int32_t bitCount, int32_t rows);
// The text image with its shadow or border; empty for an empty text.
void TextRender(Qimg* out, const std::string& text, TextParams* p);
void _TextAddShadow(Qimg* dest, Qimg* src, const TextParams* p);
void _TextAddBorder(Qimg* dest, Qimg* src, const TextParams* p);
// Draws the text onto the image at (x, y); K_AUTO centres on that axis.
void TextWrite(Qimg* img, const std::string& text, int32_t x, TextParams* p, int32_t y);

// Every pixel of src equal to glyph sets the dest pixel under it (src placed at x, y) to stamp.
void TextStamp(Qimg* dest, const Qimg* src, int32_t x, int32_t y, int32_t glyph, int32_t stamp);
