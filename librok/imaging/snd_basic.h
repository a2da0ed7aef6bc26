// The sound record, wave formats, the format converter and the sound editing operations.
#pragma once

#include <cstdint>

#include "librok/frame/monitor.h"

struct SwrContext;
struct AcmCodec;  // the decoder and encoder of coded wave tags

#pragma pack(push, 1)
// The 18-byte little-endian wave format of the Windows audio interfaces.
struct WaveFmt {
    uint16_t formatTag;  // 1 = PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;  // extra bytes after the 18
};
#pragma pack(pop)
static_assert(sizeof(WaveFmt) == 18, "the wave format is 18 bytes");

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;

// A block of interleaved PCM samples with its wave format (the public RokSound handle).
struct RokSound {
    uint8_t* sndData;      // tracked block owned by the record
    int32_t sndSize;       // bytes allocated for sndData
    int32_t numOfSamples;  // sample frames held
    WaveFmt waveFmt;
};

// Frees a tracked block when one is held (MemRelease of a null block would be a warning).
template <class T>
void freeIfHeld(T*& block) {
    if (block) MemRelease(block);
}

// Largest sample block a sound may hold; the record counts bytes in 32 bits.
constexpr int64_t kSndMaxBytes = 0x7FFFFFFF;

// ---- records and formats ----
// Allocates or resizes sndData to `bytes`; numOfSamples is not touched.
void SndAlloc(RokSound* snd, int64_t bytes, int32_t number, const char* tag);
void SndFree(RokSound* snd);
// True for 8, 16, 24 or 32 bits with a rate and channels; then recomputes the derived fields.
bool SndWaveFmtPCMCheck(WaveFmt* fmt);
// A PCM format made by the library: block align = channels × (bits div 8).
WaveFmt SndWaveFmtMakePCM(int32_t rate, int32_t channels, int32_t bits);
// 0 equal, 1 / -1 by the first differing byte, 2 when either is missing.
int32_t SndWaveFmtCompare(const WaveFmt* a, const WaveFmt* b);
int32_t SndWaveFmtCalcMatchScore(const WaveFmt* wanted, const WaveFmt* candidate);
int32_t SndWaveFmtMaxSize();
// Bytes in use: numOfSamples × block align.
int64_t SndBytesInUse(const RokSound* snd);

// ---- the converter (an ACM stream stood in for by libswresample and the wave codecs) ----
// Either format may be PCM (8, 16, 24, 32 bits), IEEE float (32, 64 bits) or a coded tag: MS ADPCM (2),
// A-law (6), mu-law (7), IMA ADPCM (0x11), MPEG (0x50, decoding only) or MPEG layer 3 (0x55). A coded
// destination needs only its tag, channels and rate (and the byte rate, for MPEG layer 3, as a wish):
// the converter completes it, and its copy `destWaveFmtP` (18 + extra size bytes) is the format the coded
// data has. Coded sound is handed over in whole blocks; a partial block waits for the next call. With a
// coded format on either side the output buffer grows as needed, so read `outBufP` after every call.
// Conversion flags of the stream header.
constexpr uint32_t kAcmStart = 0x10, kAcmBlockAlign = 0x04, kAcmEnd = 0x20;
constexpr int32_t kAcmErrOutputTooSmall = 1000, kAcmErrInputTooSmall = 1001;
constexpr int32_t kAcmErrNotPossible = 512;

using AcmConvertCallback = void (*)(void* userData, uint8_t* data, int32_t bytes);

struct AcmStreamHeader {
    uint32_t cbStruct;  // 84
    uint32_t flags;     // bit 0x20000 prepared
    uint8_t* src;
    int32_t srcLength;
    int32_t srcLengthUsed;
    uint8_t* dst;
    int32_t dstLength;
    int32_t dstLengthUsed;
};

struct AcmConvState {
    SwrContext* stream;
    AcmStreamHeader hdr;
    uint32_t convFlags;  // flags for the next call
    WaveFmt* srcWaveFmtP;
    WaveFmt* destWaveFmtP;
    int32_t leftover;  // source bytes kept for the next call
    uint8_t* inBufP;
    int32_t inBufSize;
    uint8_t* outBufP;
    int32_t outBufSize;
    AcmConvertCallback callback;
    void* userData;
    uint8_t* wideInP;  // 24-bit samples widened to 32 bits for the resampler
    int64_t wideInSize;
    uint8_t* wideOutP;
    int64_t wideOutSize;
    AcmCodec* codec;  // null when both formats are PCM or float
};

uint8_t* AcmConvertInit(AcmConvState* st, const WaveFmt* src, const WaveFmt* dest, AcmConvertCallback cb,
                        void* userData, int32_t inputSize);
int32_t AcmConvertCalcDestSize(AcmConvState* st, int32_t bytes);
// True for the tags the converter codes (both ways, but for MPEG, which it only decodes).
bool AcmTagCoded(uint16_t tag);
bool AcmTagEncodable(uint16_t tag);
// The converter's name of a format tag ("PCM", "IMA ADPCM", ...); "" for an unknown tag.
const char* AcmTagName(uint16_t tag);
// The PCM format a source is decoded to: its rate and channels, 16 bits for coded sound, 32 for float;
// false when the converter cannot read the source.
bool AcmSuggestPCM(const WaveFmt* src, WaveFmt* pcm);
// Sample frames that BYTES of sound in SRC make when decoded (by the byte rate for MPEG audio).
int64_t AcmSourceFrames(const WaveFmt* src, int64_t bytes);
int32_t AcmConvert(AcmConvState* st, const uint8_t* data, int32_t bytes);
// Drains what the resampler still holds into the output buffer; result: output bytes.
int32_t AcmConvertFlush(AcmConvState* st);
void AcmConvertDone(AcmConvState* st);
// Drops the stream without flushing; for clean-up after an error (the frame frees the buffers).
void AcmConvertAbandon(AcmConvState* st);
// Drops the stream and frees its buffers without flushing, for a holder that outlives the failed call.
void AcmConvertRelease(AcmConvState* st);

// ---- editing ----
void SndAddSilence(RokSound* snd, int32_t count);
void SndMakeSilence(RokSound* snd, int32_t count, int32_t rate, int32_t channels, int32_t bits);
void SndJoin(RokSound* snd, RokSound* add);
void SndMove(const RokSound* src, RokSound* dest, int32_t first, int32_t count);
void SndDelete(RokSound* snd, int32_t first, int32_t count);
void SndConvert(const RokSound* src, RokSound* dest, const WaveFmt* fmt);

// ---- chunked loading ----
// The part of a reader's handle that SndLoad shares.
struct SndLoadState {
    WaveFmt* InFormat;  // the file's own wave format
    int32_t inFormatSize;
    WaveFmt outFormat;  // always PCM
    uint8_t* outBuf;    // the converter's output buffer
    int32_t available;  // converted bytes in outBuf
    int32_t handedOut;  // bytes of them already delivered
    int32_t blocksRead;
    int32_t blocksTotal;
    bool ended;
    int32_t position;  // output sample position
    bool tailDrained;  // the converter's last samples were taken after the source ended
};

// Reads the next source bytes: allocates *buffer (tracked, freed by SndLoad), up to `wanted` bytes.
using SndReadFunc = void (*)(void* reader, uint8_t** buffer, int32_t wanted, int32_t* bytesRead,
                             int32_t* blocksRead);

void SndLoad(void* reader, AcmConvState* conv, SndLoadState* ls, SndReadFunc read, int32_t count,
             RokSound* snd);
