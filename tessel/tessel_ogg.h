// Ogg service calls: Vorbis sound read from the first Vorbis stream of a file, and files written with
// Vorbis sound and Theora pictures. Sound crosses as interleaved 16-bit samples, pictures as 24-bit rows
// from the top in blue, green, red order. Messages go to the handler installed with MOSLErrorFuncSet.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct TesselOgg* tessel_ogg_handle;

extern "C" {
// Reading. Null when the file holds no Vorbis stream this reader decodes.
tessel_ogg_handle ogg_open(const char* fileName);
// The sound's rate, channels, length in samples and nominal bit rate (0 when the file states none);
// 1 on success, 0 on a writing handle.
int ogg_audio_get_info(tessel_ogg_handle h, int32_t* rate, int32_t* channels, int64_t* samples,
                       int32_t* bitRate);
// Makes sample n, counted from 1, the next one read; returns its position counted from 0, or -1.
int64_t ogg_audio_seek(tessel_ogg_handle h, int64_t n);
// Reads up to `count` samples (each of all channels) into `samples`; returns how many, 0 at the end,
// -1 on failure. A later part of a chained file with another rate or channel count counts as the end.
int32_t ogg_audio_read(tessel_ogg_handle h, int16_t* samples, int32_t count);

// Writing. A width above 0 gives a Theora stream of that size at `fps`, coded at `videoBitRate` bit/s
// when above 0, else at `videoQuality` (0 to 10); a rate above 0 gives a Vorbis stream coded at
// `audioQuality` (-1 to 10). `reserved` is -1. Null on failure.
tessel_ogg_handle ogg_create(const char* fileName, int32_t width, int32_t height, double fps,
                             double videoQuality, int32_t videoBitRate, int32_t sampleRate, int32_t channels,
                             double audioQuality, int32_t reserved);
// One picture of width × height × 3 bytes; returns the bytes taken, below 1 on failure.
int64_t ogg_video_write_bgr24(tessel_ogg_handle h, const uint8_t* pixels, size_t size);
// `count` samples; returns the bytes taken, below 0 on failure.
int64_t ogg_audio_write(tessel_ogg_handle h, const int16_t* samples, int32_t count);
// Finishes a written file (removed when it could not be completed) or ends a reader; 1 on success.
int ogg_close(tessel_ogg_handle h);
// Ends a writer without finishing it: the file is removed.
void ogg_discard(tessel_ogg_handle h);
}
