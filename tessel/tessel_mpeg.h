/* MPEG reading, MPEG sound reading, MPEG/sound writing and multiplexing calls of libtessel. */
#ifndef TESSEL_TESSEL_MPEG_H
#define TESSEL_TESSEL_MPEG_H

/*
 * Conventions shared by every call below:
 * - Plain C99; handles are opaque pointers, NULL meaning failure. Every
 *   close call accepts NULL and does nothing.
 * - File names are zero-terminated UTF-8 paths; the library copies them.
 * - "Success" results are 1, failures 0 unless a call says otherwise.
 * - Pictures are 24-bit BGR (blue byte first), rows from the top, no row
 *   padding: width * 3 bytes per row, width * height * 3 bytes per frame.
 * - Sound is interleaved signed 16-bit native-endian PCM; a "sample" is one
 *   sample frame (all channels at one instant).
 * - Every failure is also reported as one plain-English line to the handler
 *   installed by MOSLErrorFuncSet (if any), before the call returns.
 * - No call keeps a pointer it was given after it returns.
 * - One handle must not be used from two threads at once; different handles
 *   are independent.  Hostile or truncated files give a failure, never a
 *   crash or a hang.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Codes shared with the library above                                */
/* ------------------------------------------------------------------ */

/* Video codec codes: they select the encoder and the disc target. */
enum {
    TESSEL_CODEC_MPEG1 = 0, /* generic MPEG-1, program stream ("mpeg") */
    TESSEL_CODEC_VCD = 1,   /* MPEG-1 VCD, "vcd" mux, 2324-byte packs */
    TESSEL_CODEC_MPEG2 = 2, /* generic MPEG-2, MPEG-2 program stream */
    TESSEL_CODEC_SVCD = 3,  /* MPEG-2 SVCD, "svcd" mux */
    TESSEL_CODEC_DVD = 4,   /* MPEG-2 DVD, "dvd" mux, 2048-byte packs + NAV */
    TESSEL_CODEC_MPEG4 = 5, /* MPEG-4 Part 2 video in an MP4 container */
    TESSEL_CODEC_H264 = 6   /* H.264 High profile (libx264) in an MP4 container, BT.709, square pixels */
};

/* Sound codec codes of ffmpeg_audio_create. */
enum { TESSEL_AUDIO_MP2 = 2, TESSEL_AUDIO_AC3 = 4, TESSEL_AUDIO_AAC = 5 };

/* Aspect ratio codes of *_set_aspect_ratio. Code 2 (4:3 display) is written
   as aspect code 2 in MPEG-2 and as pel aspect code 8 (625 lines) or 12
   (525 lines) in MPEG-1; code 3 is 16:9 display (MPEG-2 code 3, MPEG-1 pel
   code 3 / 6). Code 1 means square pixels. */
enum { TESSEL_ASPECT_SQUARE = 1, TESSEL_ASPECT_4_3 = 2, TESSEL_ASPECT_16_9 = 3 };

/* Stream types of mpg_get_type. */
enum {
    TESSEL_STREAM_UNKNOWN = 0,
    TESSEL_STREAM_VIDEO_ES = 1, /* raw MPEG-1/2 video elementary stream */
    TESSEL_STREAM_AUDIO_ES = 2, /* raw MPEG audio (layer I-III) or AC-3 */
    TESSEL_STREAM_TRANSPORT = 3,
    TESSEL_STREAM_PROGRAM = 4, /* MPEG-1 system or MPEG-2 program stream */
    TESSEL_STREAM_OTHER = 5,   /* another container libavformat reads (AVI, Ogg, pictures ...) */
    TESSEL_STREAM_MP4 = 6      /* an MPEG-4 file (MP4, M4A, QuickTime) */
};

/* Result of a scan stopped by the progress callback (GetMPEGInfo,
   mpg_audio_info). */
#define TESSEL_ABORTED (-1)

/* Progress of a long scan: fraction in 0..1, rising. Return nonzero to
   abort the scan. Called on the calling thread only. */
typedef int32_t (*tessel_progress_fn)(double fraction, void* user);

/* Message handler: one line of plain text per failure. */
typedef void (*tessel_error_fn)(const char* message);

/* Installs the process-wide message handler (NULL: messages are dropped)
   and returns the previous one. Used by every family of this header. */
tessel_error_fn MOSLErrorFuncSet(tessel_error_fn handler);

