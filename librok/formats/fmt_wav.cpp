// WAV sound files: the chunk walk, the reader through the sound converter, the writer that keeps the
// header sizes right as it goes, and the format's descriptor.
#include "librok/formats/fmt_wav.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>

#include "librok/formats/codec_info.h"
#include "librok/formats/still_file.h"
#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"

namespace rok {
namespace {

constexpr int32_t kErrOpen = 1, kErrCreate = 2, kErrRead = 3, kErrWrite = 4, kErrSeek = 5;
constexpr uint32_t kFmtChunkMax = 1 << 16;  // a larger "fmt " chunk is no wave format
constexpr int64_t kPieceMax = 1 << 22;      // source bytes read in one go at most
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kStreamedSize = 0xFFFFFFFF;  // "to the end of the file", from writers on pipes
constexpr int64_t kRiffMax = 0xFFFFFFFF;

constexpr uint32_t kRiff = FourCC("RIFF"), kWave = FourCC("WAVE"), kList = FourCC("LIST"),
                   kFmt = FourCC("fmt "), kData = FourCC("data");

[[noreturn]] void wavError(int32_t code, int32_t line) {
    FFFail(MonClass::Wav, code, line);
}

// Runs a file operation in a quiet frame, so that its file error becomes the WAV error CODE.
template <class F>
auto asWavError(int32_t code, int32_t line, F&& op) {
    using R = decltype(op());
    bool done = false;
    R result{};
    Monitored(
        [&] {
            result = op();
            done = true;
        },
        true);
    if (!done) {
        MonClearError();
        wavError(code, line);
    }
    return result;
}

void seekTo(int32_t file, int64_t pos) {
    if (asWavError(kErrSeek, __LINE__, [&] { return FSeek(file, pos); }) != pos) wavError(kErrSeek, __LINE__);
}

void writeAll(int32_t file, const void* data, int64_t n) {
    if (n <= 0) return;
    if (asWavError(kErrWrite, __LINE__, [&] { return FWrite(file, data, n); }) != n)
        wavError(kErrWrite, __LINE__);
}

// ---- the chunk walk ----

struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t form = 0;  // of RIFF and LIST chunks
    int64_t data = 0;   // offset of the first data byte
};

enum FindMode : int32_t { kFindNone = 0, kFindId = 16, kFindRiff = 32, kFindList = 64 };

// Walks the chunks from POS up to PARENT_END, passing over those that do not match (an odd chunk with
// its pad byte); true with POS on the match. Mode kFindNone passes over every chunk to the end.
bool FindChunkAndKeepExtras_(int32_t file, int64_t& pos, int64_t parentEnd, int32_t mode, uint32_t want,
                             Chunk* found) {
    while (pos + 8 <= parentEnd) {
        uint8_t h[12];
        seekTo(file, pos);
        if (FReadUpTo(file, h, 8) != 8) wavError(kErrRead, __LINE__);
        Chunk c{Le32(h), Le32(h + 4), 0, pos + 8};
        if ((c.id == kRiff || c.id == kList) && c.size >= 4 && c.data + 4 <= parentEnd) {
            if (FReadUpTo(file, h + 8, 4) != 4) wavError(kErrRead, __LINE__);
            c.form = Le32(h + 8);
        }
        const bool match = (mode == kFindId && c.id == want) ||
                           (mode == kFindRiff && c.id == kRiff && c.form == want) ||
                           (mode == kFindList && c.id == kList && c.form == want);
        if (match) {
            *found = c;
            return true;
        }
        pos = c.data + int64_t(c.size) + (c.size & 1);
    }
    return false;
}

// Extensible formats name their coding in the first two bytes of a sub-format identifier; the rest
// of it is the same for every wave coding.
uint16_t extensibleTag(const uint8_t* fmt, int64_t size) {
    static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (size < 40 || Le16(fmt + 16) < 22 || std::memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) != 0)
        return kTagExtensible;
    return uint16_t(Le16(fmt + 24));
}

// One second of source in whole blocks, the size in which the file is read.
int64_t pieceBytes(const WaveFmt& s) {
    const int64_t ba = std::max<int64_t>(s.blockAlign, 1);
    const bool plain = s.formatTag == kWaveFormatPcm || s.formatTag == kWaveFormatFloat;
    const int64_t second = plain ? int64_t(s.samplesPerSec) * ba : int64_t(s.avgBytesPerSec);
    return std::clamp<int64_t>(second / ba * ba, ba, std::max(ba, kPieceMax / ba * ba));
}

