// Code page 936 (GBK) <-> UTF-8 conversion for record files, and byte-width cuts that keep characters whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace codepage {

// Strict conversions: false (and `out` unspecified) when a byte sequence or character has no mapping.
bool gbkToUtf8(std::string_view gbk, std::string& out);
bool utf8ToGbk(std::string_view utf8, std::string& out);

// Lenient forms: an unmappable piece becomes U+FFFD (to UTF-8) or '?' (to GBK).
std::string gbkToUtf8Lossy(std::string_view gbk);
std::string utf8ToGbkLossy(std::string_view utf8);

std::string latin1ToUtf8(std::string_view latin1);

// The longest prefix of a GBK byte string that fits `maxBytes` without splitting a double-byte character.
size_t gbkPrefixLength(std::string_view gbk, size_t maxBytes);

// UTF-8 text cut so that its GBK form fits `maxBytes`; returns the GBK bytes.
std::string utf8ToGbkField(std::string_view utf8, size_t maxBytes);

}  // namespace codepage