/* ------------------------------------------------------------------ */
/* MPEG reading                                                        */
/* ------------------------------------------------------------------ */

typedef struct TesselMpegReader* tessel_mpeg_handle;

typedef struct TesselMpegInfo {
    int32_t width, height;   /* coded picture size from the sequence header */
    int32_t frames;          /* pictures in the stream (counted, exact) */
    int32_t frame_rate_code; /* 1..8 per the MPEG frame rate table; 0 unknown */
    int32_t bit_rate;        /* bit/s from the sequence header; 0 if unknown or VBR marker */
    int32_t mpeg2;           /* 1 for MPEG-2 video, 0 for MPEG-1 */
    int32_t vcd_compatible;  /* MPEG-1 with VBV <= 40 KiB at 25/29.97 Hz, or MPEG-2 with VBV <= 224 KiB at
                                25/29.97 Hz */
    int32_t constrained; /* MPEG-1 constrained_parameters_flag; MPEG-2: main profile (or simple) at main level
                            (or low) */
    int32_t has_sound;   /* the file also holds a sound stream */
    int32_t stream_type; /* TESSEL_STREAM_* of the file */
    int32_t aspect_code; /* raw aspect_ratio_information of the first sequence header */
    int32_t vbv_bytes;   /* VBV buffer size in bytes from the sequence header(s) */
    int32_t closed_gops; /* 1 when every GOP header has closed_gop set */
} TesselMpegInfo;

/* Fills *info for the first video stream of FILE (MPEG-1/2 elementary or
   program stream; other containers with MPEG-1/2/4 video are read too, with
   the MPEG-only fields zero). Scans the whole file to count frames; PROGRESS
   may be NULL. Returns 1, 0 on failure, TESSEL_ABORTED when the callback
   asked to stop. */
int32_t GetMPEGInfo(const char* file, TesselMpegInfo* info, tessel_progress_fn progress, void* user);

/* Opens FILE for frame-exact decoding, positioned before frame 0. */
tessel_mpeg_handle OpenMPEG(const char* file);

/* Positions the reader so that the next GetMPEGFrame returns the 0-based
   display frame FRAME. Returns 1, 0 when FRAME is outside the stream. */
int32_t SeekMPEG(tessel_mpeg_handle h, int32_t frame);

/* Decodes the next frame into BGR (width * height * 3 bytes, at most SIZE
   bytes are written). Returns 1, 0 at the end of the stream or on failure
   (size too small, corrupt data). */
int32_t GetMPEGFrame(tessel_mpeg_handle h, uint8_t* bgr, size_t size);

void CloseMPEG(tessel_mpeg_handle h);

/* Decodes the first frame of FILE: returns a malloc'd BGR block of
 *width * *height * 3 bytes (free it with GetMPEGFrameFirstFree), or NULL. */
uint8_t* GetMPEGFrameFirst(const char* file, int32_t* width, int32_t* height);
void GetMPEGFrameFirstFree(uint8_t* block);

/* The TESSEL_STREAM_* type of FILE, by probing its content. */
int32_t mpg_get_type(const char* file);

/* ------------------------------------------------------------------ */
/* MPEG sound reading (MP1, MP2, MP3, AC-3; also the sound of a program
   stream). Sample-exact: encoder delay and padding are removed, so
   reads give exactly info.samples samples, and a seek to sample N then
   gives the same samples as reading from 0 and dropping N.            */
/* ------------------------------------------------------------------ */

typedef struct TesselAudioReader* tessel_audio_handle;

typedef struct TesselAudioInfo {
    int32_t sample_rate;
    int32_t channels;
    int32_t bits;         /* of the decoded samples: always 16 */
    int32_t layer;        /* 1, 2 or 3 for MPEG audio; 0 for AC-3 */
    int32_t ac3;          /* 1 for AC-3 */
    int32_t mpeg_version; /* 1 MPEG-1, 2 MPEG-2 LSF, 3 MPEG-2.5; 0 for AC-3 */
    int32_t bit_rate;     /* kbit/s (nominal; average for VBR) */
    int64_t samples;      /* total samples per channel */
} TesselAudioInfo;

/* Fills *info for the first sound stream of FILE. Decodes the whole stream
   to count samples exactly; PROGRESS may be NULL. Returns 1, 0 on failure,
   TESSEL_ABORTED when the callback asked to stop. */
int32_t mpg_audio_info(const char* file, TesselAudioInfo* info, tessel_progress_fn progress, void* user);

