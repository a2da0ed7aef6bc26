// Format-independent reader and writer: one still, a numbered sequence, or a container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "librok/formats/registry.h"

namespace rok {

enum UniKind : int32_t { kKindNone = 0, kKindStill = 1, kKindSequence = 2, kKindContainer = 3 };

// Sequence detection flags (the seqDetect argument).
enum : int32_t { kSeqDetect = 1024, kSeqSigned = 2048, kSeqPosMask = 1023 };

// A numbered image sequence: prefix + zero-padded number + suffix.
struct SeqDesc {
    std::string prefix;
    std::string suffix;
    int32_t digits = 0;  // 0: the name holds no number
    int32_t start = 0;
    int32_t count = 0;
    double totalSize = 0;
};

// Splits a name into prefix, number and suffix (the name is made absolute first).
SeqDesc SeqSplit(const std::string& fileName, int32_t flags);
// Name of file k (from 1) of a sequence.
std::string SeqName(const SeqDesc& seq, int32_t k);
// Counts the run of consecutive numbered files from seq.start (at most 1,000,000) and sums
// their sizes. Reports to the scan callback every 100 files and at the end; returns false
// when the callback asked to stop.
bool SeqScan(SeqDesc& seq, int32_t flags, const FFScan* scan);

// Information pairs (AVI tags) and codec dialog data handed to writers.
struct AviInfoPair {
    char tag[5] = {};
    std::string value;
};
constexpr int kMaxAviInfo = 16;
struct FFSaveOptions {
    std::string dialogTexts[7];  // "IART", "ICMT", "ICOP", "IENG", "INAM", "IPRD", "ISBJ"
    std::vector<AviInfoPair> pairs;
    std::vector<uint8_t> dialogData;
};
extern const char* const kAviDialogTags[7];

// What a probe found, in the form the readers open.
struct UniInfoRec {
    int32_t format = 0;
    int32_t kind = kKindNone;
    std::string name;
    std::string description;
    double fileSize = 0;
    FFInfoRec probe;
    SeqDesc seq;
    // derived values
    double videoBytes = 0;
    double videoDuration = 0;
    double sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t blockAlign = 0;
    double audioBytes = 0;
    double audioDuration = 0;
    FFScan scan;
};

// Probes a file (falling back to every reader in table order). False when nothing usable
// was found; the warning class 6 code 9 is then left. Never raises.
bool UniInfo(const char* fileName, UniInfoRec* info, int32_t seqDetect, intptr_t callbackValue,
             RokScanCallback callback);
// Raises why a file that UniInfo found nothing in cannot be read: a still picture named for its format
// gets that reader's own refusal, anything else "Cannot open movie file.".
[[noreturn]] void UniRefuse(const char* fileName);
// Copies a probe into the caller's public record (764 bytes).
void UniInfoToPublic(const UniInfoRec& info, RokFileInfo* out);

struct UniStream {
    int32_t framePos = 0;  // 1-based
    int64_t samplePos = 0;
    double timePos = 0;
    double audioTime = 0;
    int32_t width = 0, height = 0, bytesPerPixel = 0, bpp = 0;
    int32_t frameCount = 0;
    double fps = 0;
    bool fixedChunk = false;
    bool hasVideo = false;
    FFWaveFormat wave = {};
    double sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t bytesPerSec = 0;
    bool hasSound = false;
    std::vector<uint8_t> soundBuffer;  // sound collected for fixed-size chunks
};

// One reader or writer.
struct UniRec {
    int32_t format = 0;
    int32_t kind = kKindNone;
    std::string name;
    bool checked = false;
    bool pictureCaptured = false;
    bool soundCaptured = false;
    int32_t chunkMultiplier = 0;
    bool writing = false;
    UniStream stream;
    MviRec mvi;
    SeqDesc seq;
    std::vector<AviInfoPair> aviInfo;
    std::unique_ptr<QffVideo> video;
    std::unique_ptr<QffAudio> audio;
    double videoBytes = 0;
    double audioBytes = 0;
    bool keyNext = false;  // the next frame written begins a GOP
    UniRec();
    ~UniRec();
    UniRec(const UniRec&) = delete;
    UniRec& operator=(const UniRec&) = delete;
};

void UniOpen(UniRec* r, const UniInfoRec* info);
void UniImgSetPos(UniRec* r, int32_t frame);
void UniImgLoad(UniRec* r, Qimg* img, int32_t frame, int32_t mode);
void UniImgLoadAlpha(UniRec* r, Qimg* alpha, int32_t frame);
void UniSndLoad(UniRec* r, RokSound* snd, int64_t start, int32_t mode, int32_t count);

void UniCreate(UniRec* r, const char* fileName);
// Copies the save options and slots; an audio slot decides the writer's format.
void UniInit(UniRec* r, const FFSaveOptions* options, const QffVideo* video, const QffAudio* audio);
int64_t UniImgSave(UniRec* r, Qimg* img);
// The next frame UniImgSave writes begins a GOP, where the writer can begin one.
void UniImgKeyNext(UniRec* r);
int64_t UniSndSave(UniRec* r, RokSound* snd);

// Closes a reader or writer; a cleared record is left alone.
void UniClose(UniRec* r);

// Containers.
void MviOpen(MviRec* m, int32_t format, const char* name, const FFScan* scan);
void MviImgSetPos(MviRec* m, int32_t frame);
void MviImgLoad(MviRec* m, Qimg* img, int32_t frame, int32_t mode);
void MviSndLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count);
void MviCreate(MviRec* m, int32_t format, const char* name, const QffVideo* video, const QffAudio* audio);
// Hands an information pair to a container that stores them; others ignore it.
void MviSetInfo(MviRec* m, const char* tag, const char* value);
// Makes an open writer drop its output at close, when its format can.
void MviDiscard(MviRec* m);
int64_t MviImgSave(MviRec* m, Qimg* img);
// The next frame MviImgSave writes begins a GOP, in a writer that can begin one there.
void MviImgKeyNext(MviRec* m);
int64_t MviSndSave(MviRec* m, RokSound* snd);
void MviClose(MviRec* m);

}  // namespace rok
