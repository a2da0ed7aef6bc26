// JPEG service calls over libjpeg-turbo: whole-file probe, read and write of 24-bit pictures.
#pragma once

#include <cstddef>
#include <cstdint>

// Pictures larger than this (width × height × components) are refused before decoding.
constexpr int64_t kJpegMaxBytes = int64_t(1) << 30;
constexpr int32_t kJpegMaxSide = 30000;

// All calls return 0 on success and nonzero on failure; no call ever exits or throws.
// Components are 1 (grey) or 3 (colour: the rows are blue, green, red from the top).
extern "C" {
int info_JPEG_file(const char* fileName, int32_t* width, int32_t* height, int32_t* components);
// Decodes into `pixels`, which holds `capacity` bytes; a picture that does not fit fails.
int read_JPEG_file(const char* fileName, uint8_t* pixels, size_t capacity, int32_t* width, int32_t* height,
                   int32_t* components);
// Encodes 24-bit rows (blue, green, red) at quality 0..100. The file is replaced only when the
// whole picture was written.
int write_JPEG_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t quality);
}
