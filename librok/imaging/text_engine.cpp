// text_engine.cpp - resolves face names through librok's own fontconfig setup and draws strings
// as one-bit masks with FreeType, caching faces and glyphs so a title per frame stays cheap.
#include "librok/imaging/text_engine.h"

#include "librok/frame/library_dir.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <unordered_map>

namespace rok {
namespace {

// Limits that keep hostile arguments from asking for absurd memory.
constexpr int32_t kMaxPixelHeight = 2048;
// Bounds three things in TextRasterise: the number of characters, the width and the height in
// pixels.
constexpr int64_t kMaxExtent = 30000;
// 2^28 bits is a mask of 32 MiB. At the full width of 30000 pixels, padded to 30016, it allows
// 8943 rows.
constexpr int64_t kMaxMaskBits = int64_t(1) << 28;
// Stands in for a requested height of 0.
constexpr int32_t kDefaultCellHeight = 16;

// While this is null, trace lines are dropped.
void (*g_traceSink)(const std::string&) = nullptr;

void trace(const std::string& line) {
    if (g_traceSink) g_traceSink(line);
}

// Decodes UTF-8; every malformed, overlong or surrogate sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view s) {
    // Smallest code point that needs 0, 1, 2 or 3 continuation bytes. The bytes C0 80 decode to 0,
    // which is below 0x80, so they count as overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    std::u32string out;
    // A decoded character uses up at least one byte, so the byte count is an upper bound.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = uint8_t(s[i]);
        size_t extra = 0;
        char32_t cp = b;
        if (b >= 0x80) {
            if ((b & 0xE0) == 0xC0)
                extra = 1, cp = b & 0x1F;
            else if ((b & 0xF0) == 0xE0)
                extra = 2, cp = b & 0x0F;
            else if ((b & 0xF8) == 0xF0)
                extra = 3, cp = b & 0x07;
            else
                extra = 4;  // stray continuation or invalid lead byte
        }
        if (extra == 4) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= extra && i + j < s.size() && (uint8_t(s[i + j]) & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (uint8_t(s[i + j]) & 0x3F);
        // The sequence broke off early. Only the bytes that fitted are skipped, so the one that
        // broke it is read again as a new start: E2 82 41 gives U+FFFD and then "A".
        if (j <= extra) {
            out.push_back(0xFFFD);
            i += j;
            continue;
        }
        const bool bad = cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
        out.push_back(bad ? 0xFFFD : cp);
        i += extra + 1;
    }
    return out;
}

// Folds byte by byte, for comparing family names. The unsigned char parameter matters, because
// std::tolower is undefined for negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Copies the strings, since fontconfig keeps ownership of them and they die with the pattern.
std::vector<std::string> families(FcPattern* p) {
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(s));
    return out;
}

// Windows character set numbers that name a script; they steer fontconfig's language choice.
const char* langOfCharSet(int32_t charSet) {
    switch (charSet) {
        case 128:
            return "ja";
        case 129:
            return "ko";
        case 134:
            return "zh-cn";
        case 136:
            return "zh-tw";
        case 161:
            return "el";
        case 177:
            return "he";
        case 178:
            return "ar";
        case 204:
            return "ru";
        case 222:
            return "th";
        default:
            // With null, makeRequest adds no language and leaves the choice to fontconfig's
            // defaults.
            return nullptr;
    }
}

// fonts.conf lies next to the library in the build tree and under share/librok when installed.
std::string findFontsConf() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    const fs::path dir = LibraryDirectory();
    if (!dir.empty()) {
        candidates.push_back(dir / "fonts.conf");
#ifdef ROK_FONTS_CONF_REL
        candidates.push_back(dir / ROK_FONTS_CONF_REL);
#endif
    }
#ifdef ROK_BUILD_FONTS_CONF
    candidates.emplace_back(ROK_BUILD_FONTS_CONF);
#endif
    // The error_code overloads report an unreadable path as a plain miss instead of throwing, so
    // the search moves on to the next candidate.
    std::error_code ec;
    for (const auto& c : candidates)
        if (fs::is_regular_file(c, ec)) return fs::weakly_canonical(c, ec).string();
    // An empty result makes ready() take the system configuration.
    return {};
}