/* Opens FILE; the decoded format is that of mpg_audio_info (16 bits). */
tessel_audio_handle mpg_audio_open(const char* file);

/* The rate and channel count of the stream as it is decoded now (the file may have
   changed since mpg_audio_info; a backward seek opens it again). Returns 1, 0 without
   an open stream. */
int32_t mpg_audio_format(tessel_audio_handle h, int32_t* sample_rate, int32_t* channels);

/* Positions at SAMPLE (0-based). Returns 1, 0 when beyond the end. */
int32_t mpg_audio_seek(tessel_audio_handle h, int64_t sample);

/* Reads up to COUNT whole samples into PCM (COUNT * channels int16 values).
   Returns the samples read: fewer than COUNT only at the end, 0 at the end,
   -1 on failure. */
int32_t mpg_audio_read(tessel_audio_handle h, int16_t* pcm, int32_t count);

void mpg_audio_close(tessel_audio_handle h);

/* ------------------------------------------------------------------ */
/* MPEG writing                                                        */
/*                                                                      */
/* Both encoder families write one video stream file: a raw MPEG-1/2    */
/* elementary stream for codecs 0-4, an MP4 file for codecs 5 and 6.    */
/* Codec 6 always takes the fast path. The file                          */
/* is created exclusively (O_EXCL): it must not exist yet.              */
/* The codec code picks the disc target; frame rate 25 (code 3) means   */
/* PAL (GOP 15), 29.97 (code 4) NTSC (GOP 18). For VCD, SVCD and DVD   */
/* the target fixes VBV size, GOP structure, scan offsets and bit-rate  */
/* ceilings; bit rates asked above the target's ceiling are clamped.   */
/* The width and height must be even (multiples of 16 advised); for the */
/* disc targets they must be the target's frame size.                  */
/* Setters must be called before the first write; later calls fail.    */
/* Each write takes one frame and returns the bytes of coded data      */
/* produced by that call (0 is normal while the encoder holds frames   */
/* back), negative on failure.                                          */
/* close flushes the encoder and closes the file; it returns 1 when    */
/* everything was written, 0 when not (the file is then incomplete).   */
/* ------------------------------------------------------------------ */

typedef struct TesselVideoEncoder* tessel_video_handle;

/* Fast path: one-pass libavcodec encoding at about the cost of a plain
   ffmpeg disc transcode. RATE is the legal frame rate (e.g. 25.0,
   29.97002997). */
tessel_video_handle ffmpeg_video_create(const char* file, int32_t width, int32_t height, double rate,
                                        int32_t codec);
/* Bit rates in bit/s: nominal, minimum, maximum (0 = target default). All
   three equal asks for constant bit rate. */
int32_t ffmpeg_video_set_bitrate(tessel_video_handle h, int32_t nominal, int32_t minimum, int32_t maximum);
/* TESSEL_ASPECT_* code (default TESSEL_ASPECT_4_3). */
int32_t ffmpeg_video_set_aspect_ratio(tessel_video_handle h, int32_t code);
/* BGR holds one frame; SIZE must be at least width * height * 3. In MPEG-2
   at a variable rate, a frame equal to the one before costs almost nothing:
   most such repeats are written as pictures that copy the picture before. */
int64_t ffmpeg_video_write_bgr24(tessel_video_handle h, const uint8_t* bgr, size_t size);
int32_t ffmpeg_video_close(tessel_video_handle h);
/* Codecs 0-4: the next frame written begins a GOP (an intra picture with the GOP header, and the
   sequence header in front), where players can start; the GOPs after it count from there, so the one
   before may be short. A DVD stream begins a VOBU there too once multiplexed. The GOPs of codecs 2 and
   4 are closed; in the B pictures of bbmpeg_* at codecs 0, 1 and 3, pictures shown just before it may
   follow it in the stream. Returns 1; 0 for the other codecs or a failed handle. */
int32_t ffmpeg_video_begin_gop(tessel_video_handle h);

/* Codec 6 only, before the first write. CRF above 0 codes at that
   constant rate factor (0..51), else at the nominal bit rate; the default
   is 20. KEY_EVERY is the longest run of frames without a key frame (0:
   250). */
int32_t ffmpeg_video_set_h264(tessel_video_handle h, double crf, int32_t key_every);
/* Codec 6 only, before the first write: with MERGE nonzero a run of equal
   frames is coded as its first and its last frame, the first shown until
   the last (variable frame rate). The stream still lasts one frame time
   per write, and a seek anywhere into a run finds its picture. */