void WAVAbort_(WavRec* w, int32_t line) {
    if (w->file) FClose(w->file);
    w->file = 0;
    wavError(kErrOpen, line);
}

// WAVOpen up to the data chunk: the file, its format and where its samples are.
void readHeader(WavRec* w, const char* name) {
    *w = WavRec{};
    w->file = asWavError(kErrOpen, __LINE__, [&] { return FOpen(name ? name : "", kFileRead); });
    const int64_t fileSize = FSize(w->file);
    uint8_t h[12];
    if (fileSize < 12 || FReadUpTo(w->file, h, 12) != 12 || Le32(h) != kRiff || Le32(h + 8) != kWave)
        WAVAbort_(w, __LINE__);
    // A RIFF size that is wrong (streamed or cut files) does not hide chunks that are there.
    const int64_t riffEnd = 8 + int64_t(Le32(h + 4));
    const int64_t end = riffEnd >= 12 && riffEnd <= fileSize ? riffEnd : fileSize;
    int64_t pos = 12;
    Chunk fmt, data;
    if (!FindChunkAndKeepExtras_(w->file, pos, end, kFindId, kFmt, &fmt)) WAVAbort_(w, __LINE__);
    if (fmt.size < 14 || fmt.size > kFmtChunkMax || fmt.data + fmt.size > fileSize) WAVAbort_(w, __LINE__);
    const int64_t fmtBytes = std::max<int64_t>(fmt.size, sizeof(WaveFmt));
    MemAlloc(w->ls.InFormat, fmtBytes, "FF_WAV.WAVOpen.wf.sl.InFormat");
    std::memset(w->ls.InFormat, 0, size_t(fmtBytes));
    w->ls.inFormatSize = int32_t(fmtBytes);
    if (FReadUpTo(w->file, w->ls.InFormat, fmt.size) != fmt.size) WAVAbort_(w, __LINE__);
    pos = fmt.data + fmt.size + (fmt.size & 1);
    if (!FindChunkAndKeepExtras_(w->file, pos, end, kFindId, kData, &data)) WAVAbort_(w, __LINE__);
    int64_t size = data.size;
    if (data.data + size > fileSize) {
        if (data.size != kStreamedSize) WAVAbort_(w, __LINE__);
        size = fileSize - data.data;
    }
    w->dataOffset = data.data;
    w->dataSize = size;
    w->source = *w->ls.InFormat;
    if (w->source.formatTag == kTagExtensible) {
        w->source.formatTag = extensibleTag(reinterpret_cast<const uint8_t*>(w->ls.InFormat), fmtBytes);
        w->source.cbSize = 0;
    }
    if (w->source.blockAlign == 0) WAVAbort_(w, __LINE__);
    if (int32_t(w->source.avgBytesPerSec) <= 0)
        w->source.avgBytesPerSec = w->source.samplesPerSec * w->source.blockAlign;
}

// WAVOpen from the format on: the PCM the file yields, how many samples, and the start of the data.
void prepareOutput(WavRec* w) {
    const WaveFmt& s = w->source;
    const int64_t blocks = w->dataSize / s.blockAlign;
    w->ls.blocksTotal = int32_t(std::min<int64_t>(blocks, INT32_MAX));
    WaveFmt out{};
    if (s.formatTag == kWaveFormatPcm) {
        out = s;
        if (!SndWaveFmtPCMCheck(&out) || out.blockAlign != s.blockAlign) MonAbort();
        out.cbSize = 0;
        w->source = out;  // the converter then only copies
        w->outSamples = blocks;
        w->ratio = 1.0;
    } else {
        if (!AcmSuggestPCM(&s, &out)) MonAbort();
        // Opening a converter proves the coding can be read; its failure is the converter's error.
        // (Both clean up after themselves when they fail.)
        AcmConvState probe{};
        AcmConvertInit(&probe, &s, &out, nullptr, nullptr, int32_t(pieceBytes(s)));
        AcmConvertDone(&probe);
        w->outSamples = AcmSourceFrames(&s, w->dataSize);
        w->ratio = blocks > 0 && w->outSamples > 0 ? double(w->outSamples) / double(blocks) : 1.0;
        if (!SndWaveFmtPCMCheck(&out)) MonAbort();
    }
    w->ls.outFormat = out;
    w->convIdle = true;
    w->seekable = true;
    seekTo(w->file, w->dataOffset);
}

