// Whole-file reading and writing and big-endian fields for the small still-picture units.
#pragma once

#include <cstdint>
#include <vector>

namespace rok {

// The whole file, refused (image error 1) above `limit` bytes; open and read faults are the file errors.
std::vector<uint8_t> StillReadAll(const char* name, int64_t limit);
// Replaces the file with `data`; a file that cannot be created is image error 11.
void StillWriteAll(const char* name, const std::vector<uint8_t>& data);

inline uint32_t Be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace rok
