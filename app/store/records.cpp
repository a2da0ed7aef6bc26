// Field access of the album records: little-endian integers and length-prefixed GB18030 texts.
#include "app/store/records.h"

#include "platform/codepage.h"

#include <algorithm>

namespace pub {

// Builds the number low byte first, so the result does not depend on the host's byte order: 2C 01
// 00 00 gives 300.
template <size_t N>
int32_t RawRecord<N>::getInt(size_t offset) const {
    // The top byte is cast before shifting because a byte promotes to int, where 0x80 << 24 would
    // not fit.
    uint32_t v = bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                 static_cast<uint32_t>(bytes[offset + 3]) << 24;
    return static_cast<int32_t>(v);
}

template <size_t N>
void RawRecord<N>::setInt(size_t offset, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <size_t N>
std::string RawRecord<N>::getTextBytes(size_t offset, size_t width) const {
    size_t len = std::min<size_t>(bytes[offset], width);  // a length byte beyond the field is clamped
    return std::string(reinterpret_cast<const char*>(&bytes[offset + 1]), len);
}

template <size_t N>
std::string RawRecord<N>::getText(size_t offset, size_t width) const {
    return codepage::gb18030ToUtf8Lossy(getTextBytes(offset, width));
}

template <size_t N>
void RawRecord<N>::setTextBytes(size_t offset, size_t width, const std::string& stored) {
    // The largest field width is 255, so the length fits its one byte. Bytes after a shorter new
    // text keep their old values.
    size_t len = codepage::gb18030PrefixLength(stored, width);
    bytes[offset] = static_cast<uint8_t>(len);
    std::copy_n(stored.begin(), len, bytes.begin() + offset + 1);
}

template <size_t N>
void RawRecord<N>::setText(size_t offset, size_t width, const std::string& utf8) {
    setTextBytes(offset, width, codepage::utf8ToGb18030Field(utf8, width));
}

int32_t TPicRec::UsedStayTime() const {
    return std::clamp(StayTime(), kMinStayTime, kMaxStayTime);
}

// The member bodies exist only in this file, so a record type of another size needs its own line
// here or it will not link.
template struct RawRecord<91>;
template struct RawRecord<324>;
template struct RawRecord<344>;

std::string trimText(const std::string& s) {
    // The unsigned comparison keeps UTF-8 bytes above 127, which a signed char would make negative
    // and trim. An all-blank text ends with b == e and gives "".
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

}  // namespace pub
