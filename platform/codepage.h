// Text conversions for record files and tags: GB18030 (the record texts), GBK and Latin-1 to and from
// UTF-8, and byte-width cuts that keep characters whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace codepage {

// Record texts are GB18030: every text GBK can hold keeps its GBK bytes (the euro sign its single
// byte 0x80 too), and every other Unicode character has a four-byte form.
// Strict conversions: false (and `out` unspecified) when a byte sequence is broken.
bool gb18030ToUtf8(std::string_view bytes, std::string& out);
bool utf8ToGb18030(std::string_view utf8, std::string& out);
// Lenient form: a broken piece becomes U+FFFD.
std::string gb18030ToUtf8Lossy(std::string_view bytes);

// The longest prefix of a GB18030 byte string that fits `maxBytes` without splitting a character.
size_t gb18030PrefixLength(std::string_view bytes, size_t maxBytes);

// UTF-8 text cut so that its GB18030 form fits `maxBytes` (broken UTF-8 pieces become '?');
// returns the GB18030 bytes.
std::string utf8ToGb18030Field(std::string_view utf8, size_t maxBytes);

// GBK, as older tags hold it. Strict: false when a byte sequence has no mapping.
bool gbkToUtf8(std::string_view gbk, std::string& out);
// An unmappable piece becomes '?'.
std::string utf8ToGbkLossy(std::string_view utf8);

std::string latin1ToUtf8(std::string_view latin1);

}  // namespace codepage
