// AVI movies: probing, reading through the direct decoder, writing through the service library's AVI
// writer, and the "LIST"/"INFO" information chunks, which are our own RIFF code.
#include "librok/formats/fmt_avi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/service_messages.h"
#include "librok/formats/still_file.h"
#include "librok/formats/uni.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"
#include "pavo/pavo.h"
#include "tessel/tessel_avi.h"

namespace rok {

// Reads, writes and probes AVI movies behind the operation table and descriptor near the end. An
// open parses the RIFF header, then picks a pavo handle for the pictures and one for the sound;
// AviRec carries that choice, the positions and the converter state between calls. A writer first
// only notes its slots, creates the file with the first frame or sound block, and on close flushes
// the converter, closes the writer and then patches the finished header. A failed save marks the
// record so that closing abandons the writer. The dialog code fills the codec slots the writer
// uses.
int32_t AviFourCCOf(const char* text) {
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text && text[i]; ++i) c[i] = text[i];
    return AviFourCC(c[0], c[1], c[2], c[3]);
}

namespace {

constexpr int32_t kCinepak = AviFourCC('c', 'v', 'i', 'd');
// Result codes of the AVI file interface, as its class 10 errors carry them.
constexpr int32_t AviErr(int32_t n) {
    // The sum is made unsigned because the base has its top bit set; AviErr(109) gives 0x8003406D,
    // which the cast turns into a negative int32_t.
    return int32_t(0x80034000u + uint32_t(n));
}
constexpr int32_t kErrBadFormat = AviErr(102), kErrNoCompressor = AviErr(115), kErrFileWrite = AviErr(107),
                  kErrFileOpen = AviErr(109);
constexpr int32_t kInfoChunk = 264, kInfoText = 256;
// The header of an AVI lies in its first bytes; a "movi" list further in is not looked for.
constexpr int64_t kHeaderScan = 4 << 20;

// ---- RIFF walk of the header ----

struct AviHeader {
    uint32_t maxBytesPerSec = 0;
    bool video = false, videoFormat = false;
    uint32_t videoHandler = 0, videoRate = 0, videoScale = 0, videoLength = 0;
    int32_t width = 0, height = 0, bitCount = 0;
    uint32_t compression = 0;
    bool sound = false;
    uint32_t soundLength = 0;
    std::vector<uint8_t> wave;  // the stream's wave format with its extra bytes
    std::vector<uint8_t> info;  // the chunks of the "INFO" lists after one form type
    int64_t moviOffset = -1;
};

// One stream list: its header and format. The first video and the first sound stream count.
void ReadStreamList(const uint8_t* p, size_t size, AviHeader* h) {
    uint32_t type = 0;
    const uint8_t* strh = nullptr;
    size_t strhSize = 0;
    const uint8_t* strf = nullptr;
    size_t strfSize = 0;
    // Chunks are stepped over by their length plus a padding byte after odd lengths: a length of 5
    // moves at by 8 + 5 + 1 = 14. A chunk that claims more than is left ends the walk; since at +
    // 8 <= size, that subtraction cannot wrap.
    for (size_t at = 0; at + 8 <= size;) {
        const uint32_t id = Le32(p + at), len = Le32(p + at + 4);
        if (len > size - at - 8) break;
        if (id == FourCC("strh") && !strh) strh = p + at + 8, strhSize = len;
        if (id == FourCC("strf") && !strf) strf = p + at + 8, strfSize = len;
        at += 8 + size_t(len) + (len & 1);
    }
    // The last field read from the stream header is the length at offset 32, so 36 bytes must be
    // there; with fewer the stream is left out.
    if (!strh || strhSize < 36) return;
    type = Le32(strh);
    if (type == FourCC("vids") && !h->video) {
        h->video = true;
        h->videoHandler = Le32(strh + 4);
        h->videoScale = Le32(strh + 20);
        h->videoRate = Le32(strh + 24);
        h->videoLength = Le32(strh + 32);
        if (strf && strfSize >= 40) {
            h->videoFormat = true;
            h->width = int32_t(Le32(strf + 4));
            h->height = std::abs(int32_t(Le32(strf + 8)));
            if (h->height < 0) h->height = 0;
            h->bitCount = Le16(strf + 14);
            h->compression = Le32(strf + 16);
        }
    } else if (type == FourCC("auds") && !h->sound && strf && strfSize >= 16) {
        h->sound = true;
        h->soundLength = Le32(strh + 32);
        // The count of extra bytes stands at offset 16 and exists only in formats of 18 bytes or
        // more. It is cut to what the chunk holds: a 30-byte chunk that claims 50 extra bytes
        // keeps 30 - 18 = 12.
        const size_t extra = strfSize >= 18 ? std::min<size_t>(Le16(strf + 16), strfSize - 18) : 0;
        h->wave.assign(strf, strf + std::min<size_t>(strfSize, 18 + extra));
        // The stored format is never shorter than 18 bytes: a 16-byte PCM format gets a zero count
        // of extra bytes appended.
        h->wave.resize(std::max<size_t>(h->wave.size(), 18), 0);
        if (strfSize < 18) h->wave[16] = h->wave[17] = 0;
    }
}

// Walks the lists of one level; depth stops nesting past the stream lists.
void WalkList(const uint8_t* p, size_t size, int64_t base, AviHeader* h, int depth) {
    for (size_t at = 0; at + 8 <= size;) {
        const uint32_t id = Le32(p + at), len = Le32(p + at + 4);
        // body is the part of the chunk inside the buffer, so a list cut off by the end of the
        // bytes is still walked as far as it goes; the length test at the end of the loop then
        // stops the walk.
        const size_t body = std::min<size_t>(len, size - at - 8);
        if (id == FourCC("avih") && body >= 8) h->maxBytesPerSec = Le32(p + at + 12);
        if (id == FourCC("LIST") && body >= 4) {
            const uint32_t form = Le32(p + at + 8);
            if (form == FourCC("movi")) {
                h->moviOffset = base + int64_t(at);
                // The walk of this level ends at the frames, so lists that follow them here are
                // not read.
                return;
            }
            // Only the first list keeps its 4-byte form type, which is why InfoValue starts at
            // offset 4.
            if (form == FourCC("INFO")) {
                // Several lists (the muxer writes one of its own) read as one.
                h->info.insert(h->info.end(), p + at + 8 + (h->info.empty() ? 0 : 4), p + at + 8 + body);
            } else if (form == FourCC("strl")) {
                ReadStreamList(p + at + 12, body - 4, h);
            } else if (depth < 2) {
                WalkList(p + at + 12, body - 4, base + int64_t(at) + 12, h, depth + 1);
            }
        }
        if (len > size - at - 8) return;
        at += 8 + size_t(len) + (len & 1);
    }
}

// False when the bytes are not an AVI file.
bool ReadAviHeader(const std::vector<uint8_t>& bytes, AviHeader* h) {
    *h = AviHeader{};
    if (bytes.size() < 12 || Le32(bytes.data()) != FourCC("RIFF") || Le32(bytes.data() + 8) != FourCC("AVI "))
        return false;
    // The declared size is cut to the bytes at hand: a 1000-byte buffer from a much larger file
    // gives 992. The form type takes 4 of them, and the walk covers the 988 bytes from offset 12
    // to the end.
    const size_t riff = std::min<size_t>(Le32(bytes.data() + 4), bytes.size() - 8);
    if (riff < 4) return false;
    WalkList(bytes.data() + 12, riff - 4, 12, h, 0);
    return true;
}

// Gives at most the first 4 MiB of the file, shortened to what was really read. A file that is
// empty or cannot be opened gives an empty vector, which ReadAviHeader refuses for its size.
std::vector<uint8_t> ReadHead(const char* name) {
    const int64_t size = FSizeByName(name);
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(size_t(std::min(size, kHeaderScan)));
    const int32_t f = FOpen(name, kFileRead);
    if (f <= 0) return {};
    bytes.resize(size_t(FReadUpTo(f, bytes.data(), int64_t(bytes.size()))));
    FClose(f);
    return bytes;
}

// The text of the first information chunk with that identifier.
std::string InfoValue(const std::vector<uint8_t>& info, int32_t tag) {
    for (size_t at = 4; at + 8 <= info.size();) {
        const uint32_t id = Le32(info.data() + at), len = Le32(info.data() + at + 4);
        if (id == uint32_t(tag)) {
            // The text ends at its first zero byte, at the declared length, at 256 bytes or at the
            // end of the buffer, whichever comes first.
            const size_t n = std::min<size_t>({len, kInfoText, info.size() - at - 8});
            const char* text = reinterpret_cast<const char*>(info.data() + at + 8);
            return std::string(text, strnlen(text, n));
        }
        if (len > info.size() - at - 8) break;
        at += size_t(len) + 8;
    }
    return {};
}

// Setting bit 0x20 in each byte makes letters lower case and leaves a space as it is, so "DIB "
// and "dib " compare equal. Zero, the plain bitmap compression, counts too; OpenVideo passes 0 to
// the decoder for all of these.
bool IsFullFrame(uint32_t fourcc) {
    const auto lower = [](uint32_t v) { return v | 0x20202020u; };
    return fourcc == 0 || lower(fourcc) == lower(FourCC("DIB ")) || lower(fourcc) == lower(FourCC("RAW ")) ||
           lower(fourcc) == lower(FourCC("RGB "));
}

// Handlers the direct decoder takes over whenever it can.
bool PavoPreferred(uint32_t handler) {
    for (const char* h : {"dvsd", "DVSD", "cvid", "CVID", "hfyu", "HFYU"})
        if (handler == uint32_t(AviFourCCOf(h))) return true;
    return false;
}

// ---- the record ----

int32_t gOpenFiles = 0;

struct AviRec {
    std::string name;
    bool videoFromPavo = false, soundFromPavo = false;
    bool pavoVideoUsable = false, pavoSoundUsable = false;
    pavo_handle pavoVideo = nullptr, pavoSound = nullptr;
    pavo_handle decompressor = nullptr;  // the system's frame decoder
    bool haveFile = false;
    AviHeader header;
    int32_t width = 0, height = 0, bytesPerPixel = 0, bpp = 0;
    // Counts the frames already passed, so it is also the zero-based index of the next one: after
    // frame 5 has been read it is 5, and the following read takes index 5.
    int32_t curFrame = 0;
    int32_t frameCount = 0;
    double fileSize = 0;
    double fps = 0;
    // sound
    SndLoadState sl = {};
    WaveFmt inFormat = {};
    int64_t decodedSamples = 0;
    double samplesPerBlock = 1.0;
    AcmConvState conv = {};
    bool convStarted = false;
    bool convNeedsStart = false;
    std::vector<uint8_t> readBuf;
    // writing
    bool created = false;
    TesselAviWriter* writer = nullptr;
    bool videoStream = false, soundStream = false;
    int32_t rowBytes = 0, padding = 0, frameBytes = 0;
    // pcmFed counts the bytes going into the converter and codedWritten those coming out;
    // CorrectSoundRate takes the real byte rate from the two.
    int64_t pcmFed = 0, codedWritten = 0, blocksWritten = 0;
    WaveFmt pcmFormat = {}, outFormat = {};
    // Once set, AviCloseRec abandons the converter and the writer instead of completing the file.
    // A failed save sets it, and so does AviDiscard.
    bool writeFailed = false;
    std::vector<uint8_t> customInfo;  // chunks of 264 bytes, each "id, 256, text"
    bool haveVideoSlot = false, haveAudioSlot = false;
    QffVideo video;
    QffAudio audio;
};

AviRec* Rec(MviRec* m) {
    return static_cast<AviRec*>(m->state);
}

[[noreturn]] void AviError(int32_t code, int32_t line) {
    MonSetError(MonClass::Avi, code, line);
    throw EMon(MonErrorText(MonClass::Avi, code));
}

[[noreturn]] void SystemError(int32_t code, int32_t line) {
    MonSetError(MonClass::AviSystem, code, line);
    throw EMon(MonErrorText(MonClass::AviSystem, code));
}

// A message from the service library wins over the bare result code when there is one. The callers
// keep a ServiceMessages object alive across both the service call and this one.
[[noreturn]] void WriteFailure(int32_t code, int32_t line) {
    if (!gServiceMessage.empty()) {
        MonSetError(MonClass::Custom1, gServiceMessage, line);
        throw EMon(gServiceMessage);
    }
    SystemError(code, line);
}

void IgnoreAudio(AviRec* r) {
    r->header.sound = false;
    MonSetWarning(MonClass::Avi, 8, __LINE__);
}

// ---- reading ----

void OpenPavo(AviRec* r) {
    int32_t status = 0;
    r->pavoVideo = pavo_video_open(r->name.c_str(), &status);
    if (r->pavoVideo) {
        int32_t w = 0, h = 0, bits = 0, frames = 0;
        double fps = 0;
        pavo_video_info(r->pavoVideo, &w, &h, &bits, &frames, &fps);
        // A stream counts as usable only when each of these figures is nonzero. The handle stays
        // open either way, and AviCloseRec closes it.
        r->pavoVideoUsable = w && h && bits && frames;
    }
    r->pavoSound = pavo_audio_open(r->name.c_str(), &status);
    if (r->pavoSound) {
        PavoWaveFormat f = {};
        int64_t samples = 0;
        pavo_audio_info(r->pavoSound, &f, &samples);
        r->pavoSoundUsable = f.channels && f.samples_per_sec && f.bits_per_sample && samples;
    }
}

// Settles where the pictures come from. Clearing h.video hands them to the direct decoder, which
// AviOpenRec then picks up. Otherwise the header gives frame count and rate, and a handle opened
// for the stream's code gives size and depth.
void OpenVideo(AviRec* r) {
    AviHeader& h = r->header;
    uint32_t handler = h.videoHandler;
    // Values 0 to 3 are the numbered bitmap compressions and not four-character codes. A larger
    // value is a code and replaces the handler named in the stream header.
    if (h.videoFormat && h.compression > 3) handler = h.compression;
    if (r->pavoVideoUsable && PavoPreferred(handler)) {
        h.video = false;
        return;
    }
    r->fps = h.videoScale > 0 ? double(h.videoRate) / h.videoScale : 0.0;
    r->frameCount = int32_t(std::min<uint32_t>(h.videoLength, INT32_MAX));
    if (r->frameCount < 1) AviError(5, __LINE__);
    int32_t status = 0;
    r->decompressor = pavo_video_open_fourcc(r->name.c_str(), IsFullFrame(handler) ? 0 : handler, &status);
    int32_t w = 0, hh = 0, bits = 0, frames = 0;
    double fps = 0;
    if (r->decompressor && pavo_video_info(r->decompressor, &w, &hh, &bits, &frames, &fps) && w > 0 &&
        hh > 0) {
        r->width = w;
        r->height = hh;
        r->bpp = bits;
    } else {
        pavo_close(r->decompressor);
        r->decompressor = nullptr;
        // Without a working decoder the header still gives size and depth, so a probe can describe
        // the picture; decompressor stays null, and AviOpen then reports no video.
        r->width = h.width;
        r->height = h.height;
        r->bpp = h.bitCount;
    }
}

void OpenSound(AviRec* r) {
    if (!r->pavoSoundUsable) {
        // Sound the direct decoder cannot give is sound this library cannot read.
        if (r->header.sound) IgnoreAudio(r);
        return;
    }
    PavoWaveFormat f = {};
    int64_t samples = 0;
    pavo_audio_info(r->pavoSound, &f, &samples);
    std::memcpy(&r->inFormat, &f, sizeof r->inFormat);
    r->sl.outFormat = r->inFormat;
    r->sl.InFormat = &r->inFormat;
    r->sl.inFormatSize = sizeof r->inFormat;
    r->samplesPerBlock = 1.0;
    // With one sample to a block, block numbers and sample positions are the same count. It is cut
    // to INT32_MAX because blocksTotal is set from a 32-bit value.
    r->sl.blocksTotal = int32_t(std::min<int64_t>(samples, INT32_MAX));
    r->decodedSamples = r->sl.blocksTotal;
    r->convNeedsStart = true;
    r->soundFromPavo = true;
    if (r->header.sound) IgnoreAudio(r);
}

// The order matters: OpenVideo and OpenSound judge by the header and by the usable flags that
// OpenPavo sets, and the later test of the header's video flag relies on OpenVideo having cleared
// it when the direct decoder is preferred.
void AviOpenRec(AviRec* r, const char* name) {
    // Counted before anything can throw, because the handler in AviOpen runs AviCloseRec, which
    // counts down again.
    ++gOpenFiles;
    r->name = name;
    r->fileSize = double(std::max<int64_t>(FSizeByName(name), 0));
    OpenPavo(r);
    r->haveFile = ReadAviHeader(ReadHead(name), &r->header);
    if (!r->haveFile) {
        MonSetWarning(MonClass::AviSystem, kErrFileOpen, __LINE__);
        // A file that is no AVI still opens when the direct decoder gave a handle for either
        // stream; the open fails here only when both are missing.
        if (!r->pavoVideo && !r->pavoSound) SystemError(kErrFileOpen, __LINE__);
    }
    if (r->header.video) OpenVideo(r);
    OpenSound(r);
    if (!r->header.video && r->pavoVideoUsable) {
        r->videoFromPavo = true;
        pavo_video_info(r->pavoVideo, &r->width, &r->height, &r->bpp, &r->frameCount, &r->fps);
    }
    if (r->bpp == 16) r->bpp = 15;
    r->bytesPerPixel = (r->bpp + 7) / 8;
}

void AviCloseRec(AviRec* r);

void AviOpen(MviRec* m, const char* name, const FFScan*) {
    auto* r = new AviRec;
    m->state = r;
    try {
        AviOpenRec(r, name);
    } catch (...) {
        // The state is cleared first, so m does not keep a pointer to the deleted record;
        // AviCloseRec releases the handles opened before the throw.
        m->state = nullptr;
        AviCloseRec(r);
        delete r;
        throw;
    }
    m->width = r->width;
    m->height = r->height;
    m->bpp = r->bpp;
    m->bytesPerPixel = r->bytesPerPixel;
    m->frameCount = r->frameCount;
    m->fps = r->fps;
    m->hasVideo = r->frameCount > 0 && r->width > 0 && r->height > 0 && (r->videoFromPavo || r->decompressor);
    m->hasSound = r->soundFromPavo && r->decodedSamples > 0;
    m->sampleCount = r->decodedSamples;
    m->wave = r->sl.outFormat;
    m->curFrame = 0;
}

// Loads frame n, counted from 1, where 0 means the next one. The picture is allocated with 24 bits
// whatever the depth of the stream, and curFrame advances only after a successful read.
void AviImgLoad(MviRec* m, Qimg* img, int32_t n, int32_t mode) {
    AviRec* r = Rec(m);
    if (!r || n < 0 || n > r->frameCount) AviError(1, __LINE__);
    if ((mode & 1) && n != 0 && n == r->curFrame) MonAbort();
    // Any frame but the one that follows moves the position: with curFrame at 4, n = 5 reads index
    // 4 as it is, while n = 10 first sets curFrame to 9.
    if (n != 0 && n != r->curFrame + 1) r->curFrame = n - 1;
    if (r->curFrame >= r->frameCount) AviError(1, __LINE__);
    pavo_handle source = r->videoFromPavo ? r->pavoVideo : r->decompressor;
    if (!source) AviError(1, __LINE__);
    ImgAlloc(img, r->width, r->height, 24, __LINE__, "FF_AVI.AviImgLoad.img");
    if (!pavo_video_read(source, img->pixPtr, r->curFrame)) AviError(1, __LINE__);
    ++r->curFrame;
    m->curFrame = r->curFrame;
    m->atEnd = r->curFrame >= r->frameCount;
}

void AviSetPos(MviRec* m, int32_t frame) {
    AviRec* r = Rec(m);
    // The position stops one short, so the next read without a number returns this very frame;
    // numbers outside 1 to frameCount change nothing.
    if (r && frame >= 1 && frame <= r->frameCount) m->curFrame = r->curFrame = frame - 1;
}

void AviSndSeek(MviRec* m, AviRec* r, int64_t s) {
    if (s >= r->decodedSamples) return;
    s = std::max<int64_t>(s, 0);
    int64_t block = int64_t(s / r->samplesPerBlock);
    int64_t position = s;
    if (block >= r->sl.blocksTotal) {
        block = r->sl.blocksTotal - 1;
        position = int64_t(block * r->samplesPerBlock);
    }
    r->sl.blocksRead = int32_t(block);
    // Samples already decoded belong to the old place and are dropped, and the end marks are
    // cleared so that reading can resume after the end had been reached.
    r->sl.available = r->sl.handedOut = 0;
    r->sl.ended = false;
    r->sl.tailDrained = false;
    if (r->convStarted) {
        AcmConvertDone(&r->conv);
        r->convStarted = false;
    }
    r->convNeedsStart = true;
    m->curSample = position;
}

// Feeds SndLoad from the direct decoder, starting at the block number in sl.blocksRead. The buffer
// belongs to the record and is reused by the next call.
void AviSndRead(void* reader, uint8_t** buffer, int32_t, int32_t* bytes, int32_t* blocks) {
    auto* r = static_cast<AviRec*>(reader);
    *bytes = *blocks = 0;
    // Room for four seconds, unless kSndMaxBytes is less: 44100 Hz in 16-bit stereo needs 176400 *
    // 4 = 705600 bytes. AviSndLoad gives AcmConvertInit the same figure, so the two must change
    // together.
    const int32_t capacity =
        int32_t(std::min<int64_t>(int64_t(r->inFormat.avgBytesPerSec) * 4, kSndMaxBytes));
    r->readBuf.resize(size_t(std::max(capacity, 0)));
    if (!pavo_audio_read(r->pavoSound, r->readBuf.data(), capacity, r->sl.blocksRead, bytes, blocks)) {
        MonSetError(MonClass::AviSystem, 987654321, __LINE__);
        throw EMon(MonErrorText(MonClass::AviSystem, 987654321));
    }
    *buffer = r->readBuf.data();
}

// A failing call's frame would free the converter's buffers behind its back: they go now, with the stream.
void DropConverter(AviRec* r) {
    AcmConvState& c = r->conv;
    for (uint8_t** p : {&c.inBufP, &c.outBufP, &c.wideInP, &c.wideOutP})
        if (*p && MemIsRegistered(*p)) MemRelease(*p);
    for (WaveFmt** p : {&c.srcWaveFmtP, &c.destWaveFmtP})
        if (*p && MemIsRegistered(*p)) MemRelease(*p);
    AcmConvertAbandon(&c);
    r->convStarted = false;
    r->convNeedsStart = true;
}

void AviSndLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    AviRec* r = Rec(m);
    if (!r) AviError(3, __LINE__);
    // Bit 0 of mode marks a read that follows on from the last. Without it, or when start is not
    // the current sample, AviSndSeek runs and the converter starts anew, so a caller that wants
    // unbroken sound sets the bit and passes the end of the previous read.
    if (!(mode & 1) || start != m->curSample) AviSndSeek(m, r, start);
    snd->numOfSamples = 0;
    // The end of the sound shows as error 3 and not as an empty success, but only once the decoded
    // rest has been handed out too.
    if ((r->sl.ended && r->sl.handedOut >= r->sl.available) || !r->soundFromPavo) AviError(3, __LINE__);
    if (r->convNeedsStart) {
        r->sl.outBuf =
            AcmConvertInit(&r->conv, &r->inFormat, &r->sl.outFormat, nullptr, nullptr,
                           int32_t(std::min<int64_t>(int64_t(r->inFormat.avgBytesPerSec) * 4, kSndMaxBytes)));
        if (!r->sl.outBuf) AviError(3, __LINE__);
        r->convStarted = true;
        r->convNeedsStart = false;
    }
    try {
        SndLoad(r, &r->conv, &r->sl, AviSndRead, count, snd);
    } catch (...) {
        DropConverter(r);  // the next read starts it anew
        throw;
    }
    m->curSample += snd->numOfSamples;
}

