// PNG service calls over libpng: header probe, whole-picture read and write. libpng leaves a failing
// call by a long jump, which these calls keep inside themselves: no call ever exits or throws.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct TesselPngHeader {
    int32_t width, height;
    int32_t bit_depth, color_type, interlace, compression, filter;
    int32_t has_trns;  // a transparency chunk gives some colours alpha
};

// Receives a warning's text; may be null.
typedef void (*TesselPngWarningFn)(const char* text);

enum {
    TESSEL_PNG_OK = 0,
    TESSEL_PNG_OPEN = 1,       // the file cannot be opened or created
    TESSEL_PNG_SIGNATURE = 2,  // not a PNG file
    TESSEL_PNG_INIT = 3,       // libpng's records could not be made
    TESSEL_PNG_ERROR = 4,      // libpng reported an error; its text is in `message`
    TESSEL_PNG_SIZE = 5,       // the picture does not fit the buffer given
};

// Pictures wider or taller than this are refused before decoding.
constexpr int32_t kPngMaxSide = 30000;

int tessel_png_info(const char* file, TesselPngHeader* header, char* message, size_t messageSize,
                    TesselPngWarningFn warning);
// Decodes to 8-bit samples with rows `width × channels` bytes apart, from the top. channels 1: grey
// levels or palette indexes, one byte each (palette files fill `palette` with blue, green, red
// triples, up to 256); 3: blue, green, red; 4: blue, green, red, alpha (transparency chunks become
// alpha, pictures without any are opaque).
int tessel_png_read(const char* file, int32_t channels, uint8_t* pixels, size_t capacity, uint8_t* palette,
                    char* message, size_t messageSize, TesselPngWarningFn warning);
// Encodes rows of `channels` bytes a pixel (1 with a 256-entry blue, green, red palette; 3 blue, green,
// red; 4 with alpha) at zlib level 0..9.
int tessel_png_write(const char* file, const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                     const uint8_t* palette, int32_t level, char* message, size_t messageSize,
                     TesselPngWarningFn warning);
}
