// GIF writing over giflib: the LZW coding and the block layout of single and animated files. Palettes are
// given as 256 blue, green, red triples; rows are one index byte a pixel, from the top.
#pragma once

#include <cstdint>

extern "C" {

typedef struct TesselGif TesselGif;

// Null when the file cannot be created.
TesselGif* tessel_gif_create(const char* file);
// The logical screen with its global colour table; 0 on failure.
int tessel_gif_screen(TesselGif* gif, int32_t width, int32_t height, const uint8_t* palette);
// The looping block of an animation (repeating for ever); 0 on failure.
int tessel_gif_loop(TesselGif* gif);
// The graphic control block of the next image: delay in 1/100 s, transparent index or -1, disposal; 0 on
// failure.
int tessel_gif_control(TesselGif* gif, int32_t delay, int32_t transparent, int32_t disposal);
// The next image's descriptor, with a local colour table when `palette` is not null; 0 on failure.
int tessel_gif_image(TesselGif* gif, int32_t left, int32_t top, int32_t width, int32_t height,
                     const uint8_t* palette);
// One row of the current image; 0 on failure.
int tessel_gif_row(TesselGif* gif, const uint8_t* row, int32_t width);
// Finishes and closes the file, also after a failure; 0 when the file could not be completed.
int tessel_gif_close(TesselGif* gif);
}
