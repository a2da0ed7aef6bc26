// XPM pictures through libXpm, which parses and writes the text; the colour names are resolved here,
// since no display is involved.
#include "tessel/tessel_xpm.h"

#include <X11/xpm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t kMaxSide = 30000;

// Makes one key of the spellings of a name: "Light Gray" and "lightgray" both become "lightgray".
// Table entries and lookups must both pass through here. The uint8_t cast keeps tolower from
// receiving a negative value.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// The X colour names, from the system's table when it has one.
const std::map<std::string, uint32_t>& namedColours() {
    // Built once, on the first lookup of a colour name, and shared by later calls. The ten
    // built-in names serve when no system table is found; entries read from a table replace them.
    static const std::map<std::string, uint32_t> table = [] {
        std::map<std::string, uint32_t> names = {
            {"black", 0x000000}, {"white", 0xFFFFFF},  {"red", 0xFF0000},  {"green", 0x00FF00},
            {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF}, {"magenta", 0xFF00FF},
            {"gray", 0xBEBEBE},  {"grey", 0xBEBEBE}};
        for (const char* path : {"/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"}) {
            std::ifstream in(path);
            std::string line;
            while (std::getline(in, line)) {
                unsigned r = 0, g = 0, b = 0;
                int used = 0;
                if (line.empty() || line[0] == '!') continue;
                // %n stores where the name starts and is not counted in the result, hence 3 and
                // not 4.
                if (std::sscanf(line.c_str(), " %u %u %u %n", &r, &g, &b, &used) != 3 || r > 255 || g > 255 ||
                    b > 255)
                    continue;
                names[lower(line.substr(size_t(used)))] = r << 16 | g << 8 | b;
            }
            // Only a file that was opened and read through sets eof; one that could not be opened
            // does not, and the next path is tried.
            if (in.eof()) break;
        }
        return names;
    }();
    return table;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(uint8_t(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// 0xRRGGBB of a colour text; "None" and unknown names are black.
uint32_t parseColour(const char* text) {
    if (!text) return 0;
    if (text[0] == '#') {
        const size_t n = std::strlen(text + 1);
        // Accepts 1 to 4 digits a component, that is 3, 6, 9 or 12 in all. "#F80" gives 15 × 17 =
        // 255, 8 × 17 = 136 and 0, so 0xFF8800; of "#FFFF80000000" the upper two digits of each
        // group remain, giving 0xFF8000.
        if (n == 0 || n % 3 != 0 || n > 12) return 0;
        const size_t digits = n / 3;
        uint32_t rgb = 0;
        for (size_t c = 0; c < 3; ++c) {
            uint32_t v = 0;
            for (size_t i = 0; i < digits; ++i) {
                const int h = hexValue(text[1 + c * digits + i]);
                if (h < 0) return 0;
                v = v << 4 | uint32_t(h);
            }
            // Keep the top 8 bits of each component.
            v = digits >= 2 ? v >> (4 * (digits - 2)) : v * 17;
            rgb = rgb << 8 | v;
        }
        return rgb;
    }
    const auto& names = namedColours();
    const auto it = names.find(lower(text));
    return it == names.end() ? 0 : it->second;
}

// Width, height and characters per pixel from the values line, checked against the file's size before
// libXpm allocates anything: every pixel takes its characters in the file.
bool plausible(const char* fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t i = 0;
    while (i < text.size()) {
        // Comments are skipped whole, so a quote inside one is not taken for the start of the
        // values line.
        if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) return false;
            i = end + 2;
        } else if (text[i] == '"') {
            break;
        } else {
            ++i;
        }
    }
    long long w = 0, h = 0, colours = 0, cpp = 0;
    if (i >= text.size() ||
        std::sscanf(text.c_str() + i + 1, "%lld %lld %lld %lld", &w, &h, &colours, &cpp) != 4)
        return false;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || colours < 1 || cpp < 1 || cpp > 8) return false;
    const long long size = (long long)text.size();
    // A 100 × 50 picture with 2 characters a pixel needs a file of at least 10,000 bytes. The
    // colour table is held to the same test, as each entry spells out its characters.
    return w * h * cpp <= size && colours * cpp <= size;
}

}  // namespace

