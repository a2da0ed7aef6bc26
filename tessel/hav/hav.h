// HAV movies of the newer generation (the layout is in FORMAT.md): open, read, create and write.
// Handles are small positive numbers, 0 meaning failure; every other call returns 0 on success and a
// nonzero code on failure, whose text hav_error_text gives.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    HAV_OK = 0,
    HAV_ERR_HANDLE = 1,    // not an allocated handle, or the wrong mode for the call
    HAV_ERR_OPEN = 2,      // the file cannot be opened or created
    HAV_ERR_FORMAT = 3,    // not this layout, or a size or value the layout does not allow
    HAV_ERR_IO = 4,        // reading or writing failed
    HAV_ERR_END = 5,       // past the last frame or sample
    HAV_ERR_ARGUMENT = 6,  // a value the caller gave is out of range
    HAV_ERR_CODING = 7,    // a picture that does not inflate to its size
    HAV_ERR_MEMORY = 8,
};

constexpr int32_t kHavMaxSide = 30000;
constexpr int64_t kHavMaxFrameBytes = (int64_t(1) << 31) - 1;

int32_t hav_handle_alloc(void);
void hav_handle_free(int32_t handle);
const char* hav_error_text(int32_t code);

int32_t hav_open(int32_t handle, const char* name);
int32_t hav_create(int32_t handle, const char* name);
// Writes the index and closes; a reader just closes.
int32_t hav_close(int32_t handle);

// Reading. A file without pictures reports 0 frames, one without sound 0 sound flags.
int32_t hav_video_get_format(int32_t handle, int32_t* frames, int32_t* codec, int32_t* width, int32_t* height,
                             int32_t* bits, double* fps, int32_t* key_interval);
int32_t hav_audio_get_format(int32_t handle, int64_t* samples, int32_t* flags, int32_t* rate,
                             int32_t* channels, int32_t* bits);
// The next hav_video_read gives frame `frame` (from 0).
int32_t hav_video_seek(int32_t handle, int32_t frame);
// Fills `size` bytes (width × height × bytes per pixel) with the next frame.
int32_t hav_video_read(int32_t handle, uint8_t* pixels, int64_t size);
// The palette of the last frame read (768 bytes, blue, green, red), and whether it differs from the one
// before.
int32_t hav_video_get_palette(int32_t handle, uint8_t* palette, int32_t* changed);
int32_t hav_audio_seek(int32_t handle, int64_t sample);
// Reads up to `count` samples; `got` says how many (0 at the end).
int32_t hav_audio_read(int32_t handle, uint8_t* samples, int32_t count, int32_t* got);

// Writing. The formats are fixed once, before the first frame or sound.
int32_t hav_video_set_format(int32_t handle, int32_t codec, int32_t width, int32_t height, int32_t bits,
                             double fps, int32_t key_interval);
// `palette` (768 bytes) is required for 8-bit pictures and ignored otherwise.
int32_t hav_video_write_ex(int32_t handle, const uint8_t* pixels, const uint8_t* palette, int64_t* written);
int32_t hav_audio_set_format(int32_t handle, int32_t flags, int32_t rate, int32_t channels, int32_t bits,
                             int32_t chunk_hint);
int32_t hav_audio_write_ex(int32_t handle, const uint8_t* samples, int32_t count, int64_t* written);
}