// WAVLoad_: reads one second of source, never past the data chunk.
void WAVLoad_(void* reader, uint8_t** buffer, int32_t, int32_t* got, int32_t* blocks) {
    auto* w = static_cast<WavRec*>(reader);
    *got = *blocks = 0;
    const int64_t n = std::min(pieceBytes(w->source), w->dataSize - w->dataRead);
    if (n <= 0) return;
    MemAlloc(*buffer, n, "FF_WAV.WAVLoad_.temp_buf");
    const int64_t r = FReadUpTo(w->file, *buffer, n);
    if (r <= 0) wavError(kErrRead, __LINE__);
    w->dataRead += r;
    *got = int32_t(r);
    *blocks = int32_t(std::min<int64_t>(r / w->source.blockAlign, INT32_MAX - w->ls.blocksRead));
}

bool drained(const WavRec* w) {
    return w->ls.ended && (w->ls.tailDrained || w->convIdle) && w->ls.handedOut >= w->ls.available;
}

// ---- writing ----

int64_t fmtChunkBytes(const WavRec* w) {
    return int64_t(w->stored.size()) + int64_t(w->stored.size() & 1);
}

// Writes the sizes of what is in the file now; PAD adds the pad byte an odd data chunk ends with.
void writeSizes(WavRec* w, bool pad) {
    const int64_t padByte = pad ? (w->dataSize & 1) : 0;
    uint8_t v[4];
    PutLe32(v, uint32_t(4 + 8 + fmtChunkBytes(w) + 8 + w->dataSize + padByte));
    seekTo(w->file, 4);
    writeAll(w->file, v, 4);
    PutLe32(v, uint32_t(w->dataSize));
    seekTo(w->file, w->dataOffset - 4);
    writeAll(w->file, v, 4);
    seekTo(w->file, w->dataOffset + w->dataSize);
}

// The header, with the data chunk empty; result: its bytes.
int64_t writeHeader(WavRec* w) {
    std::vector<uint8_t> h(12 + 8 + size_t(fmtChunkBytes(w)) + 8, 0);
    PutLe32(h.data(), kRiff);
    PutLe32(h.data() + 8, kWave);
    PutLe32(h.data() + 12, kFmt);
    PutLe32(h.data() + 16, uint32_t(w->stored.size()));
    std::memcpy(h.data() + 20, w->stored.data(), w->stored.size());
    PutLe32(h.data() + h.size() - 8, kData);
    seekTo(w->file, 0);
    writeAll(w->file, h.data(), int64_t(h.size()));
    w->dataOffset = int64_t(h.size());
    w->dataSize = 0;
    writeSizes(w, false);
    return int64_t(h.size());
}

void appendData(WavRec* w, const uint8_t* data, int64_t n) {
    if (w->dataOffset + w->dataSize + n + 1 > kRiffMax) wavError(kErrWrite, __LINE__);
    writeAll(w->file, data, n);
    w->dataSize += n;
}

// The coded format for a sound: the tag asked for at the sound's rate and channels.
WaveFmt codedTarget(const WavRec* w, const WaveFmt& sound) {
    if (w->target.formatTag == kWaveFormatFloat) {
        WaveFmt f = SndWaveFmtMakePCM(int32_t(sound.samplesPerSec), sound.channels, 32);
        f.formatTag = kWaveFormatFloat;
        return f;
    }
    WaveFmt f = w->target;
    f.samplesPerSec = sound.samplesPerSec;
    f.channels = sound.channels;
    return f;
}

// Codes BYTES of the sound through the writer's converter, in pieces its input buffer takes.
void appendCoded(WavRec* w, const uint8_t* data, int64_t bytes) {
    const int64_t piece = std::max<int64_t>(w->conv.inBufSize - w->conv.srcWaveFmtP->blockAlign, 1);
    for (int64_t done = 0; done < bytes;) {
        const int32_t n = int32_t(std::min(piece, bytes - done));
        const int32_t out = AcmConvert(&w->conv, data + done, n);
        appendData(w, w->conv.outBufP, out);
        done += n;
    }
}