// left and top place the bitmap relative to the pen and the baseline, with top counted upwards;
// advance is in whole pixels. A default Glyph draws nothing and does not move the pen, which is
// how a failed render shows up.
struct Glyph {
    int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> px;  // width * rows, 0 or 1
};

// What a cached glyph costs: its pixels, the record and the hash node around it.
size_t glyphCost(const Glyph& g) {
    return g.px.capacity() + sizeof(Glyph) + sizeof(char32_t) + 4 * sizeof(void*);
}

// A face opened at one pixel size, with what has to be synthesised for it.
struct SizedFace {
    FT_Face face = nullptr;
    bool synthBold = false;
    bool synthItalic = false;
    // Has to run while the FreeType library is still open, which is why ~FontEngine flushes the
    // fonts first.
    ~SizedFace() {
        if (face) FT_Done_Face(face);
    }
};

// Identity of a cached font. The name is compared as given, so spellings that differ in case make
// separate entries.
struct FontKey {
    std::string name;
    int32_t height;
    uint32_t style;
    int32_t charSet;
    bool operator==(const FontKey&) const = default;
};

// One requested font with everything derived from it: cell metrics, the primary face, fallback
// faces opened on demand, and rendered glyphs. It owns its fontconfig objects and faces, so
// dropping it from the cache releases them all.
struct SizedFont {
    FontKey key;
    double emPx = 0;
    int32_t ascent = 0, descent = 0;
    int32_t underlinePos = 0, underlineThick = 1;  // top row below the ascent line
    int32_t strikePos = 0, strikeThick = 1;
    std::unique_ptr<SizedFace> primary;
    FcPattern* request = nullptr;  // substituted pattern, kept for the fallback sort
    // Stays null until a character is missing from the primary face, since sorting the installed
    // fonts is costly.
    FcFontSet* fallbackSet = nullptr;
    // Keyed by file and face index. A null entry records a face that could not be opened.
    std::unordered_map<std::string, std::unique_ptr<SizedFace>> fallbacks;
    // Drawing keeps pointers to these glyphs; unordered_map leaves its elements in place when it
    // grows, so adding more does not break them.
    std::unordered_map<char32_t, Glyph> glyphs;
    // This font's share of the engine's glyphBytes_. Both must change by the same amount.
    size_t glyphBytes = 0;
    ~SizedFont() {
        if (fallbackSet) FcFontSetDestroy(fallbackSet);
        if (request) FcPatternDestroy(request);
    }
};

// Owns the FreeType library, the font configuration and the font cache. ready() must succeed
// before font() is called, and a string is then drawn by font(), makeRoom() and one glyph() call
// per character, in that order.
class FontEngine {
  public:
    ~FontEngine() {
        // Faces belong to the FreeType library, so they are closed before it is.
        flush();
        if (config_) FcConfigDestroy(config_);
        if (ft_) FT_Done_FreeType(ft_);
    }

    bool ready() {
        // Setup is tried once; after a failure later calls return false without trying again.
        if (initTried_) return ft_ && config_;
        initTried_ = true;
        if (FT_Init_FreeType(&ft_) != 0) {
            ft_ = nullptr;
            trace("Text: FreeType could not be initialised");
            return false;
        }
        configFile_ = findFontsConf();
        if (!configFile_.empty()) {
            config_ = FcConfigCreate();
            if (config_ && (!FcConfigParseAndLoad(
                                config_, reinterpret_cast<const FcChar8*>(configFile_.c_str()), FcTrue) ||
                            !FcConfigBuildFonts(config_))) {
                trace("Text: cannot load " + configFile_ + ", using the system font configuration");
                FcConfigDestroy(config_);
                config_ = nullptr;
                // Clearing the path makes configFile() report that the system configuration is in
                // use.
                configFile_.clear();
            }
        } else {
            trace("Text: fonts.conf not found beside the library, using the system font configuration");
        }
        if (!config_)
            config_ = FcInitLoadConfigAndFonts();
        else
            trace("Text: font configuration " + configFile_);
        return config_ != nullptr;
    }

