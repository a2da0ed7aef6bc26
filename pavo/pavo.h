// Direct AVI decoding: the video and sound streams of a file decoded without the AVI file interface.
// Handles are opaque; 0 means failure. Every call catches its own failures and reports them as results.
#pragma once

#include <cstdint>

extern "C" {

typedef struct PavoStream* pavo_handle;

// 18-byte wave format as a RIFF file stores it.
#pragma pack(push, 1)
struct PavoWaveFormat {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;
};
#pragma pack(pop)

// The first video stream; status receives 0 or the FFmpeg error code.
pavo_handle pavo_video_open(const char* file, int32_t* status);
// The same with the decoder that the given FourCC names (the stream's own when it names none).
pavo_handle pavo_video_open_fourcc(const char* file, uint32_t fourcc, int32_t* status);
// Pictures are 24-bit rows from the top without padding, blue first. Nonzero on success.
int32_t pavo_video_info(pavo_handle h, int32_t* width, int32_t* height, int32_t* bits, int32_t* frames,
                        double* fps);
// Decodes frame `frame` (from 0) into pixels (width × height × bits / 8 bytes). Nonzero on success.
int32_t pavo_video_read(pavo_handle h, uint8_t* pixels, int32_t frame);

// The first sound stream, decoded to 16-bit PCM (8-bit stays 8-bit) with at most two channels.
pavo_handle pavo_audio_open(const char* file, int32_t* status);
int32_t pavo_audio_info(pavo_handle h, PavoWaveFormat* format, int64_t* samples);
// Decodes from sample `position` into buffer (capacity bytes); bytes and blocks (= samples) delivered.
// Nonzero on success; a position at or past the end delivers nothing and succeeds.
int32_t pavo_audio_read(pavo_handle h, uint8_t* buffer, int32_t capacity, int64_t position, int32_t* bytes,
                        int32_t* blocks);

void pavo_close(pavo_handle h);
}
