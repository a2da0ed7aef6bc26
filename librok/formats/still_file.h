// What the library's own still-picture readers and writers share: the state of one open file, reading
// its stored rows, writing rows bottom-up and reading its compressed data.
#pragma once

#include <cstdint>

#include "librok/imaging/qimg.h"

namespace rok {

struct ImgFile {
    int32_t file = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t bpp = 0;  // as delivered
    int64_t fileSize = 0;
    int64_t colourOffset = 0;
    int64_t colourBytes = 0;
    int64_t dataOffset = 0;
    uint8_t* cmpsData = nullptr;  // tracked block
    int64_t cmpsSize = 0;
    int32_t colourEntryBytes = 0;
    int32_t colourFirst = 0;
    int64_t rowBytes = 0;   // one stored row
    int64_t dataBytes = 0;  // all stored rows
    bool compressed = false;
    bool supported = false;
    bool bottomUp = false;
    bool os2 = false;
};

// Stored bytes of a row of `width` pixels at `bits` per pixel (1, 4 or whole bytes).
int64_t StoredRowBytes(int32_t width, int32_t bits);

inline uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}
inline void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}
// A four-character chunk or tag name as the little-endian word the file stores.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Opens the file for reading, clears the state and reads up to `count` header bytes into `header`
// (the rest zero); returns how many the file held.
int64_t StillOpen(ImgFile* f, const char* name, uint8_t* header, int64_t count);
// Closes the file and frees the compressed data.
void StillClose(ImgFile* f);
// Sides outside what an image can have: the memory error the allocation would give, raised before any
// size is computed from them.
void StillCheckSides(const ImgFile* f);
// The file holds `bytes` from `offset` on; else image error 9 (a declared size the file cannot hold).
void StillNeed(const ImgFile* f, int64_t offset, int64_t bytes);

// Reads stored row i (each rowBytes plus `padding`) into image row i, or height - 1 - i when the file is
// stored bottom-up. `convert` turns one stored row into one image row.
using RowConvert = void (*)(const ImgFile* f, const uint8_t* stored, uint8_t* row);
void Dsk2Mem_(ImgFile* f, Qimg* img, int64_t padding, RowConvert convert = nullptr);
// Reads from the pixel data offset to the end of the file into cmpsData.
void GetCmpsData_(ImgFile* f);

// Deletes an existing file and creates it anew; the handle.
int32_t StillCreate(const char* name);
// Writes the image rows from the last to the first, each followed by `padding` zero bytes.
void Mem2Dsk_(int32_t file, const Qimg* img, int64_t padding);

// Pixels of an 8-bit image outside [first, first + count) of its palette: image error 9.
void StillCheckIndexes(const Qimg* img, int32_t first, int32_t count);
// The information every still file gives: size, depth, one frame and, when compressed, the run-length
// coding with its number.
struct FFInfoRec;
void StillInfo(const ImgFile* f, int32_t format, int32_t bitsStored, int32_t compression, FFInfoRec* rec);
// Hands the loaded picture to the caller's record, freeing what it held.
void StillDeliver(Qimg* loaded, Qimg* img);

}  // namespace rok