    const std::string& configFile() const { return configFile_; }

    SizedFont* font(const TextFontSpec& spec) {
        // Underline and strikeout are left out of the key because they are drawn over the finished
        // mask, so a plain and an underlined string share one font.
        FontKey key{spec.name, spec.height, spec.style & (kTextBold | kTextItalic), spec.charSet};
        for (auto it = fonts_.begin(); it != fonts_.end(); ++it) {
            if ((*it)->key == key) {
                // Moves the entry to the front as the most recently used. splice relinks the list
                // node, so the font's address stays the same.
                fonts_.splice(fonts_.begin(), fonts_, it);
                return fonts_.front().get();
            }
        }
        auto f = open(key);
        // A failed open is not cached, so the next request for the same font tries again.
        if (!f) return nullptr;
        fonts_.push_front(std::move(f));
        if (fonts_.size() > kTextCacheMaxFonts) {
            // The evicted font's glyphs leave the total before the font is destroyed. One removal
            // is enough, as fonts are added one at a time.
            glyphBytes_ -= fonts_.back()->glyphBytes;
            fonts_.pop_back();
        }
        return fonts_.front().get();
    }

    // Called between strings, while no glyph is borrowed: a nearly full cache gives up the glyphs of
    // the fonts used longest ago, then those of `current`.
    void makeRoom(SizedFont& current) {
        // The gap between the two marks keeps trimming from running on each string. With a cap of
        // 400 bytes it would start above 300 and stop once 200 or less remain.
        constexpr size_t kHigh = kTextCacheMaxGlyphBytes / 4 * 3, kLow = kTextCacheMaxGlyphBytes / 2;
        if (glyphBytes_ <= kHigh) return;
        for (auto it = fonts_.rbegin(); it != fonts_.rend() && glyphBytes_ > kLow; ++it)
            if (it->get() != &current) dropGlyphs(**it);
        // The current font loses its glyphs only if emptying the others was not enough.
        if (glyphBytes_ > kHigh) dropGlyphs(current);
    }

    // A glyph that no longer fits the cache is kept in `spill` for the string being drawn.
    const Glyph& glyph(SizedFont& f, char32_t cp, std::deque<Glyph>& spill) {
        auto it = f.glyphs.find(cp);
        if (it != f.glyphs.end()) return it->second;
        Glyph g = render(f, cp);
        const size_t cost = glyphCost(g);
        // A deque does not move its elements when it grows at the end, so references to earlier
        // spilled glyphs stay valid. Spilled glyphs are not counted in the cache totals.
        if (glyphBytes_ + cost > kTextCacheMaxGlyphBytes) return spill.emplace_back(std::move(g));
        glyphBytes_ += cost;
        f.glyphBytes += cost;
        return f.glyphs.emplace(cp, std::move(g)).first->second;
    }

    // Ends the life of any pointer obtained from font() or glyph(). FreeType and the configuration
    // stay loaded.
    void flush() {
        fonts_.clear();
        glyphBytes_ = 0;
    }

    TextCacheUse use() const {
        TextCacheUse u;
        u.fonts = fonts_.size();
        u.glyphBytes = glyphBytes_;
        for (const auto& f : fonts_) u.glyphs += f->glyphs.size();
        return u;
    }

  private:
    void dropGlyphs(SizedFont& f) {
        // The share must come off the total before it is reset to zero.
        glyphBytes_ -= f.glyphBytes;
        f.glyphBytes = 0;
        f.glyphs = {};
    }