// ---- writing ----

void AviCreate(MviRec* m, const char* name, const QffVideo* video, const QffAudio* audio) {
    auto* r = new AviRec;
    m->state = r;
    r->name = name;
    FDelete(name);
    if (video) r->video = *video, r->haveVideoSlot = true;
    if (audio) r->audio = *audio, r->haveAudioSlot = true;
    ++gOpenFiles;
    r->created = true;
}

void AviSetCustomInfo(MviRec* m, const char* tag, const char* value) {
    AviRec* r = Rec(m);
    // An empty value or a short tag is passed over: the other pairs still go in.
    if (!r || !value || !*value || !tag || std::strlen(tag) < 4) return;
    const size_t at = r->customInfo.size();
    r->customInfo.resize(at + kInfoChunk, 0);
    uint8_t* chunk = r->customInfo.data() + at;
    PutLe32(chunk, uint32_t(AviFourCCOf(tag)));
    PutLe32(chunk + 4, kInfoText);
    // At most 255 characters go into the zeroed 256 bytes, so the text ends in a zero byte even
    // when it is cut.
    std::memcpy(chunk + 8, value, std::min<size_t>(std::strlen(value), kInfoText - 1));
}

// The writer is made with the first frame or block, when every information pair is known.
void OpenWriter(AviRec* r) {
    if (r->writer) return;
    // Two pairs reserve 4 + 2 * 264 = 532 bytes. WriteCustomInfo later looks for a chunk of
    // exactly this length, so pairs must be set before the first frame or block is saved.
    const int32_t reserve = r->customInfo.empty() ? 0 : int32_t(4 + r->customInfo.size());
    ServiceMessages messages;
    r->writer = tessel_avi_create(r->name.c_str(), r->haveVideoSlot, r->haveAudioSlot, reserve);
    if (!r->writer) WriteFailure(kErrFileOpen, __LINE__);
}