void finishCoding(WavRec* w) {
    if (w->convIdle) return;
    for (int32_t i = 0, n; i < 64 && (n = AcmConvertFlush(&w->conv)) > 0; ++i)
        appendData(w, w->conv.outBufP, n);
    AcmConvertDone(&w->conv);
    w->convIdle = true;
}

}  // namespace

void WAVOpen(WavRec* w, const char* name) {
    TagScope tag("FF_WAV.WAVOpen");
    readHeader(w, name);
    prepareOutput(w);
}

void WAVSeek(WavRec* w, int64_t sample) {
    TagScope tag("FF_WAV.WAVSeek");
    if (w->writing || !w->file) MonAbort();
    sample = std::max<int64_t>(sample, 0);
    const int64_t ba = w->source.blockAlign;
    const int64_t blocks = w->dataSize / ba;
    int64_t block = int64_t(double(sample) / w->ratio);
    if (block < blocks) {
        w->pos = sample;
        // A coded block holds many samples: those before the one asked for are decoded and dropped.
        w->skip = sample - int64_t(double(block) * w->ratio);
    } else {
        block = std::max<int64_t>(blocks - 1, 0);
        w->pos = int64_t(double(block) * w->ratio);
        w->skip = 0;
    }
    seekTo(w->file, w->dataOffset + block * ba);
    w->dataRead = block * ba;
    w->ls.available = w->ls.handedOut = 0;
    w->ls.ended = w->ls.tailDrained = false;
    w->ls.blocksRead = int32_t(std::min<int64_t>(block, INT32_MAX));
    if (!w->convIdle) AcmConvertDone(&w->conv);
    w->convIdle = true;
}

void WAVLoad(WavRec* w, RokSound* snd, int64_t first, int32_t count, int32_t flags) {
    TagScope tag("FF_WAV.WAVLoad");
    if (!(flags & kWavLoadContinue) || first != w->pos) WAVSeek(w, first);
    snd->numOfSamples = 0;
    if (w->writing || !w->file || drained(w) || count <= 0) MonAbort();
    if (w->convIdle) {
        w->ls.outBuf = AcmConvertInit(&w->conv, &w->source, &w->ls.outFormat, nullptr, nullptr,
                                      int32_t(pieceBytes(w->source)));
        w->ls.available = w->ls.handedOut = 0;
        w->convIdle = false;
    }
    while (w->skip > 0) {
        RokSound dropped{};
        SndLoad(w, &w->conv, &w->ls, WAVLoad_, int32_t(std::min<int64_t>(w->skip, 1 << 16)), &dropped);
        const int32_t n = dropped.numOfSamples;
        SndFree(&dropped);
        if (n <= 0) break;
        w->skip -= n;
    }
    w->skip = 0;
    SndLoad(w, &w->conv, &w->ls, WAVLoad_, count, snd);
    w->pos += snd->numOfSamples;
}

void WAVCreate(WavRec* w, const char* name, const WaveFmt* target) {
    TagScope tag("FF_WAV.WAVCreate");
    *w = WavRec{};
    const std::string file = name ? name : "";
    FDelete(file);
    w->file = asWavError(kErrCreate, __LINE__, [&] { return FOpen(file, kFileCreate); });
    w->writing = true;
    w->name = file;
    if (target && target->formatTag != kWaveFormatPcm && target->formatTag != 0) {
        w->target = *target;
        w->coding = true;
    }
}

