// Format registry: identifiers, capability tables, probing, and the per-format descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "librok/frame/rok.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

struct QffVideo;
struct QffAudio;

// Format identifiers (the numbers are part of the interface).
enum FormatId : int32_t {
    kFmtNone = 0,
    kFmtTGA = 1,
    kFmtPCX = 2,
    kFmtBMP = 3,
    kFmtGIF = 4,
    kFmtFLIC = 5,
    kFmtAVI = 6,
    kFmtHAV = 7,
    kFmtJPEG = 8,
    kFmtPNG = 9,
    kFmtTIFF = 10,
    kFmtMPEG = 11,
    kFmtWAV = 12,
    kFmtSGI = 13,
    kFmtRAS = 14,
    kFmtPNM = 15,
    kFmtBAY = 16,
    kFmtXPM = 17,
    kFmtMPA = 18,
    kFmtOGG = 19,
    kFmtCINE = 20,
    kFmtAC3 = 21,
    kFmtMP4 = 22,
};

// Capability flags of a table entry.
enum FormatCaps : int32_t {
    kCapStill = 1,
    kCapFrames = 2,
    kCapSoundOnly = 4,
    kCapPictures = 8,
    kCapSound = 16,
};

enum class FFTable { Read, Write };

struct FFEntry {
    int32_t id;
    int32_t flags;
    const char* exts;  // ".jpg.jpeg": each extension with its point, concatenated
    const char* shortName;
    const char* description;  // long description without the short-name prefix
    const char* longDescription;
};

std::span<const FFEntry> FFEntries(FFTable table);
// Lower-cased extension looked up in table order; K_AUTO when absent or without extension.
int32_t FFGetFormatFromName(std::string_view fileName, FFTable table);
int32_t FFGetFlags(int32_t id, FFTable table);  // K_AUTO when absent
bool FFIsWritable(int32_t id);
const FFEntry* FFGetEntry(int32_t id, FFTable table);  // null when absent
// Depth the writer stores for a requested depth; K_AUTO for formats without a writer row.
int32_t FFWriterDepth(int32_t id, int32_t requestedBpp);
// Formats read and written as containers (movies and sound files; GIF only when animated).
bool FFIsContainer(int32_t id);
// Short name for trace lines: "K_AUTO", the table name, or "unknown format (n)".
std::string FFFormatName(int32_t id);

// The 18-byte wave format of the sound record.
using FFWaveFormat = ::WaveFmt;

FFWaveFormat FFPcmFormat(int32_t rate, int32_t channels, int32_t bits);

// Probe record filled by the per-format information functions.
struct FFInfoRec {
    int32_t format = 0;
    double fileSize = 0;
    int32_t videoBytesPerSec = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t bitsPerPixel = 0;  // for display, at least 8
    int32_t bitsStored = 0;
    int32_t frameCount = 0;
    int32_t reserved1[4] = {};
    double fps = 0;
    int32_t compression = 0;
    std::string compressionName;
    bool hasVideo = false;
    bool videoDecodable = false;
    int32_t reserved2[9] = {};
    FFWaveFormat wave = {};
    int64_t sampleCount = 0;
    int32_t reserved3[9] = {};
    int32_t audioCompression = 0;
    std::string audioCompressionName;
    bool hasSound = false;
    bool soundDecodable = false;
    int32_t reserved4[64] = {};
    bool scanAborted = false;
};

// The host's scan callback and value, handed to probes that can take long.
struct FFScan {
    RokScanCallback callback = nullptr;
    intptr_t value = 0;
    // Calls the callback (inside a guard); true when the callback asked to stop.
    bool report(const char* fileName, int32_t filesSeen, double progress, bool done) const;
};

// ---- Containers (the Mvi layer) ----

// One open container. The format keeps the property fields current, so the
// format-independent layer reads them the same way for every container.
struct MviRec {
    int32_t format = 0;
    const struct MviOps* ops = nullptr;
    void* state = nullptr;  // the format's own record, freed by its close
    int32_t width = 0, height = 0, bpp = 0, bytesPerPixel = 0;
    int32_t frameCount = 0;
    int32_t curFrame = 0;  // 1-based, 0 before the first frame
    int64_t curSample = 0;
    int64_t sampleCount = 0;
    double fps = 0;
    bool atEnd = false;
    bool hasVideo = false;
    bool hasSound = false;
    bool fixedAudioChunks = false;  // writer takes sound only in whole chunks
    int32_t chunkMultiplier = 0;
    uint8_t palette[768] = {};
    FFWaveFormat wave = {};
};

struct MviOps {
    void (*open)(MviRec* m, const char* name, const FFScan* scan);
    void (*setPos)(MviRec* m, int32_t frame);
    void (*imgLoad)(MviRec* m, Qimg* img, int32_t frame, int32_t mode);
    void (*sndLoad)(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count);
    void (*create)(MviRec* m, const char* name, const QffVideo* video, const QffAudio* audio);
    void (*setAviCustomInfo)(MviRec* m, const char* tag, const char* value);  // may be null
    int64_t (*imgSave)(MviRec* m, Qimg* img);                                 // bytes written
    int64_t (*sndSave)(MviRec* m, RokSound* snd);                             // bytes written
    void (*close)(MviRec* m);
};

// One format implementation. A format adds its file pair and one row in format_table.cpp;
// any member may be null when the format cannot do that.
struct FormatCodec {
    int32_t id;
    void (*info)(const char* name, FFInfoRec* rec, const FFScan* scan);
    void (*load)(const char* name, Qimg* img);  // still pictures
    void (*save)(const char* name, Qimg* img, double quality, int32_t codec);
    const MviOps* mvi;  // containers
};

const FormatCodec* FFCodec(int32_t id);  // null when that format is not built

// Sets a monitor error and leaves the operation, also outside a monitored frame.
[[noreturn]] void FFFail(int32_t cls, int32_t code, int32_t line);

// ---- Probing ----

// Clears the record and fills it; unknown formats are tried as AVI, else class 14 code 2.
void FFInfo(const char* fileName, int32_t format, FFInfoRec* rec, const FFScan* scan);
// Prepares an image for a still writer: padding to the granule and the writer's depth.
// Returns img itself or `temp` (which the caller frees with ImgFree).
Qimg* FFInit(int32_t format, Qimg* img, int32_t granule, Qimg* temp);

// ---- Still pictures ----

// Alpha of a loaded picture: 8-bit, opaque, or the fourth byte of 32-bit pixels.
void ImgMakeAlpha(const Qimg* img, Qimg* alpha);
void ImgLoad(const char* fileName, Qimg* img, int32_t format, Qimg* alpha);
// Returns the file's size after writing.
int64_t ImgSave(const char* fileName, Qimg* img, int32_t format, double quality, int32_t codec);

}  // namespace rok