void StartVideo(AviRec* r, const Qimg* img) {
    const QffVideo& v = r->video;
    const int32_t depth = v.bpp > 0 ? v.bpp : img->bpp;
    r->width = img->resX;
    r->height = img->resY;
    r->bpp = depth == 16 ? 15 : depth;
    r->bytesPerPixel = (depth + 7) / 8;
    r->rowBytes = r->width * r->bytesPerPixel;
    r->padding = (4 - r->rowBytes % 4) % 4;
    r->frameBytes = (r->rowBytes + r->padding) * r->height;
    const double fps = v.frameRate > 0 ? v.frameRate : 25.0;
    TesselAviVideo params = {};
    params.fourcc = uint32_t(v.codec);
    params.width = r->width;
    params.height = r->height;
    params.bits = r->bpp;
    // The rate goes out as a fraction over 10000, so 29.97 becomes 299700. The upper bound of
    // 200000 keeps the product at 2000000000, inside an int32_t.
    params.rate = int32_t(std::lround(std::clamp(fps, 0.01, 200000.0) * 10000));
    params.scale = 10000;
    params.key_frame_every = v.keyFrameEvery;
    params.quality = int32_t(std::trunc(v.quality)) * 100;
    const bool dataRate =
        v.codec != AviFourCC('M', 'R', 'L', 'E') && v.codec != AviFourCC('m', 'r', 'l', 'e');
    const int64_t bytesPerSec = int64_t(std::max(v.bitRate, 0)) * 1024 / 8;
    params.bytes_per_sec = dataRate ? int32_t(std::min<int64_t>(bytesPerSec, INT32_MAX)) : 0;
    // The slot's codec data holds the encoder's own settings as "key=value:key=value".
    std::string options(v.codecData.begin(), v.codecData.end());
    // Cuts the settings at the first zero byte of the codec data. params.options points into this
    // local string, which therefore has to live until tessel_avi_add_video has returned.
    options = options.c_str();
    params.options = options.empty() ? nullptr : options.c_str();
    params.palette = img->bpp == 8 ? img->palette : nullptr;
    OpenWriter(r);
    ServiceMessages messages;
    if (!tessel_avi_add_video(r->writer, &params)) WriteFailure(kErrNoCompressor, __LINE__);
    r->videoStream = true;
}

