// CINE movie service calls: high-speed camera recordings, read only. A file is a 44-byte file header, a
// 40-byte bitmap header, a setup block, a table of 64-bit image offsets and the images; each image is an
// annotation block (its own size first, the image's size last) followed by uncompressed pixels in rows
// from the bottom (from the top when the bitmap height is negative), without row padding. Monochrome
// images hold 8 or 16 bits per pixel, colour images 24 or 48 bits as blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct TesselCine* tessel_cine_handle;

extern "C" {
// Fills the picture size, the stored bits per pixel (8, 16, 24 or 48), the bits of the pictures that
// cine_read delivers (8 grey or 24 colour), the frame count and the frame rate in whole frames per
// second. Returns 1 for a movie these calls decode, 0 otherwise (the outputs then unchanged).
int cine_info(const char* fileName, int32_t* width, int32_t* height, int32_t* storedBits, int32_t* bits,
              int32_t* frames, int32_t* fps);
// Null when the file is not a movie cine_info accepts.
tessel_cine_handle cine_open(const char* fileName);
// Makes frame n (from 0) the next one cine_read delivers. 1 on success, 0 when the frame does not exist
// or its image lies outside the file.
int cine_seek(tessel_cine_handle h, int32_t frame);
// Fills `size` bytes (width × height × bits / 8, rows from the top) with the next frame and moves past it;
// 16-bit samples are scaled to 8 bits by the white level the bitmap header gives. 1 on success, else 0.
int cine_read(tessel_cine_handle h, uint8_t* pixels, size_t size);
void cine_close(tessel_cine_handle h);
}
