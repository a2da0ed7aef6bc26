// text_engine.h - the font engine behind the text renderer: fontconfig face lookup, FreeType monochrome
// glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rok {

enum TextStyleBits : uint32_t {
    kTextBold = 1,
    kTextItalic = 2,
    kTextUnderline = 4,
    kTextStrikeOut = 8,
};

// A font as the caller asks for it; height keeps the Windows meaning (positive = cell height,
// negative = character height, in pixels).
struct TextFontSpec {
    std::string name;
    int32_t height = 16;
    uint32_t style = 0;
    int32_t charSet = 1;
};

// One-bit picture of a string: rows top-down, rowBytes each, most significant bit first, 1 = glyph.
// width and height are the measured extent; rowBytes * 8 is the width rounded up to 32 pixels.
struct TextMask {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> bits;

    bool bit(int32_t x, int32_t y) const {
        return (bits[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
};

// Measures the UTF-8 string and draws it at (0, 0). False (mask empty) when no face could be had
// or the picture would be unreasonably large.
bool TextRasterise(const TextFontSpec& font, std::string_view utf8, TextMask& mask);

// Receives the engine's trace lines (font fallbacks, configuration problems); null drops them.
void TextEngineSetTraceSink(void (*sink)(const std::string& line));

// The fonts.conf in use; empty when the host's own configuration had to do.
std::string TextEngineConfigFile();

// Drops every cached face and glyph (the configuration stays).
void TextEngineFlush();

// The cache of opened faces and drawn glyphs is bounded: at most kTextCacheMaxFonts fonts (a face name,
// height, weight and slant with its fallback faces) and kTextCacheMaxGlyphBytes of glyphs over all of
// them, pixels and bookkeeping counted. A string needing more draws its surplus glyphs uncached.
constexpr size_t kTextCacheMaxFonts = 16;
constexpr size_t kTextCacheMaxGlyphBytes = size_t(4) << 20;

struct TextCacheUse {
    size_t fonts = 0;
    size_t glyphs = 0;
    size_t glyphBytes = 0;
};
TextCacheUse TextEngineCacheUse();

}  // namespace rok