int64_t WAVSave(WavRec* w, RokSound* snd) {
    TagScope tag("FF_WAV.WAVSave");
    if (!w->writing || !w->file) MonAbort();
    if (!snd || snd->numOfSamples <= 0 || !snd->sndData) return 0;
    const int64_t bytes = SndBytesInUse(snd);
    int64_t result = 0;
    if (!w->headerDone) {
        if (w->coding) {
            const WaveFmt want = codedTarget(w, snd->waveFmt);
            const int64_t input = std::clamp<int64_t>(snd->waveFmt.avgBytesPerSec, 1 << 16, kPieceMax);
            AcmConvertInit(&w->conv, &snd->waveFmt, &want, nullptr, nullptr, int32_t(input));
            w->convIdle = false;
            const auto* f = reinterpret_cast<const uint8_t*>(w->conv.destWaveFmtP);
            w->stored.assign(f, f + sizeof(WaveFmt) + w->conv.destWaveFmtP->cbSize);
        } else {
            const auto* f = reinterpret_cast<const uint8_t*>(&snd->waveFmt);
            w->stored.assign(f, f + sizeof(WaveFmt));
            reinterpret_cast<WaveFmt*>(w->stored.data())->cbSize = 0;
        }
        result = writeHeader(w);
        w->headerDone = true;
    }
    const int64_t before = w->dataSize;
    if (w->coding)
        appendCoded(w, snd->sndData, bytes);
    else
        appendData(w, snd->sndData, bytes);
    // The sizes follow the data, so a run that stops here leaves a whole file of what was written.
    writeSizes(w, false);
    return result + (w->dataSize - before);
}

void WAVClose(WavRec* w) {
    TagScope tag("FF_WAV.WAVClose");
    if (!w->file) MonAbort();
    struct CloseFile {
        WavRec* w;
        ~CloseFile() {
            if (!w->convIdle) AcmConvertRelease(&w->conv);
            if (w->file) FClose(w->file);
            freeIfHeld(w->ls.InFormat);
            *w = WavRec{};
        }
    } closer{w};
    if (w->writing) {
        if (!w->headerDone) {
            w->stored.assign(sizeof(WaveFmt), 0);
            writeHeader(w);
            w->headerDone = true;
        }
        finishCoding(w);
        if (w->dataSize & 1) {
            const uint8_t pad = 0;
            writeAll(w->file, &pad, 1);
        }
        writeSizes(w, true);
    } else if (!w->convIdle) {
        AcmConvertDone(&w->conv);
        w->convIdle = true;
    }
}

void WAVInfo(const char* name, FFInfoRec* rec) {
    TagScope tag("FF_WAV.WAVInfo");
    *rec = FFInfoRec{};
    rec->format = kFmtWAV;
    rec->fileSize = double(std::max<int64_t>(FSizeByName(name ? name : ""), 0));
    WavRec w;
    readHeader(&w, name);
    bool decodable = false;
    Monitored(
        [&] {
            prepareOutput(&w);
            decodable = true;
        },
        true);
    MonClearError();
    const WaveFmt own = w.source;
    rec->wave = decodable ? w.ls.outFormat : own;
    rec->sampleCount = decodable ? w.outSamples : 0;
    rec->hasSound = w.dataSize / own.blockAlign > 0;
    rec->soundDecodable = decodable;
    rec->audioCompression = own.formatTag;
    const char* tagName = AcmTagName(own.formatTag);
    rec->audioCompressionName = *tagName ? tagName : "Unknown codec";
    WAVClose(&w);
}

// ---- the format's place in the registry ----

namespace {

constexpr FFEntry kRead = {kCapSoundOnly | kCapSound, ".wav", "WAV", "Windows Wave Sound",
                           "WAV, Windows Wave Sound"};
constexpr FFEntry kWrite = {kCapSoundOnly | kCapSound, ".wav", "WAV", "Windows Wave Sound",
                            "WAV, Windows Wave Sound"};
constexpr FFDepthRow kDepth = {{0, 0, 0, 0, 0, 0}};

WavRec* rec(MviRec* m) {
    return static_cast<WavRec*>(m->state);
}

void mviClose(MviRec* m) {
    WavRec* w = rec(m);
    if (!w) return;
    m->state = nullptr;
    std::unique_ptr<WavRec> owner(w);
    const bool discard = w->discard && w->writing;
    const std::string name = w->name;
    try {
        if (w->file) WAVClose(w);
    } catch (...) {
        if (discard) FDelete(name);
        throw;
    }
    if (discard) FDelete(name);
}

void mviOpen(MviRec* m, const char* name, const FFScan*) {
    auto* w = new WavRec;
    m->state = w;
    try {
        WAVOpen(w, name);
    } catch (...) {
        mviClose(m);
        throw;
    }
    m->hasSound = w->dataSize / w->source.blockAlign > 0;
    m->sampleCount = w->outSamples;
    m->curSample = 0;
    m->wave = w->ls.outFormat;
}

void mviSndLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    WavRec* w = rec(m);
    if (!w || !w->file) FFFail(MonClass::Movie, 5, __LINE__);
    if ((mode & 1) && start == w->pos && drained(w)) {
        snd->numOfSamples = 0;
    } else {
        WAVLoad(w, snd, start, count, mode & 1);
    }
    m->curSample = w->pos;
    m->atEnd = w->pos >= m->sampleCount;
}

