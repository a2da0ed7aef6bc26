// XPM service calls over libXpm: whole-file read and write of 24-bit pictures.
#pragma once

#include <cstdint>

// The picture record the calls share. Pixels are 24-bit rows from the top, blue, green, red.
struct XpmPicture {
    int32_t width;
    int32_t height;
    int32_t reserved;  // neither set nor read
    uint8_t* pixels;
    int32_t zero;
};

// Both return 0 on success and nonzero on failure; no call ever exits or throws.
extern "C" {
// With null pixels, fills width and height; else fills the pixels of a picture of exactly that size.
int ReadXpm(const char* fileName, XpmPicture* picture);
// Writes width × height pixels, one table entry per distinct colour.
int WriteXpm(const char* fileName, const XpmPicture* picture);
}
