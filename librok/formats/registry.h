// Format registry: identifiers, the format descriptors, their ordered lists and the generic look-ups.
//
// How to add a format: everything the library knows about a format lives in its own file pair,
// librok/formats/fmt_<name>.cpp and .h, and in the one `FormatDesc` that file defines: its read and
// write table rows, writer depths, container rule, output slot defaults, sound rule, codec list and
// its operations (information, load, save, container). A format not built yet already has its file
// with the rows and defaults and null operations, and one line in each table list of registry.cpp;
// building it means filling in its operations in that file pair (and adding the line when it is a
// format the tables do not know yet). Generic code reaches a format only through its descriptor: it
// never compares format numbers, and a format's own needs are optional descriptor or container
// members that generic code calls without knowing whose they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "librok/formats/slots.h"
#include "librok/frame/exports.h"
#include "librok/frame/rok.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

struct FFSaveOptions;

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
    kFmtLast = kFmtMP4,
};

// Capability flags of a table row.
enum FormatCaps : int32_t {
    kCapStill = 1,
    kCapFrames = 2,
    kCapSoundOnly = 4,
    kCapPictures = 8,
    kCapSound = 16,
};

enum class FFTable { Read, Write };

// One row of the reading or the writing table.
struct FFEntry {
    int32_t flags;
    const char* exts;  // ".jpg.jpeg": each extension with its point, concatenated
    const char* shortName;
    const char* description;  // long description without the short-name prefix
    const char* longDescription;
};

// Stored depth for a requested 8, 15, 16, 24, 32 and any other depth.
struct FFDepthRow {
    int32_t depth[6];
};

// When a format's files are read and written as containers.
enum class ContainerRule {
    Never,
    Always,
    Animated,  // read as a container when the file holds two frames or more; written as a container
};

struct FFInfoRec;
struct FFScan;
struct MviOps;
struct MviRec;

// Everything the library knows about one format. Members that do not apply are null.
struct FormatDesc {
    int32_t id;
    bool built;  // false: known to the tables, its operations not built yet
    const FFEntry* read;
    const FFEntry* write;
    const FFDepthRow* depth;  // the writer's stored depths
    ContainerRule container = ContainerRule::Never;
    // Output slots: defaults of the slot; a format without them has no slot of that kind.
    void (*videoSlot)(QffVideo* slot) = nullptr;
    void (*audioSlot)(QffAudio* slot) = nullptr;
    // Adapts a video slot to its size and depth before writing.
    void (*videoPrepare)(QffVideo* slot) = nullptr;
    // The PCM sound the writer takes for a PCM input; null: the input as it is.
    WaveFmt (*soundRule)(const WaveFmt& input) = nullptr;
    // Chooses an audio slot's output format when the sound rule is not enough; false when impossible.
    bool (*audioPrepare)(QffAudio* slot, const WaveFmt& input) = nullptr;
    // The frame rate the writer really uses for a requested one.
    double (*legalFrameRate)(double rate) = nullptr;
    // Codec lists: entry n of count is filled into a cleared record that already holds the common
    // defaults; a format without the function marks every entry invalid.
    int32_t (*videoCodecCount)() = nullptr;
    void (*videoCodec)(int32_t n, int32_t count, RokCodecInfo* info) = nullptr;
    int32_t (*audioCodecCount)() = nullptr;
    void (*audioCodec)(int32_t n, int32_t count, RokCodecInfo* info) = nullptr;
    // Lists that depend on the picture size and depth or the PCM input asked for: the entries are
    // taken when the list is made, and those past the end come from the functions above.
    std::vector<RokCodecInfo> (*videoCodecList)(int32_t width, int32_t height, int32_t bpp) = nullptr;
    std::vector<RokCodecInfo> (*audioCodecList)(int32_t rate, int32_t channels, int32_t bits) = nullptr;
    // The slot's settings dialog (null: none): true when closed with OK, which wrote the slot.
    bool (*videoDialog)(QffVideo* slot, FFSaveOptions* options) = nullptr;
    bool (*audioDialog)(QffAudio* slot, FFSaveOptions* options, const WaveFmt& input) = nullptr;
    // Operations.
    void (*info)(const char* name, FFInfoRec* rec, const FFScan* scan) = nullptr;
    void (*load)(const char* name, Qimg* img) = nullptr;  // still pictures
    void (*save)(const char* name, Qimg* img, double quality, int32_t codec) = nullptr;
    const MviOps* mvi = nullptr;  // containers
    // A quicker way to the first picture of a file than opening a reader.
    void (*firstPicture)(Qimg* img, const char* name) = nullptr;
    // Still pictures whose files carry their own transparency: the picture with its 8-bit mask.
    void (*loadAlpha)(const char* name, Qimg* img, Qimg* alpha) = nullptr;
    // Files of an unknown format are given one try with this format's information function.
    bool probesUnknown = false;
    // The format's own constants, for operations that several descriptors share.
    const void* own = nullptr;
};

