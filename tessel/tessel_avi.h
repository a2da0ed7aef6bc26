/* AVI file interface of libtessel: the encoders an AVI can hold, chosen by FourCC or wave format tag,
   and the AVI writer (libavformat's muxer, OpenDML past 1 GiB). Conventions as in tessel_mpeg.h. */
#ifndef TESSEL_TESSEL_AVI_H
#define TESSEL_TESSEL_AVI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- video compressors ---- */

/* One video encoder an AVI can hold, listed under the FourCC the file stores for it. */
typedef struct TesselAviCompressor {
    uint32_t fourcc; /* first character in the lowest byte */
    const char* short_name;
    const char* description;
    int32_t quality;   /* takes a quality */
    int32_t temporal;  /* has key frames and difference frames */
    int32_t data_rate; /* takes a data rate */
    int32_t default_key_frames;
    int32_t default_quality; /* 0 to 100 */
} TesselAviCompressor;

/* The compressor at index (from 0) whose encoder exists; 0 past the last. */
int32_t tessel_avi_compressor(int32_t index, TesselAviCompressor* out);
/* Whether the compressor takes frames of that size at that depth (8, 16, 24, 32); out_bits receives
   the bit count of its output format. Nonzero when it does. */
int32_t tessel_avi_compress_query(uint32_t fourcc, int32_t width, int32_t height, int32_t depth,
                                  int32_t* out_bits);

/* ---- sound encoders ---- */

/* 18-byte wave format, as RIFF stores it. */
#pragma pack(push, 1)
typedef struct TesselWaveFormat {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;
} TesselWaveFormat;
#pragma pack(pop)

/* The sound encoder at index whose encoder exists: its wave format tag and name; 0 past the last. */
int32_t tessel_avi_sound_codec(int32_t index, uint16_t* tag, const char** name);
/* Format n (from 0) that the encoder of the tag offers, with its extra bytes (at most 64, the count in
   extra_size); 0 past the last. A format with avg_bytes_per_sec 0 is one the coder refuses. */
int32_t tessel_avi_sound_format(uint16_t tag, int32_t n, TesselWaveFormat* format, uint8_t* extra);

/* ---- writing ---- */

typedef struct TesselAviWriter TesselAviWriter;

typedef struct TesselAviVideo {
    uint32_t fourcc;         /* 0 or "DIB " for full frames */
    int32_t width, height;   /* of the frames handed in */
    int32_t bits;            /* 8 (with palette), 15, 24 or 32 */
    int32_t rate, scale;     /* frames per second = rate / scale */
    int32_t key_frame_every; /* 0: the encoder's own */
    int32_t quality;         /* 0 to 10000, -1: the encoder's own */
    int32_t bytes_per_sec;   /* data rate; 0: none (quality rules) */
    const char* options;     /* encoder options "key=value:key=value", or NULL */
    const uint8_t* palette;  /* 256 × blue, green, red for 8 bits */
} TesselAviVideo;

/* Creates FILE (replacing it). The header is written once every expected stream is added; packets
   written before that wait in memory. info_reserve bytes are kept free in the header for information
   chunks, as a "JUNK" chunk directly before the "movi" list. */
TesselAviWriter* tessel_avi_create(const char* file, int32_t expect_video, int32_t expect_sound,
                                   int32_t info_reserve);
int32_t tessel_avi_add_video(TesselAviWriter* w, const TesselAviVideo* video);
/* The stream of the coded sound of that format (PCM or compressed), with its extra bytes. */
int32_t tessel_avi_add_sound(TesselAviWriter* w, const TesselWaveFormat* format, const uint8_t* extra);
/* Compresses one frame (rows from the top, width × bits/8 bytes each, no padding); returns the bytes
   the frame takes in the file, negative on failure. */
int64_t tessel_avi_write_video(TesselAviWriter* w, const uint8_t* pixels);
/* Writes coded sound as it is; returns the bytes written, negative on failure. */
int64_t tessel_avi_write_sound(TesselAviWriter* w, const uint8_t* data, int32_t bytes);
/* Flushes the encoder and finishes the file; 1 on success. The writer is freed in any case. */
int32_t tessel_avi_close(TesselAviWriter* w);
/* Frees the writer; the file is left as far as it got. */
void tessel_avi_abandon(TesselAviWriter* w);

#ifdef __cplusplus
}
#endif

#endif