// Meant to be called twice: with null `pixels` it only reports the size, then with a buffer of
// width × height × 3 bytes it fills it. The file is parsed anew each time, so a size that no
// longer matches is refused. Returns 0 on success, 1 on failure.
extern "C" int ReadXpm(const char* fileName, XpmPicture* picture) {
    if (!fileName || !picture || !plausible(fileName)) return 1;
    XpmImage image{};
    if (XpmReadFileToXpmImage(const_cast<char*>(fileName), &image, nullptr) != XpmSuccess) return 1;
    int result = 0;
    if (!picture->pixels) {
        picture->width = int32_t(image.width);
        picture->height = int32_t(image.height);
    } else if (uint32_t(picture->width) != image.width || uint32_t(picture->height) != image.height) {
        result = 1;
    } else {
        std::vector<uint32_t> table(image.ncolors);
        for (unsigned i = 0; i < image.ncolors; ++i) {
            const XpmColor& c = image.colorTable[i];
            // Takes the richest description a colour has: colour first, then grey, four-level grey
            // and mono. With none of them the pointer is null, which parseColour turns into black.
            const char* text = c.c_color    ? c.c_color
                               : c.g_color  ? c.g_color
                               : c.g4_color ? c.g4_color
                                            : c.m_color;
            table[i] = parseColour(text);
        }
        const size_t pixels = size_t(image.width) * image.height;
        uint8_t* out = picture->pixels;
        for (size_t i = 0; i < pixels; ++i, out += 3) {
            const uint32_t rgb = image.data[i] < image.ncolors ? table[image.data[i]] : 0;
            // Blue first, without padding between rows: 0xFF8800 is stored as 00, 88, FF.
            out[0] = uint8_t(rgb);
            out[1] = uint8_t(rgb >> 8);
            out[2] = uint8_t(rgb >> 16);
        }
    }
    XpmFreeXpmImage(&image);
    return result;
}

extern "C" int WriteXpm(const char* fileName, const XpmPicture* picture) {
    if (!fileName || !picture || !picture->pixels || picture->width < 1 || picture->height < 1) return 1;
    const size_t pixels = size_t(picture->width) * size_t(picture->height);
    std::vector<unsigned> data(pixels);
    std::unordered_map<uint32_t, unsigned> index;
    std::vector<uint32_t> colours;
    const uint8_t* in = picture->pixels;
    for (size_t i = 0; i < pixels; ++i, in += 3) {
        const uint32_t rgb = uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        // Numbers colours in order of first appearance. try_emplace leaves an existing entry
        // alone, so a repeated colour gets its first number back.
        const auto [it, added] = index.try_emplace(rgb, unsigned(colours.size()));
        if (added) colours.push_back(rgb);
        data[i] = it->second;
    }
    // Pixel characters: the printable ones a C string holds without an escape.
    std::string alphabet;
    for (char c = ' '; c <= '~'; ++c)
        if (c != '"' && c != '\\') alphabet.push_back(c);
    unsigned cpp = 1;
    // The alphabet has 95 - 2 = 93 characters, so 93 colours fit one character and the 94th makes
    // it two, with room for 8649. 24-bit colours never need more than four.
    for (size_t room = alphabet.size(); room < colours.size(); room *= alphabet.size()) ++cpp;
    // Sized up front and not resized afterwards, because `table` keeps pointers into these strings
    // until the file is written.
    std::vector<std::string> strings(colours.size()), values(colours.size());
    std::vector<XpmColor> table(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        size_t n = i;
        // Writes i in base 93, lowest digit first: colour 94 is 1 + 1 × 93 and becomes "!!". Since
        // i is below 93 to the power cpp, no two colours share a string.
        for (unsigned k = 0; k < cpp; ++k, n /= alphabet.size())
            strings[i].push_back(alphabet[n % alphabet.size()]);
        // Exactly "#RRGGBB" and the closing zero.
        char text[8];
        std::snprintf(text, sizeof text, "#%06X", colours[i]);
        values[i] = text;
        table[i] = {};
        table[i].string = strings[i].data();
        table[i].c_color = values[i].data();
    }
    // Only borrows the vectors' memory, so unlike the image in ReadXpm it must not go to
    // XpmFreeXpmImage.
    XpmImage image{};
    image.width = unsigned(picture->width);
    image.height = unsigned(picture->height);
    image.cpp = cpp;
    image.ncolors = unsigned(colours.size());
    image.colorTable = table.data();
    image.data = data.data();
    return XpmWriteFileFromXpmImage(const_cast<char*>(fileName), &image, nullptr) == XpmSuccess ? 0 : 1;
}
