// GB18030, GBK and UTF-8 through iconv; the lead and second bytes decide where a character ends.
#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace codepage {
namespace {

const std::string_view kEuro = "\xE2\x82\xAC";
const char kGbkEuro = '\x80';

// Bytes of the multi-byte character starting at `i`: GBK and GB18030 pairs, GB18030 fours
// (lead, digit, lead, digit); 1 for a single byte or a broken piece.
size_t charLength(std::string_view s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= s.size()) return 1;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second >= 0x30 && second <= 0x39) return i + 3 < s.size() ? 4 : s.size() - i;
    return 2;
}

size_t utf8Length(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (size_t i = 1; i < n; ++i)
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
    return n;
}

// One iconv pass. With `lossy` an unmappable or broken input piece is skipped and `replacement`
// is written instead; without it the first such piece fails the call. From a two-byte code page a
// lone 0x80 is GBK's euro sign, which GB18030 writes as two bytes.
bool convert(const char* to, const char* from, std::string_view in, std::string& out, bool lossy,
             std::string_view replacement, bool fromMultiByte) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        const std::string_view rest(src, srcLeft);
        if (fromMultiByte && rest[0] == kGbkEuro) {
            out.append(kEuro);
            ++src;
            --srcLeft;
            continue;
        }
        if (!lossy) {
            ok = false;
            break;
        }
        const size_t skip = fromMultiByte ? charLength(rest, 0) : utf8Length(rest);
        src += skip;
        srcLeft -= skip;
        out.append(replacement);
    }
    if (ok) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buf, dst - buf);
    }
    iconv_close(cd);
    return ok;
}

// UTF-8 to GB18030 with the euro sign as GBK's byte, so that GBK texts keep their bytes.
bool toGb18030(std::string_view utf8, std::string& out, bool lossy) {
    out.clear();
    for (;;) {
        const size_t euro = utf8.find(kEuro);
        if (!convert("GB18030", "UTF-8", utf8.substr(0, euro), out, lossy, "?", false)) return false;
        if (euro == std::string_view::npos) return true;
        out += kGbkEuro;
        utf8.remove_prefix(euro + kEuro.size());
    }
}

}  // namespace

bool gb18030ToUtf8(std::string_view bytes, std::string& out) {
    out.clear();
    return convert("UTF-8", "GB18030", bytes, out, false, {}, true);
}

bool utf8ToGb18030(std::string_view utf8, std::string& out) {
    return toGb18030(utf8, out, false);
}

std::string gb18030ToUtf8Lossy(std::string_view bytes) {
    std::string out;
    convert("UTF-8", "GB18030", bytes, out, true, "\xEF\xBF\xBD", true);
    return out;
}

size_t gb18030PrefixLength(std::string_view bytes, size_t maxBytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t len = charLength(bytes, i);
        if (i + len > maxBytes) break;
        i += len;
    }
    return i;
}

std::string utf8ToGb18030Field(std::string_view utf8, size_t maxBytes) {
    std::string out;
    toGb18030(utf8, out, true);
    out.resize(gb18030PrefixLength(out, maxBytes));
    return out;
}

bool gbkToUtf8(std::string_view gbk, std::string& out) {
    out.clear();
    return convert("UTF-8", "GBK", gbk, out, false, {}, true);
}

std::string utf8ToGbkLossy(std::string_view utf8) {
    std::string out;
    convert("GBK", "UTF-8", utf8, out, true, "?", false);
    return out;
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() * 2);
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace codepage