    // Builds the pattern used for both matching and fallback sorting. The caller owns the result
    // and must destroy it.
    FcPattern* makeRequest(const std::string& family, const FontKey& key) {
        FcPattern* pat = FcPatternCreate();
        if (!family.empty())
            FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, (key.style & kTextBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, (key.style & kTextItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Asks for outline fonts, since openFace turns down faces that cannot be scaled.
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        if (const char* lang = langOfCharSet(key.charSet))
            FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
        // The configuration's rules run before the defaults, so that the defaults fill only what
        // the rules left open.
        FcConfigSubstitute(config_, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        return pat;
    }

    // The families the request itself names: the face name and the aliases bound as strongly as it,
    // not the generic fallbacks the configuration appends weakly.
    static std::vector<std::string> namedFamilies(FcPattern* request) {
        std::vector<std::string> out;
        FcPatternIter it;
        FcPatternIterStart(request, &it);
        if (!FcPatternFindIter(request, &it, FC_FAMILY)) return out;
        for (int i = 0, n = FcPatternIterValueCount(request, &it); i < n; ++i) {
            FcValue v;
            FcValueBinding binding;
            // Strong binding marks a name as part of the request; weakly bound names are skipped,
            // so landing on one of them does not count as finding the font.
            if (FcPatternIterGetValue(request, &it, i, &v, &binding) == FcResultMatch &&
                v.type == FcTypeString && binding == FcValueBindingStrong)
                out.push_back(lower(reinterpret_cast<const char*>(v.u.s)));
        }
        return out;
    }

    // Opens the matched file at emPx and decides which styles have to be imitated. Returns null if
    // the file is missing, unreadable or not scalable; from the moment FreeType has opened the
    // face, sf closes it on the early returns.
    std::unique_ptr<SizedFace> openFace(FcPattern* match, const FontKey& key, double emPx) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        auto sf = std::make_unique<SizedFace>();
        if (FT_New_Face(ft_, reinterpret_cast<const char*>(file), index, &sf->face) != 0) {
            sf->face = nullptr;
            return nullptr;
        }
        // FreeType takes sizes in 1/64 units, and at 72 dpi a point equals a pixel: 13.5 pixels
        // become 864.
        if (!FT_IS_SCALABLE(sf->face) ||
            FT_Set_Char_Size(sf->face, 0, FT_F26Dot6(std::lround(emPx * 64)), 72, 72) != 0)
            return nullptr;
        // The face's own flags, not fontconfig's answer: the system configuration reports a light face
        // as bold when it plans to embolden it itself.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(sf->face, FT_SFNT_OS2));
        // Either sign is enough: a semi-bold face of weight 600 without the bold flag still counts
        // as bold and is not thickened further.
        const bool faceBold =
            (sf->face->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
        sf->synthBold = (key.style & kTextBold) && !faceBold;
        sf->synthItalic = (key.style & kTextItalic) && !(sf->face->style_flags & FT_STYLE_FLAG_ITALIC);
        return sf;
    }

    // Works in three steps: match the name or fall back to sans-serif, read the metrics from an
    // unsized probe face, then open the primary face at the size derived from them. On failure the
    // unique_ptr frees what was built so far.
    std::unique_ptr<SizedFont> open(const FontKey& key) {
        auto f = std::make_unique<SizedFont>();
        f->key = key;
        f->request = makeRequest(key.name, key);
        FcResult res = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, f->request, &res);
        // FcFontMatch returns the closest font even when the name is unknown, so the result is
        // compared with the names asked for.
        const auto wanted = namedFamilies(f->request);
        bool named = false;
        if (match) {
            // A font may carry several family names, such as localised ones; one hit is enough.
            for (auto& fam : families(match))
                if (std::find(wanted.begin(), wanted.end(), lower(fam)) != wanted.end()) named = true;
        }
        if (!named) {
            if (match) FcPatternDestroy(match);
            FcPatternDestroy(f->request);
            // The new request keeps the style and character set, and also replaces the old one for
            // the later fallback sort. The old pattern is destroyed first because f holds only
            // one.
            f->request = makeRequest("sans-serif", key);
            match = FcFontMatch(config_, f->request, &res);
            const auto got = match ? families(match) : std::vector<std::string>{};
            trace("Text: font \"" + key.name + "\" not found, using the default sans face \"" +
                  (got.empty() ? std::string("?") : got.front()) + "\"");
        }
        if (!match) {
            trace("Text: no font available for \"" + key.name + "\"");
            return nullptr;
        }
        // The pixel size comes from the primary face's vertical metrics, the way Windows reads heights.
        FT_Face probe = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetString(match, FC_FILE, 0, &file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (!file || FT_New_Face(ft_, reinterpret_cast<const char*>(file), index, &probe) != 0) {
            FcPatternDestroy(match);
            return nullptr;
        }
        // The metrics below are in font units, up of them to the em.
        double up = probe->units_per_EM > 0 ? probe->units_per_EM : 1000;
        // FreeType gives the descender as a negative number, so it is negated to match the
        // positive usWinDescent.
        double winA = probe->ascender, winD = -probe->descender;
        double strikePos = up * 0.26, strikeSize = up * 0.05;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(probe, FT_SFNT_OS2))) {
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                winA = os2->usWinAscent;
                winD = os2->usWinDescent;
            }
            if (os2->yStrikeoutSize > 0) {
                strikePos = os2->yStrikeoutPosition;
                strikeSize = os2->yStrikeoutSize;
            }
        }
        // Guards the divisions by winA + winD below.
        if (winA + winD <= 0) {
            winA = up * 0.8;
            winD = up * 0.2;
        }
        const double ulPos = probe->underline_position ? probe->underline_position : -up * 0.1;
        const double ulThick = probe->underline_thickness > 0 ? probe->underline_thickness : up * 0.05;
        FT_Done_Face(probe);

        const int32_t h =
            std::clamp(key.height == 0 ? kDefaultCellHeight : key.height, -kMaxPixelHeight, kMaxPixelHeight);
        // A positive height is the whole cell, a negative one the em. With up 2048, winA 1854 and
        // winD 434, a height of 16 gives an em of 14.32 pixels, ascent 13 and descent 3; a height
        // of -16 gives an em of 16, ascent 14 and descent 3, a cell of 17 rows.
        if (h > 0) {
            f->emPx = h * up / (winA + winD);
            f->ascent = int32_t(std::lround(winA * h / (winA + winD)));
            // Taken as the remainder, so rounding cannot make the cell differ from h.
            f->descent = h - f->ascent;
        } else {
            f->emPx = -h;
            f->ascent = int32_t(std::lround(winA * f->emPx / up));
            f->descent = int32_t(std::lround(winD * f->emPx / up));
        }
        // Keeps at least one row in the cell for very small sizes.
        f->ascent = std::max(f->ascent, 1);
        f->descent = std::max(f->descent, 0);
        const double px = f->emPx / up;
        f->underlineThick = std::max(1, int32_t(std::lround(ulThick * px)));
        // FreeType gives the middle of the line, negative below the baseline, hence half the
        // thickness is taken off. With ascent 13, an offset of -2 pixels and thickness 1, the line
        // lies in row 15.
        f->underlinePos = f->ascent - int32_t(std::lround(ulPos * px)) - f->underlineThick / 2;
        f->strikeThick = std::max(1, int32_t(std::lround(strikeSize * px)));
        f->strikePos = f->ascent - int32_t(std::lround(strikePos * px));
        // Must come before the match is destroyed, as openFace reads the file name from it.
        f->primary = openFace(match, key, f->emPx);
        FcPatternDestroy(match);
        if (!f->primary) {
            trace("Text: cannot open a face for \"" + key.name + "\"");
            return nullptr;
        }
        return f;
    }