int64_t AviImgSave(MviRec* m, Qimg* img) {
    AviRec* r = Rec(m);
    if (!r || !r->created) return 0;
    Qimg temp = {}, depthTemp = {};
    int64_t written = 0;
    try {
        Qimg* src = FFInit(kFmtAVI, img, 1, &temp);
        if (!r->videoStream) {
            StartVideo(r, src);
            // The first frame's result also counts the headers that come with the stream: 204 + 44
            // + 40 = 288 bytes, or 204 + 44 + 1064 = 1312 for 8-bit pictures.
            written += 204 + 44 + (r->bpp == 8 ? 1064 : 40);
        }
        const int32_t wantBits = r->bpp;
        // StartVideo notes a depth of 16 as 15, so a 16-bit picture passes as it is. Other
        // differences are converted into depthTemp, because src may already be temp.
        if (src->bpp != wantBits && !(src->bpp == 16 && wantBits == 15)) {
            ImgConvBpp(src, &depthTemp, wantBits);
            src = &depthTemp;
        }
        // The first frame fixes the size of the stream; a later frame of another size is an error
        // and, like the other failures in this block, makes the close abandon the writer.
        if (src->resX != r->width || src->resY != r->height) AviError(2, __LINE__);
        ServiceMessages messages;
        const int64_t bytes = tessel_avi_write_video(r->writer, src->pixPtr);
        if (bytes < 0) WriteFailure(kErrFileWrite, __LINE__);
        written += bytes;
        ++r->curFrame;
        m->frameCount = r->curFrame;
    } catch (...) {
        r->writeFailed = true;
        if (temp.pixPtr) ImgFree(&temp);
        if (depthTemp.pixPtr) ImgFree(&depthTemp);
        throw;
    }
    if (temp.pixPtr) ImgFree(&temp);
    if (depthTemp.pixPtr) ImgFree(&depthTemp);
    return written;
}

