// Code page 936 (GBK) <-> UTF-8 through iconv; GBK lead bytes decide where characters end.
#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace codepage {
namespace {

bool isGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// One iconv pass. With `lossy` an unmappable or broken input piece is skipped and `replacement`
// is written instead; without it the first such piece fails the call.
bool convert(const char* to, const char* from, std::string_view in, std::string& out, bool lossy,
             std::string_view replacement, bool fromGbk) {
    out.clear();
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
        if (!lossy) {
            ok = false;
            break;
        }
        // Skip one character of input: a GBK pair or a whole UTF-8 sequence where possible.
        size_t skip = 1;
        unsigned char c = static_cast<unsigned char>(*src);
        if (fromGbk) {
            if (isGbkLead(c) && srcLeft >= 2) skip = 2;
        } else if (c >= 0xC0) {
            skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            for (size_t i = 1; i < skip; ++i)
                if (i >= srcLeft || (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) {
                    skip = i;
                    break;
                }
        }
        if (skip > srcLeft) skip = srcLeft;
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

}  // namespace

bool gbkToUtf8(std::string_view gbk, std::string& out) {
    return convert("UTF-8", "GBK", gbk, out, false, {}, true);
}

bool utf8ToGbk(std::string_view utf8, std::string& out) {
    return convert("GBK", "UTF-8", utf8, out, false, {}, false);
}

std::string gbkToUtf8Lossy(std::string_view gbk) {
    std::string out;
    convert("UTF-8", "GBK", gbk, out, true, "\xEF\xBF\xBD", true);
    return out;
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

size_t gbkPrefixLength(std::string_view gbk, size_t maxBytes) {
    size_t i = 0;
    while (i < gbk.size()) {
        size_t len = isGbkLead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
        if (i + len > maxBytes) break;
        i += len;
    }
    return i;
}

std::string utf8ToGbkField(std::string_view utf8, size_t maxBytes) {
    std::string gbk = utf8ToGbkLossy(utf8);
    gbk.resize(gbkPrefixLength(gbk, maxBytes));
    return gbk;
}

}  // namespace codepage
