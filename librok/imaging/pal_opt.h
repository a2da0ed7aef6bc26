// Palette reduction on a 64 x 64 x 64 colour grid, mapping onto a fixed palette, and per-channel remapping.
#pragma once

#include <cstdint>

#include "librok/imaging/qimg.h"

// Weights of the colour distance: the squares of 30, 59 and 11.
constexpr int32_t kPalWeightR = 900, kPalWeightG = 3481, kPalWeightB = 121;
constexpr int32_t kPalGrid = 64, kPalCells = kPalGrid * kPalGrid * kPalGrid;

struct PalBox {
    int32_t min[3], max[3];  // red, green, blue bounds in 6-bit units, inclusive
    int32_t extent[3];
    int64_t size;      // weighted size: extents squared times the axis weights
    __int128 var[3];   // weighted variance per axis, kept exact so every machine splits alike
    int32_t split[3];  // last plane of the lower half per axis
};

// The quantiser state. Cell index: R6 + 64 x G6 + 4096 x B6; -1 absent, else pixels - 1 (saturating),
// and after PalReduce the palette index of the cell's colour.
struct PalQuant {
    int32_t hist[kPalCells];
    int32_t distinct;
    int32_t wanted;
    int32_t boxCount;
    uint8_t palette[768];
    int32_t correction[256];
    PalBox boxes[256];
};

// One state serves the whole library; these run on the state the caller passes.
PalQuant* PalInit(PalQuant* q);  // allocates when q is null ("PalOpt.PalInit.quantP"), then clears
void PalDone(PalQuant*& q);
void PalCountColors(PalQuant* q, const Qimg* img);
void PalReduce(PalQuant* q, int32_t wanted);
// dst becomes 8-bit at src's size with the reduced palette; src and dst may be one record.
void PalRemap(PalQuant* q, Qimg* src, Qimg* dst);

// The whole reduction of one picture to 256 colours.
void ConvTo8bit(Qimg* src, Qimg* dst);

// Index of the entry nearest to (r, g, b) among the first n of a blue-green-red palette; 0 for n <= 0.
int32_t PalNearest(const uint8_t* palette, int32_t n, int32_t r, int32_t g, int32_t b);
// Maps a 24-bit source onto the first n entries; dst becomes 8-bit with all 768 palette bytes.
void Remap24ToFixedPal(const Qimg* src, Qimg* dst, const uint8_t* palette, int32_t n);