// The converter calls this as it hands out coded sound, during AcmConvert and at the end from
// AcmConvertDone, so the writer must still be there when the converter is finished.
void SoundOut(void* user, uint8_t* data, int32_t bytes) {
    auto* r = static_cast<AviRec*>(user);
    if (bytes <= 0) return;
    ServiceMessages messages;
    if (tessel_avi_write_sound(r->writer, data, bytes) < 0) WriteFailure(kErrFileWrite, __LINE__);
    r->blocksWritten += bytes / std::max<int32_t>(1, r->outFormat.blockAlign);
    r->codedWritten += bytes;
}

int64_t AviSndSave(MviRec* m, RokSound* snd) {
    AviRec* r = Rec(m);
    if (!r || !r->created || !snd || !snd->sndData || snd->numOfSamples <= 0) return 0;
    int64_t result = 0;
    try {
        if (!r->soundStream) {
            r->outFormat = r->audio.outFormat ? *r->audio.outFormat : snd->waveFmt;
            r->pcmFormat = snd->waveFmt;
            // The converter comes before the stream because the stream needs the completed format.
            // It also comes before OpenWriter, so that convStarted is set and AviCloseRec releases
            // the converter when a later step fails.
            if (!AcmConvertInit(&r->conv, &snd->waveFmt, &r->outFormat, SoundOut, r, 0) ||
                !r->conv.destWaveFmtP)
                AviError(1001, __LINE__);
            r->convStarted = true;
            // The converter completes a coded format: its block size, byte rate and extra bytes.
            const WaveFmt* full = r->conv.destWaveFmtP;
            r->outFormat = *full;
            OpenWriter(r);
            TesselWaveFormat f = {};
            std::memcpy(&f, full, sizeof f);
            ServiceMessages messages;
            if (!tessel_avi_add_sound(r->writer, &f,
                                      reinterpret_cast<const uint8_t*>(full) + sizeof(WaveFmt)))
                WriteFailure(kErrBadFormat, __LINE__);
            r->soundStream = true;
            result += 222 + full->cbSize;
        }
        // What this call wrote is the growth of codedWritten, which SoundOut raises; it can be 0
        // while the coder holds sound back.
        const int64_t before = r->codedWritten;
        const int64_t bytes = int64_t(snd->numOfSamples) * snd->waveFmt.blockAlign;
        AcmConvert(&r->conv, snd->sndData, int32_t(bytes));
        r->pcmFed += bytes;
        result += r->codedWritten - before;
    } catch (...) {
        r->writeFailed = true;
        throw;
    }
    return result;
}

// The reserved "JUNK" chunk in front of the "movi" list becomes the "LIST" of information chunks.
void WriteCustomInfo(AviRec* r) {
    if (r->customInfo.empty()) return;
    const std::vector<uint8_t> head = ReadHead(r->name.c_str());
    if (head.size() < 12) SystemError(kErrFileWrite, __LINE__);
    const uint32_t want = uint32_t(4 + r->customInfo.size());
    const size_t riff = std::min<size_t>(Le32(head.data() + 4), head.size() - 8);
    for (size_t at = 12; at + 8 <= riff + 8;) {
        const uint32_t id = Le32(head.data() + at), len = Le32(head.data() + at + 4);
        // The list replaces a chunk of the same size, so nothing in the file moves: for two pairs
        // the "JUNK" chunk takes 8 + 532 = 540 bytes and the list 12 + 528 = 540. The length tells
        // the reserved chunk from other padding.
        if (id == FourCC("JUNK") && len == want) {
            std::vector<uint8_t> list(12 + r->customInfo.size());
            PutLe32(list.data(), FourCC("LIST"));
            PutLe32(list.data() + 4, want);
            PutLe32(list.data() + 8, FourCC("INFO"));
            std::memcpy(list.data() + 12, r->customInfo.data(), r->customInfo.size());
            const int32_t f = FOpen(r->name, kFileReadWrite);
            if (f <= 0) SystemError(kErrFileWrite, __LINE__);
            FSeek(f, int64_t(at));
            FWrite(f, list.data(), int64_t(list.size()));
            FClose(f);
            return;
        }
        if (id == FourCC("LIST") && len >= 4 && Le32(head.data() + at + 8) == FourCC("movi")) break;
        at += 8 + size_t(len) + (len & 1);
    }
    SystemError(kErrFileWrite, __LINE__);
}