// The coded tag an audio slot asks for; null for PCM.
const WaveFmt* slotTarget(const QffAudio* slot, WaveFmt* out) {
    if (!slot) return nullptr;
    if (slot->outFormat && slot->outFormat->formatTag != kWaveFormatPcm) {
        *out = *slot->outFormat;
        return out;
    }
    if (slot->codec <= kWaveFormatPcm || slot->codec > 0xFFFF) return nullptr;
    *out = WaveFmt{};
    out->formatTag = uint16_t(slot->codec);
    if (slot->bitRate > 0) out->avgBytesPerSec = uint32_t(slot->bitRate) * 125;
    return out;
}

void mviCreate(MviRec* m, const char* name, const QffVideo*, const QffAudio* audio) {
    auto* w = new WavRec;
    m->state = w;
    WaveFmt target{};
    try {
        WAVCreate(w, name, slotTarget(audio, &target));
    } catch (...) {
        m->state = nullptr;
        delete w;
        throw;
    }
    m->hasSound = true;
}

int64_t mviSndSave(MviRec* m, RokSound* snd) {
    WavRec* w = rec(m);
    if (!w) FFFail(MonClass::Movie, 5, __LINE__);
    return WAVSave(w, snd);
}

void mviDiscard(MviRec* m) {
    if (WavRec* w = rec(m)) w->discard = true;
}

const MviOps kWavMviOps = {
    .open = mviOpen,
    .sndLoad = mviSndLoad,
    .create = mviCreate,
    .sndSave = mviSndSave,
    .close = mviClose,
    .discard = mviDiscard,
};

void info(const char* name, FFInfoRec* r, const FFScan*) {
    WAVInfo(name, r);
}

void audioSlot(QffAudio* slot) {
    slot->codec = 1;  // PCM
}

// Rates an MPEG layer 3 coder takes.
uint32_t mpegRate(uint32_t rate) {
    static constexpr uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (uint32_t r : kRates)
        if (r >= rate) return r;
    return 48000;
}

// PCM is stored as it comes; a coded tag of the slot is coded from 16-bit PCM, at most two channels.
bool audioPrepare(QffAudio* slot, const WaveFmt& input) {
    const int32_t tag = slot->codec > 0 ? slot->codec : kWaveFormatPcm;
    if (tag == kWaveFormatPcm) {
        slot->outFormat = input;
        slot->inputPcm = input;
        return true;
    }
    if (tag > 0xFFFF || (tag != kWaveFormatFloat && !AcmTagEncodable(uint16_t(tag)))) return false;
    const bool flt = tag == kWaveFormatFloat;
    const int32_t channels = flt ? input.channels : std::min<int32_t>(input.channels, 2);
    const uint32_t rate = tag == 0x55 ? mpegRate(input.samplesPerSec) : input.samplesPerSec;
    WaveFmt out{};
    out.formatTag = uint16_t(tag);
    out.channels = uint16_t(channels);
    out.samplesPerSec = rate;
    if (slot->bitRate > 0) out.avgBytesPerSec = uint32_t(slot->bitRate) * 125;
    slot->outFormat = out;
    slot->inputPcm = SndWaveFmtMakePCM(int32_t(rate), channels, flt ? input.bitsPerSample : 16);
    return true;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "PCM, uncompressed");
}

int32_t audioCodecCount() {
    return 1;
}

void audioCodec(int32_t, int32_t, RokCodecInfo*) {}

}  // namespace

extern const FormatDesc kWavFormat = {
    .id = kFmtWAV,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .audioSlot = audioSlot,
    .audioPrepare = audioPrepare,
    .videoCodec = videoCodec,
    .audioCodecCount = audioCodecCount,
    .audioCodec = audioCodec,
    .info = info,
    .mvi = &kWavMviOps,
};

}  // namespace rok