    // The face that draws a character the primary face lacks: the first of fontconfig's ordered
    // list whose coverage holds it.
    SizedFace* fallbackFor(SizedFont& f, char32_t cp) {
        if (!f.fallbackSet) {
            FcResult res;
            // FcTrue leaves out fonts that add no coverage beyond those before them.
            f.fallbackSet = FcFontSort(config_, f.request, FcTrue, nullptr, &res);
            if (!f.fallbackSet) return nullptr;
        }
        for (int i = 0; i < f.fallbackSet->nfont; ++i) {
            FcPattern* cand = f.fallbackSet->fonts[i];
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(cand, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, cp))
                continue;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(cand, FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(cand, FC_INDEX, 0, &index);
            // The index is part of the key because one collection file can hold several faces.
            const std::string id =
                std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(index);
            auto it = f.fallbacks.find(id);
            if (it == f.fallbacks.end()) {
                // Merges the request into the candidate, which gives openFace a complete pattern.
                // The merged pattern is a separate object and is destroyed after use.
                FcPattern* prepared = FcFontRenderPrepare(config_, f.request, cand);
                auto face = prepared ? openFace(prepared, f.key, f.emPx) : nullptr;
                if (prepared) FcPatternDestroy(prepared);
                // A failed open is stored as null, so the same file is not tried again for the
                // next missing character.
                it = f.fallbacks.emplace(id, std::move(face)).first;
            }
            // The opened face has the last word: if its own character map lacks cp despite the
            // listed coverage, the search goes on.
            if (it->second && FT_Get_Char_Index(it->second->face, cp) != 0) return it->second.get();
        }
        return nullptr;
    }