// The sound stream's byte rate becomes the measured one, for coders whose output rate varies.
void CorrectSoundRate(AviRec* r) {
    if (r->pcmFed <= 0 || r->pcmFormat.samplesPerSec == 0 || r->pcmFormat.blockAlign == 0) return;
    const int32_t f = FOpen(r->name, kFileReadWrite);
    if (f <= 0) AviError(1002, __LINE__);
    std::vector<uint8_t> head(size_t(std::min<int64_t>(FSize(f), kHeaderScan)));
    head.resize(size_t(FReadUpTo(f, head.data(), int64_t(head.size()))));
    // 44100 Hz with 4-byte blocks takes 176400 bytes a second, so 1764000 bytes fed are 10
    // seconds; 160000 coded bytes over that time give a rate of 16000. The guard at the top keeps
    // the divisor from being zero.
    const double seconds = double(r->pcmFed) / (double(r->pcmFormat.samplesPerSec) * r->pcmFormat.blockAlign);
    const uint32_t measured = uint32_t(std::lround(double(r->codedWritten) / seconds));
    size_t at = 0;
    while (at + 4 <= head.size() && Le32(head.data() + at) != FourCC("auds")) ++at;
    // Searches byte by byte behind the "auds" mark for the first value equal to the byte rate the
    // stream was added with. When there is none, the file stays as it is.
    for (at += 4; at + 4 <= head.size(); ++at)
        if (Le32(head.data() + at) == r->outFormat.avgBytesPerSec) {
            uint8_t v[4];
            PutLe32(v, measured);
            FSeek(f, int64_t(at));
            FWrite(f, v, 4);
            break;
        }
    FClose(f);
}

// Serves readers and writers; a reader is done once its handles and converter are released. For a
// writer the converter goes first, because its last output passes through SoundOut into r->writer.
// Then the writer is closed, and only after that do the information list and the sound rate get
// patched, by opening the file again by name.
void AviCloseRec(AviRec* r) {
    pavo_close(r->decompressor);
    pavo_close(r->pavoVideo);
    pavo_close(r->pavoSound);
    r->decompressor = r->pavoVideo = r->pavoSound = nullptr;
    if (r->convStarted) {
        r->convStarted = false;
        if (r->writeFailed)
            AcmConvertAbandon(&r->conv);
        else
            AcmConvertDone(&r->conv);  // a writer's last coded bytes go out here
    }
    if (gOpenFiles > 0) --gOpenFiles;
    if (!r->created) return;
    TesselAviWriter* w = r->writer;
    r->writer = nullptr;
    if (!w) return;  // nothing was written
    ServiceMessages messages;
    if (r->writeFailed) {
        tessel_avi_abandon(w);
        return;
    }
    if (!tessel_avi_close(w)) WriteFailure(kErrFileWrite, __LINE__);
    WriteCustomInfo(r);
    if (r->soundStream) CorrectSoundRate(r);
}

void AviClose(MviRec* m) {
    AviRec* r = Rec(m);
    if (!r) return;
    // The record is detached and owned before closing, so it is deleted even when finishing the
    // file throws.
    m->state = nullptr;
    std::unique_ptr<AviRec> owner(r);
    AviCloseRec(r);
}

// Only marks the record; the writer itself is abandoned when AviClose runs.
void AviDiscard(MviRec* m) {
    if (AviRec* r = Rec(m)) r->writeFailed = true;
}

// ---- probing ----

void AviInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    MviRec m;
    AviOpen(&m, name, nullptr);
    std::unique_ptr<AviRec> owner(Rec(&m));
    // closer is declared after owner and so destroyed before it: the handles are closed while the
    // record still exists, also when something below throws.
    struct Closer {
        AviRec* r;
        ~Closer() { AviCloseRec(r); }
    } closer{owner.get()};
    const AviRec* r = owner.get();
    *rec = FFInfoRec{};
    rec->format = kFmtAVI;
    rec->fileSize = r->fileSize;
    rec->videoBytesPerSec = int32_t(std::min<uint32_t>(r->header.maxBytesPerSec, INT32_MAX));
    if (r->bpp != 0) {
        rec->width = r->width;
        rec->height = r->height;
        rec->bitsStored = r->bpp;
        rec->bitsPerPixel = r->bpp == 16 ? 15 : r->bpp;
        rec->bytesPerPixel = r->bytesPerPixel;
        rec->frameCount = r->frameCount;
        rec->fps = r->fps;
        // Prefers the handler of the stream header, then the compression of its format, and uses
        // -1 when the header gave neither.
        rec->compression = r->header.videoHandler  ? int32_t(r->header.videoHandler)
                           : r->header.videoFormat ? int32_t(r->header.compression)
                                                   : -1;
        rec->compressionName = VfwGetVideoName(rec->compression);
        rec->hasVideo = rec->frameCount > 0;
        rec->videoDecodable = rec->hasVideo && (r->decompressor || r->videoFromPavo);
    }
    // Sound known only from the header still gets its codec named, but hasSound stays false,
    // because decodedSamples is 0 unless the direct decoder gives the sound.
    if (r->soundFromPavo || !r->header.wave.empty()) {
        rec->wave = r->sl.outFormat;
        rec->sampleCount = r->decodedSamples;
        rec->audioCompression = r->header.wave.size() >= 2 ? Le16(r->header.wave.data()) : 1;
        rec->audioCompressionName = AcmGetAudioName(nullptr, rec->audioCompression);
        rec->hasSound = rec->sampleCount > 0;
        rec->soundDecodable = rec->hasSound && r->soundFromPavo;
    }
}

// ---- the descriptor ----

constexpr FFEntry kRead = {kCapFrames | kCapPictures | kCapSound, ".avi.ivf.divx", "AVI",
                           "Windows Audio Video Interleaved", "AVI, Windows Audio Video Interleaved"};
constexpr FFEntry kWrite = {kCapFrames | kCapPictures | kCapSound, ".avi.divx", "AVI",
                            "Windows Audio Video Interleaved", "AVI, Windows Audio Video Interleaved"};