// Every descriptor, in reading-table order, then those without a reading row.
std::span<const FormatDesc* const> FFFormats();
// The descriptors with a row in a table, in that table's look-up order.
std::span<const FormatDesc* const> FFTableOrder(FFTable table);
const FormatDesc* FFDesc(int32_t id);  // null for an unknown identifier
const FFEntry* FFRow(const FormatDesc* d, FFTable table);

// Lower-cased extension looked up in table order; K_AUTO when absent or without extension.
int32_t FFGetFormatFromName(std::string_view fileName, FFTable table);
int32_t FFGetFlags(int32_t id, FFTable table);  // K_AUTO when absent
bool FFIsWritable(int32_t id);
const FFEntry* FFGetEntry(int32_t id, FFTable table);  // null when absent
// Depth the writer stores for a requested depth; K_AUTO for formats without a depth row.
int32_t FFWriterDepth(int32_t id, int32_t requestedBpp);
// Read as a container for a file of that many frames; written as a container.
bool FFReadsAsContainer(int32_t id, int32_t frames);
bool FFWritesAsContainer(int32_t id);
// Short name for trace lines: "K_AUTO", the table name, or "unknown format (n)".
std::string FFFormatName(int32_t id);
// An export argument written as the format's short name.
inline Arg ArgFormat(const char* name, int32_t id) {
    return Arg(name, id, FFFormatName);
}

// Output slots: the formats with a slot of each kind, in identifier order.
std::span<const int32_t> FFVideoSlotFormats();
std::span<const int32_t> FFAudioSlotFormats();
void FFVideoInit(QffVideo* slot, int32_t format);
void FFAudioInit(QffAudio* slot, int32_t format);
// Adapts the slot to its size and depth (the format's own rule, if any).
void FFVideoPrepare(QffVideo* slot);
// Chooses the slot's output format for the given PCM input; false when impossible.
bool FFAudioPrepare(QffAudio* slot, const WaveFmt& input);
// The PCM sound a writer of the format takes for a PCM input (the input itself when any will do).
WaveFmt FFWriterSound(int32_t format, const WaveFmt& input);
// The frame rate a writer of the format uses for a requested rate.
double FFLegalFrameRate(int32_t format, double rate);
// The quick first picture of a file named with the format's extension; false when it has none.
bool FFFirstPicture(const char* fileName, Qimg* img);

// Codec lists of a format's output.
// The entries of a list that depends on what is asked for (empty for the fixed lists).
std::vector<RokCodecInfo> FFVideoCodecList(int32_t format, int32_t width, int32_t height, int32_t bpp);
std::vector<RokCodecInfo> FFAudioCodecList(int32_t format, int32_t rate, int32_t channels, int32_t bits);
int32_t FFVideoCodecCount(int32_t format);
int32_t FFAudioCodecCount(int32_t format);
void FFVideoCodecInfo(int32_t format, int32_t n, int32_t count, RokCodecInfo* info);
void FFAudioCodecInfo(int32_t format, int32_t n, int32_t count, RokCodecInfo* info);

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
    const FormatDesc* desc = nullptr;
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
    void (*open)(MviRec* m, const char* name, const FFScan* scan) = nullptr;
    void (*setPos)(MviRec* m, int32_t frame) = nullptr;
    void (*imgLoad)(MviRec* m, Qimg* img, int32_t frame, int32_t mode) = nullptr;
    void (*sndLoad)(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) = nullptr;
    void (*create)(MviRec* m, const char* name, const QffVideo* video, const QffAudio* audio) = nullptr;
    // Optional: stores one information pair (a four-character tag and a text) in the file.
    void (*setInfo)(MviRec* m, const char* tag, const char* value) = nullptr;
    int64_t (*imgSave)(MviRec* m, Qimg* img) = nullptr;      // bytes written
    int64_t (*sndSave)(MviRec* m, RokSound* snd) = nullptr;  // bytes written
    void (*close)(MviRec* m) = nullptr;
    // Optional: the writer was abandoned, its close makes no output.
    void (*discard)(MviRec* m) = nullptr;
    // Optional: the next frame written begins a GOP, a point where players can start.
    void (*keyNext)(MviRec* m) = nullptr;
    // Optional: the 8-bit transparency mask of the frame last loaded (else made from the frame).
    void (*imgAlpha)(MviRec* m, Qimg* alpha) = nullptr;
};

// Sets a monitor error and leaves the operation, also outside a monitored frame.
[[noreturn]] void FFFail(int32_t cls, int32_t code, int32_t line);

// ---- Probing ----

// Clears the record and fills it; unknown formats get one try with the format that probes them,
// else class 14 code 2.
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