    // Draws one character to a bitmap of single pixels. If FreeType cannot load or render it, the
    // empty Glyph is returned and the rest of the string is still drawn.
    Glyph render(SizedFont& f, char32_t cp) {
        Glyph g;
        SizedFace* sf = f.primary.get();
        FT_UInt gi = FT_Get_Char_Index(sf->face, cp);
        // Index 0 means the face lacks the character. If no fallback has it either, index 0 is
        // kept and the primary face's missing-glyph shape is drawn.
        if (gi == 0) {
            if (SizedFace* other = fallbackFor(f, cp)) {
                sf = other;
                gi = FT_Get_Char_Index(sf->face, cp);
            }
        }
        // Embedded bitmaps cannot be slanted or thickened, so they are disabled when a style is
        // imitated.
        const bool synth = sf->synthBold || sf->synthItalic;
        if (FT_Load_Glyph(sf->face, gi, FT_LOAD_TARGET_MONO | (synth ? FT_LOAD_NO_BITMAP : 0)) != 0) return g;
        FT_GlyphSlot slot = sf->face->glyph;
        FT_Pos advance = slot->advance.x;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (sf->synthItalic) {
                FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
                FT_Outline_Transform(&slot->outline, &shear);
            }
            if (sf->synthBold) {
                // Thickens by a 24th of the em, rounded to whole pixels and at least one. An em of
                // 40 gives 107, and (107 + 32) & ~63 is 128, two pixels.
                const FT_Pos strength = std::max<FT_Pos>(64, (std::lround(f.emPx * 64 / 24) + 32) & ~63);
                FT_Outline_EmboldenXY(&slot->outline, strength, 0);
                FT_Outline_Translate(&slot->outline, strength / 2, 0);
                // The glyph grew wider by this much, so the pen moves on as much further.
                advance += strength;
            }
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // Rounds from 1/64 pixel to the nearest whole pixel: 461 becomes (461 + 32) >> 6 = 7.
        g.advance = int32_t((advance + 32) >> 6);
        g.width = int32_t(bm.width);
        g.rows = int32_t(bm.rows);
        g.px.assign(size_t(g.width) * size_t(g.rows), 0);
        // Grey bitmaps are cut at half their range: 256 levels give a threshold of 128. The lower
        // bound of 1 keeps zero pixels off.
        const int threshold = std::max(1, bm.num_grays / 2);
        for (int32_t y = 0; y < g.rows; ++y) {
            // Rows may be padded, so the signed pitch and not the width leads to the next one.
            const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (int32_t x = 0; x < g.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right
                // by 5. Other pixel modes come out blank.
                bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO   ? ((row[x >> 3] >> (7 - (x & 7))) & 1)
                          : bm.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x] >= threshold
                                                                : false;
                g.px[size_t(y) * size_t(g.width) + size_t(x)] = on;
            }
        }
        return g;
    }

    FT_Library ft_ = nullptr;
    FcConfig* config_ = nullptr;
    bool initTried_ = false;
    std::string configFile_;
    // Most recently used first. A list lets font() reorder entries without moving the fonts.
    std::list<std::unique_ptr<SizedFont>> fonts_;
    // Sum of glyphBytes over fonts_; makeRoom and glyph compare it with the cache limits.
    size_t glyphBytes_ = 0;
};

// Built on first use. The language makes that step thread safe, but the engine's methods take no
// lock, so calls into it must not overlap.
FontEngine& engine() {
    static FontEngine e;
    return e;
}