constexpr FFDepthRow kDepth = {{8, 15, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = kCinepak;
    slot->quality = 100.0;
    slot->hasDialog = true;
}

void audioSlot(QffAudio* slot) {
    slot->codec = 1;  // PCM
    slot->hasDialog = true;
}

// A codec that cannot take the slot's size and depth gives way to Cinepak; the size and depth become
// what the codec takes.
void videoPrepare(QffVideo* slot) {
    int32_t bits = 0, depth = 0, h = 0, w = 0;
    if (!VfwCodecCheck(slot->codec, slot->width, slot->height, &bits, &depth, &h, &w, slot->bpp)) {
        slot->codec = kCinepak;
        // Cinepak is tried with the same size and depth; when it is refused as well, the slot
        // keeps it as its codec and its size and depth stay unchanged.
        if (!VfwCodecCheck(slot->codec, slot->width, slot->height, &bits, &depth, &h, &w, slot->bpp)) return;
    }
    slot->width = w;
    slot->height = h;
    slot->bpp = depth;
}

// The output format chosen for a PCM input stays while the input does not change.
bool audioPrepare(QffAudio* slot, const WaveFmt& input) {
    if (slot->outFormat && std::memcmp(&slot->inputPcm, &input, sizeof input) == 0) return true;
    slot->inputPcm = input;
    slot->outFormat = input;
    if (slot->codec == 1) return true;
    AcmCodecsRecFilter(input);
    const auto& codecs = AcmCodecs();
    const auto& formats = AcmFormats();
    for (const AcmCodec& c : codecs) {
        if (c.tag != slot->codec || c.acceptedCount == 0) continue;
        const int32_t wanted = slot->bitRate * 1000 / 8;
        // The first accepted format is the fallback, and a later one whose byte rate matches
        // exactly replaces it: 128 kbit/s looks for 128 * 1000 / 8 = 16000 bytes a second. Without
        // a matching codec the output stays the PCM input.
        WaveFmt best = formats[size_t(c.formats[0])].wave;
        for (int32_t i = 1; i < c.acceptedCount; ++i)
            if (int32_t(formats[size_t(c.formats[size_t(i)])].wave.avgBytesPerSec) == wanted) {
                best = formats[size_t(c.formats[size_t(i)])].wave;
                break;
            }
        slot->outFormat = best;
        break;
    }
    return true;
}

// ---- the settings dialogs ----

// The dialog shows the seven information texts in this order.
constexpr const char* kCommentTags[7] = {"INAM", "IART", "ICOP", "IENG", "ISBJ", "IPRD", "ICMT"};

// The pointer leads into o.pairs and holds only until a pair is added.
AviInfoPair* FindPair(FFSaveOptions& o, const char* tag) {
    for (AviInfoPair& p : o.pairs)
        if (std::strncmp(p.tag, tag, 4) == 0) return &p;
    return nullptr;
}

dlg::Comments CommentsIn(FFSaveOptions& o) {
    dlg::Comments c;
    for (size_t i = 0; i < c.texts.size(); ++i)
        if (const AviInfoPair* p = FindPair(o, kCommentTags[i])) c.texts[i] = p->value;
    return c;
}

// Every text that is not empty goes into its pair, a new one while there is room; an emptied text
// leaves its pair alone.
void CommentsOut(FFSaveOptions& o, const dlg::Comments& c) {
    for (size_t i = 0; i < c.texts.size(); ++i) {
        // dialogTexts follows the order of kAviDialogTags, so the place is found by tag; this copy
        // takes empty texts too.
        for (size_t k = 0; k < 7; ++k)
            if (std::strcmp(kAviDialogTags[k], kCommentTags[i]) == 0) o.dialogTexts[k] = c.texts[i];
        if (c.texts[i].empty()) continue;
        if (AviInfoPair* p = FindPair(o, kCommentTags[i])) {
            p->value = c.texts[i];
        } else if (o.pairs.size() < size_t(kMaxAviInfo)) {
            AviInfoPair added;
            std::memcpy(added.tag, kCommentTags[i], 4);
            added.value = c.texts[i];
            o.pairs.push_back(std::move(added));
        }
    }
}

// The lists are built while the dialog is on screen; a failure there shows an empty list rather than
// crossing the dialog library.
template <class Entries, class Build>
Entries Quietly(Build build) {
    try {
        return build();
    } catch (...) {
        return {};
    }
}

std::string FrameText(int32_t width, int32_t height, int32_t depth) {
    return std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(depth) + " " +
           TranGet("bits");
}

// With the texts in English, PCM reads "44100 Hz, 16 bits, Stereo", and a coded format of 16000
// bytes a second reads "44100 Hz, Stereo, 128 kbit/s".
std::string WaveText(const WaveFmt& w) {
    std::string s = std::to_string(w.samplesPerSec) + " Hz";
    // A coded format's sample size says little: its bit rate is shown instead.
    if (w.formatTag == kWaveFormatPcm) s += ", " + std::to_string(w.bitsPerSample) + " " + TranGet("bits");
    s += ", " + (w.channels == 1   ? TranGet("Mono")
                 : w.channels == 2 ? TranGet("Stereo")
                                   : std::to_string(w.channels) + " " + TranGet("channels"));
    if (w.formatTag != kWaveFormatPcm)
        s += ", " + std::to_string(int64_t(w.avgBytesPerSec) * 8 / 1000) + " " + TranGet("kbit/s");
    return s;
}

std::vector<dlg::VfwEntry> VfwEntries(const QffVideo& slot, bool slotState) {
    std::vector<dlg::VfwEntry> out;
    const std::vector<VfwCodec>& list = VfwCodecsRecFilter(slot.width, slot.height, slot.bpp);
    const int32_t own = VfwCodecFind(slot.codec);
    for (size_t i = 0; i < list.size(); ++i) {
        const VfwCodec& c = list[i];
        dlg::VfwEntry e;
        e.name = c.description;
        e.fourcc = c.fourcc;
        // The first test that holds decides, so exact outranks accepted, and a codec that was not
        // accepted by the probe shows as a decoder whatever its other flags say.
        e.fit = !c.probeAccepted ? dlg::Fit::DecoderOnly
                : c.exact        ? dlg::Fit::Exact
                : c.sizeAccepted ? dlg::Fit::Accepted
                                 : dlg::Fit::Unsupported;
        e.width = c.width;
        e.height = c.height;
        e.depth = c.depth;
        e.quality = c.quality;
        e.keyFrames = c.keyFrames;
        e.dataRate = c.dataRate;
        e.about = c.about;
        e.configure = c.configure;
        // The slot's settings stay with its compressor, so OK without a change keeps them.
        e.state = slotState && int32_t(i) == own ? slot.codecData : c.state;
        out.push_back(std::move(e));
    }
    return out;
}

bool videoDialog(QffVideo* slot, FFSaveOptions* options) {
    dlg::VfwData data;
    data.inputText = FrameText(slot->width, slot->height, slot->bpp);
    data.quality =
        std::isfinite(slot->quality) ? int32_t(std::lround(std::clamp(slot->quality, 0.0, 100.0))) : 0;
    data.keyFrameEvery = std::max(slot->keyFrameEvery, 0);
    data.dataRate = std::max(slot->bitRate, 0);
    data.codec = slot->codec;
    data.comments = CommentsIn(*options);
    bool defaults = false;
    // The two callbacks share defaults by reference: once the system's settings have been asked
    // for, a new scan shows the listed state for the slot's own codec as well.
    data.scan = [&] {
        return Quietly<std::vector<dlg::VfwEntry>>([&] { return VfwEntries(*slot, !defaults); });
    };
    data.systemDefaults = [&] {
        defaults = true;
        Quietly<bool>([] { return VfwCodecsRecInit(), true; });
    };
    data.configure = [](dlg::VfwEntry& e) { return VfwCodecConfigure(e.fourcc, e.state); };
    data.about = [](const dlg::VfwEntry& e) { VfwCodecAbout(e.fourcc); };
    std::string why;
    // A false result leaves here before slot or options are changed; up to then the edits live in
    // data.
    if (!DialogResult(DialogTable().vfw(data, why), why)) return false;
    slot->quality = data.quality;
    slot->keyFrameEvery = data.keyFrameEvery;
    slot->bitRate = slot->maxBitRate = slot->minBitRate = data.dataRate;
    if (data.selected >= 0 && size_t(data.selected) < data.entries.size()) {
        const dlg::VfwEntry& e = data.entries[size_t(data.selected)];
        slot->codec = e.fourcc;
        slot->codecData = e.state;
    }
    CommentsOut(*options, data.comments);
    return true;
}

std::vector<dlg::AcmEntry> AcmEntries(const WaveFmt& input) {
    AcmCodecsRecFilter(input);
    const std::vector<AcmCodec>& codecs = AcmCodecs();
    const std::vector<AcmFormat>& formats = AcmFormats();
    std::vector<dlg::AcmEntry> out;
    for (const AcmCodec& c : codecs) {
        dlg::AcmEntry e;
        e.name = c.name;
        e.driver = c.driver;
        e.tag = c.tag;
        e.fit = !c.usable              ? dlg::Fit::DecoderOnly
                : c.acceptedCount == 0 ? dlg::Fit::Unsupported
                : c.exactCount > 0     ? dlg::Fit::Exact
                                       : dlg::Fit::Accepted;
        if (!c.formats.empty()) e.outputText = WaveText(formats[size_t(c.formats[0])].wave);
        // f is an index into AcmFormats(), by which audioDialog finds the chosen format again, so
        // that list must keep its order between the last scan and the reading of the choice.
        for (int32_t f : c.formats) {
            const AcmFormat& format = formats[size_t(f)];
            if (format.accepted && format.score == 1)  // the best flag, once filtered
                e.best.push_back({int32_t(format.wave.avgBytesPerSec), WaveText(format.wave), f});
        }
        e.about = c.about;
        e.configure = c.configure;
        out.push_back(std::move(e));
    }
    return out;
}

// The slot's bit rate is read and written in kbit/s here as everywhere else (the format choice made for
// a new input picks the format of bit rate × 1000 / 8 bytes a second): the format nearest bit rate × 1000
// bits a second is selected, and OK stores the chosen format's bytes a second × 8 / 1000, rounded. The
// input is stored with the chosen format, so the format is kept while the input stays the same.
int64_t DialogBitsPerSec(int32_t kbps) {
    return int64_t(kbps) * 1000;
}
// Adding 500 rounds to the nearest: 176400 bytes a second are 1411200 bits, and 1411700 / 1000
// gives 1411.
int32_t SlotKbps(const WaveFmt& chosen) {
    return int32_t((int64_t(chosen.avgBytesPerSec) * 8 + 500) / 1000);
}

bool audioDialog(QffAudio* slot, FFSaveOptions* options, const WaveFmt& input) {
    dlg::AcmData data;
    data.inputText = WaveText(input);
    data.tag = slot->codec;
    data.bitsPerSec = DialogBitsPerSec(slot->bitRate);
    data.comments = CommentsIn(*options);
    data.scan = [&] {
        return Quietly<std::vector<dlg::AcmEntry>>([&] {
            std::vector<dlg::AcmEntry> entries = AcmEntries(input);
            // The slot keeps a tag only: its codec is the first entry of that tag.
            for (const dlg::AcmEntry& e : entries)
                if (e.tag == slot->codec) {
                    data.driver = e.driver;
                    break;
                }
            return entries;
        });
    };
    data.configure = [](dlg::AcmEntry& e) { return AcmCodecConfigure(e.driver); };
    data.about = [](const dlg::AcmEntry& e) { AcmCodecAbout(e.driver); };
    std::string why;
    if (!DialogResult(DialogTable().acm(data, why), why)) return false;
    if (data.selected >= 0 && size_t(data.selected) < data.entries.size()) {
        const dlg::AcmEntry& e = data.entries[size_t(data.selected)];
        const std::vector<AcmFormat>& formats = AcmFormats();
        const int32_t codec = AcmCodecFind(e.driver, e.tag);
        const AcmCodec* c = codec >= 0 ? &AcmCodecs()[size_t(codec)] : nullptr;
        std::optional<WaveFmt> chosen;
        // The chosen entry of the best list counts first, then the codec's first accepted format.
        // With neither, the slot keeps its codec and format, and only the comments are stored.
        if (data.format >= 0 && size_t(data.format) < e.best.size())
            chosen = formats[size_t(e.best[size_t(data.format)].id)].wave;
        else if (c && c->acceptedCount > 0)
            chosen = formats[size_t(c->formats[0])].wave;
        if (chosen) {
            slot->codec = chosen->formatTag;
            slot->outFormat = *chosen;
            slot->inputPcm = input;
            slot->bitRate = SlotKbps(*chosen);
        }
    }
    CommentsOut(*options, data.comments);
    return true;
}

}  // namespace