int32_t ffmpeg_video_set_frame_merge(tessel_video_handle h, int32_t merge);

/* High-quality path: same contract, slower (B-frames, rate-distortion
   macroblock decision, trellis quantisation). RATE_CODE is the MPEG frame
   rate code 1..8. */
tessel_video_handle bbmpeg_create(const char* file, int32_t width, int32_t height, int32_t rate_code,
                                  int32_t codec);
int32_t bbmpeg_set_bitrate(tessel_video_handle h, int32_t nominal, int32_t minimum, int32_t maximum);
int32_t bbmpeg_set_aspect_ratio(tessel_video_handle h, int32_t code);
int64_t bbmpeg_write(tessel_video_handle h, const uint8_t* bgr, size_t size);
int32_t bbmpeg_close(tessel_video_handle h);
int32_t bbmpeg_begin_gop(tessel_video_handle h);

/* ------------------------------------------------------------------ */
/* Sound writing: raw MPEG-1 layer II (.mp2), AC-3 or AAC (ADTS)      */
/* stream file, created exclusively like the video files.               */
/* RATE and CHANNELS describe the PCM the caller writes. Layer II is    */
/* coded at RATE when it is 32, 44.1 or 48 kHz, otherwise resampled to  */
/* 48 kHz; AC-3 is always coded at 48 kHz (the DVD rate). At most       */
/* 2 channels are coded. Default bit rates: layer II 224 kbit/s,        */
/* AC-3 192 kbit/s, AAC 192 kbit/s (AAC follows the layer II rates).  */
/* mpg_mplex conforms the sound to the disc target,   */
/* so a DVD gets 48 kHz even from 44.1 kHz input.                       */
/* ------------------------------------------------------------------ */

typedef struct TesselAudioEncoder* tessel_audio_enc_handle;

tessel_audio_enc_handle ffmpeg_audio_create(const char* file, int32_t rate, int32_t channels, int32_t codec);
/* Bit rate in bit/s; before the first write. */
int32_t ffmpeg_audio_set_bitrate(tessel_audio_enc_handle h, int32_t bit_rate);
/* Takes COUNT samples (COUNT * channels int16 values). Returns the PCM bytes
   accepted (COUNT * channels * 2), below 1 on failure or when COUNT < 1. */
int32_t ffmpeg_audio_write(tessel_audio_enc_handle h, const int16_t* pcm, int32_t count);
/* Flushes and closes: 1 when complete, 0 when not. */
int32_t ffmpeg_audio_close(tessel_audio_enc_handle h);

/* ------------------------------------------------------------------ */
/* Multiplexing                                                        */
/* ------------------------------------------------------------------ */

/* Multiplexes the video stream file VIDEO and the sound stream file AUDIO
   (as written above) into OUTPUT for the target named by CODEC (0 generic
   MPEG-1 program stream, 1 VCD, 2 MPEG-2 program stream, 3 SVCD, 4 DVD,
   5 MP4, 6 MP4 with H.264 and AAC, its index in front so that it plays
   while it downloads). RESERVED must be 0. CBR is the constant-bit-rate flag of the video
   (informative: the VCD target is always constant). AUDIO may be NULL or ""
   for a video-only remultiplex. Sound that does not suit the target (rate,
   channels, codec, bit rate) is coded again on the way, so VCD/SVCD get
   44.1 kHz stereo layer II at 224 kbit/s, DVD gets 48 kHz stereo and
   codec 6 gets AAC.
   Timestamps of both inputs are taken from their first packet, so the two
   streams start together. The result is written to a private temporary file beside
   OUTPUT and renamed over OUTPUT only on success: a failure leaves an
   existing OUTPUT untouched, so callers need no temporary of their own.
   The inputs are never changed. Returns 1, 0 on failure. */
int32_t mpg_mplex(const char* output, const char* video, const char* audio, int32_t reserved, int32_t codec,
                  int32_t cbr);

/* ------------------------------------------------------------------ */
/* Temporary folder                                                    */
/* ------------------------------------------------------------------ */

/* A private folder for stream files of this process, made once with
   mkdtemp (mode 0700) under $TMPDIR (else /tmp), with a trailing '/'.
   Returns NULL when it cannot be made. The folder and whatever is left in
   it are removed at process exit. */
const char* tessel_temp_folder(void);

#ifdef __cplusplus
}
#endif

#endif
