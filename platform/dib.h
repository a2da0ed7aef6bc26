// DIB sections and packed DIBs: the Windows bitmap layouts (40-byte header, bottom-up rows padded to 4).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // positive: bottom-up rows
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
    uint8_t blue, green, red, reserved;
};
static_assert(sizeof(RgbQuad) == 4);

constexpr uint32_t kBiRgb = 0, kBiBitFields = 3;

// A DIB section: the header, a colour table for 8 bits, and its own bottom-up pixel rows.
// A handle is a pointer to it.
struct DibSection {
    BitmapInfoHeader header;
    RgbQuad colors[256];
    uint8_t* bits;
    int32_t rowBytes;
};

// What GetObject gives for a bitmap.
struct BitmapDescription {
    int32_t width, height, rowBytes, bitCount;
    uint8_t* bits;
};

// Bytes of one row of width pixels, padded to a multiple of 4.
inline int64_t DibRowBytes(int64_t width, int32_t bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

// Zero-filled section; null for a bad size (width or height outside 1..30000, over 2 GiB) or bit count
// other than 1, 4, 8, 15, 16, 24, 32. A negative height gives a top-down section.
DibSection* DibCreate(int32_t width, int32_t height, int32_t bitCount, const RgbQuad* colors = nullptr);
// False for a pointer that is not a live section.
bool DibDelete(DibSection* dib);
bool DibIsLive(const DibSection* dib);
bool DibDescribe(const DibSection* dib, BitmapDescription& out);
// Row y counted from the top of the picture.
uint8_t* DibRow(DibSection* dib, int32_t y);
const uint8_t* DibRow(const DibSection* dib, int32_t y);
int32_t DibWidth(const DibSection* dib);
int32_t DibHeight(const DibSection* dib);  // absolute value

// Packed DIB: one block holding header, colour table and rows.
void* PackedDibAlloc(size_t bytes);
bool PackedDibFree(void* block);
bool PackedDibIsLive(const void* block);