// Sets full rows from the left edge to width. Rows outside the mask are clipped, so a line placed
// below the cell simply disappears.
void fillRows(TextMask& m, int32_t top, int32_t count, int32_t width) {
    for (int32_t y = std::max(top, 0); y < std::min(top + count, m.height); ++y)
        for (int32_t x = 0; x < width; ++x)
            m.bits[size_t(y) * size_t(m.rowBytes) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
}

}  // namespace

// Measures the whole string first, then allocates the mask and draws, so the size limits are
// checked before memory is taken. On false the mask is left empty.
bool TextRasterise(const TextFontSpec& spec, std::string_view utf8, TextMask& mask) {
    mask = TextMask{};
    FontEngine& e = engine();
    if (!e.ready()) return false;
    SizedFont* f = e.font(spec);
    if (!f) return false;
    const std::u32string text = decodeUtf8(utf8);
    if (int64_t(text.size()) > kMaxExtent) {
        trace("Text: a string of " + std::to_string(text.size()) + " characters is too long to draw");
        return false;
    }
    // Trimmed only between strings: the pointers below must stay valid while one is drawn.
    e.makeRoom(*f);
    // Declared outside the loop because glyphs may point into it until drawing ends.
    std::deque<Glyph> spill;
    std::vector<const Glyph*> glyphs;
    glyphs.reserve(text.size());
    int64_t cx = 0;
    for (char32_t cp : text) {
        glyphs.push_back(&e.glyph(*f, cp, spill));
        cx += glyphs.back()->advance;
    }
    const int64_t cy = int64_t(f->ascent) + f->descent;
    // Rounds a row up to whole 32-bit units: a width of 33 needs 5 bytes, padded to 8, so w is 64.
    const int64_t w = ((cx + 7) / 8 + 3) / 4 * 4 * 8;
    // An empty string has no width and returns false here without a trace line.
    if (cx <= 0 || cy <= 0 || cx > kMaxExtent || cy > kMaxExtent || w * cy > kMaxMaskBits) {
        if (cx > kMaxExtent || cy > kMaxExtent || w * cy > kMaxMaskBits)
            trace("Text: the text image would be " + std::to_string(cx) + "x" + std::to_string(cy) +
                  ", too large");
        return false;
    }
    mask.width = int32_t(cx);
    mask.height = int32_t(cy);
    mask.rowBytes = int32_t(w / 8);
    mask.bits.assign(size_t(mask.rowBytes) * size_t(cy), 0);
    int32_t pen = 0;
    for (const Glyph* g : glyphs) {
        // Puts the baseline ascent rows below the top: with ascent 13 and top 10 the glyph starts
        // in row 3. Either offset can be negative, and the loops then begin at the first pixel
        // inside the mask.
        const int32_t ox = pen + g->left, oy = f->ascent - g->top;
        for (int32_t y = std::max(0, -oy); y < g->rows && oy + y < mask.height; ++y) {
            uint8_t* row = mask.bits.data() + size_t(oy + y) * size_t(mask.rowBytes);
            const uint8_t* src = g->px.data() + size_t(y) * size_t(g->width);
            for (int32_t x = std::max(0, -ox); x < g->width && ox + x < int32_t(w); ++x)
                if (src[x]) row[(ox + x) >> 3] |= uint8_t(0x80 >> ((ox + x) & 7));
        }
        pen += g->advance;
    }
    // The lines span the full advance width, spaces included.
    if (spec.style & kTextUnderline) fillRows(mask, f->underlinePos, f->underlineThick, mask.width);
    if (spec.style & kTextStrikeOut) fillRows(mask, f->strikePos, f->strikeThick, mask.width);
    return true;
}

// Null switches tracing off. Set it before the first drawing call to receive the messages from
// setup.
void TextEngineSetTraceSink(void (*sink)(const std::string&)) {
    g_traceSink = sink;
}

std::string TextEngineConfigFile() {
    FontEngine& e = engine();
    // Forces setup, so the answer is settled even if nothing has been drawn. It is empty when the
    // system configuration is in use.
    e.ready();
    return e.configFile();
}

void TextEngineFlush() {
    engine().flush();
}

// Does not trigger setup; before any drawing the counts are zero.
TextCacheUse TextEngineCacheUse() {
    return engine().use();
}

}  // namespace rok