// ---- codec list entries ----

namespace {

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "");  // entries without a compressor behind them
}

void audioCodec(int32_t, int32_t count, RokCodecInfo* i) {
    i->valid = count > 0 ? -1 : 0;
}

const MviOps kAviMviOps = {
    .open = AviOpen,
    .setPos = AviSetPos,
    .imgLoad = AviImgLoad,
    .sndLoad = AviSndLoad,
    .create = AviCreate,
    .setInfo = AviSetCustomInfo,
    .imgSave = AviImgSave,
    .sndSave = AviSndSave,
    .close = AviClose,
    .discard = AviDiscard,
};

}  // namespace

// probesUnknown lets FFInfo try AviInfo on identifiers without a table entry, so AviInfo has to
// end in an error for a file it cannot open; FFInfo takes a clear error state as a find.
extern const FormatDesc kAviFormat = {
    .id = kFmtAVI,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .audioSlot = audioSlot,
    .videoPrepare = videoPrepare,
    .audioPrepare = audioPrepare,
    .videoCodec = videoCodec,
    .audioCodec = audioCodec,
    .videoCodecList = AviVideoCodecList,
    .audioCodecList = AviAudioCodecList,
    .videoDialog = videoDialog,
    .audioDialog = audioDialog,
    .info = AviInfo,
    .mvi = &kAviMviOps,
    .probesUnknown = true,
};

// The value of an information chunk of an AVI file.
std::string AviGetCustomInfo(const char* fileName, const char* tag) {
    MviRec m;
    AviOpen(&m, fileName, nullptr);
    std::unique_ptr<AviRec> owner(Rec(&m));
    struct Closer {
        AviRec* r;
        ~Closer() { AviCloseRec(r); }
    } closer{owner.get()};
    if (owner->videoFromPavo) MonAbort();
    return InfoValue(owner->header.info, AviFourCCOf(tag));
}

}  // namespace rok

// Returns the full length of the text even when less was copied, so a call with a null strPtr
// tells the length: "Title" with a strSize of 4 copies "Titl" and returns 5.
extern "C" ROK_API int32_t RokAviGetCustomInfo(const char* fileName, const char* tagId, char* strPtr,
                                               int32_t strSize) {
    return RokExport("RokAviGetCustomInfo", int32_t{0},
                     {Arg("fileName", fileName), Arg("tagId", tagId),
                      Arg("strPtr", static_cast<const void*>(strPtr)), Arg("strSize", strSize)},
                     [&]() -> int32_t {
                         if (!fileName || !tagId) MonAbort();
                         const std::string value = rok::AviGetCustomInfo(fileName, tagId);
                         if (strPtr) {
                             const size_t n = std::min<size_t>(value.size(), size_t(std::max(strSize, 0)));
                             std::memcpy(strPtr, value.data(), n);
                             strPtr[n] = '\0';
                         }
                         return int32_t(value.size());
                     });
}
