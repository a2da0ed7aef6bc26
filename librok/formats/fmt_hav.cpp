// HAV movies: the older generation read by its own container walk and strip decoders, the newer one read
// and written through the service library; the table rows, the writer's depths, the slots and codecs.
#include "librok/formats/fmt_hav.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"
#include "tessel/hav/hav.h"

namespace rok {

// ---- strip decoders of the older generation ----

namespace {

// The strip's stored bytes as one bit stream, most significant bit first.
struct BitReader {
    const uint8_t* data;
    // Both count bits, not bytes, so `pos >> 3` is the byte and `pos & 7` the bit within it,
    // counted from the top.
    int64_t pos = 0, end;
    BitReader(const uint8_t* d, int64_t bytes) : data(d), end(bytes * 8) {}
    bool get(int32_t count, uint32_t& v) {
        // A read that would pass the end fails and leaves `pos` where it was. Every decoder turns
        // that into an invalid strip, so a strip must hold its own end code.
        if (end - pos < count) return false;
        v = 0;
        for (int32_t i = 0; i < count; ++i, ++pos) v = v << 1 | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
        return true;
    }
    // The number that follows some codes: 2 to 255 as a prefixed group, or 256 + 9 bits.
    bool number(uint32_t& n) {
        // Leading zeros give the size of the group: after z zeros and a one come z + 1 bits below
        // an implied top bit. The bits 0 1 1 0 have one zero, then the value 2, which gives 4 + 2
        // = 6. Seven zeros are followed directly by 9 bits, giving 256 to 767. The result is
        // therefore at least 2, which EndOrSkip relies on.
        uint32_t bit = 0;
        for (int32_t zeros = 0;; ++zeros) {
            if (zeros == 7) {
                if (!get(9, n)) return false;
                n += 256;
                return true;
            }
            if (!get(1, bit)) return false;
            if (bit) {
                if (!get(zeros + 1, n)) return false;
                n |= 1u << (zeros + 1);
                return true;
            }
        }
    }
};

// Where a strip writes: every write and copy is checked against the area and the buffer start.
struct StripOut {
    // `pos` and `end` are absolute offsets into `buf`, not offsets within the strip, so a copy may
    // reach back into strips already placed above this one.
    uint8_t* buf;
    int64_t pos, end;
    bool put(uint8_t b) {
        if (pos >= end) return false;
        buf[pos++] = b;
        return true;
    }
    bool skip(int64_t n) {
        // Skipped bytes keep what the buffer held before, normally the previous frame. This is why
        // the target buffers live as long as the record and are not cleared between frames.
        if (n > end - pos) return false;
        pos += n;
        return true;
    }
    // Byte by byte, so the source may overlap the bytes being written.
    bool copyFrom(int64_t from, int64_t n) {
        // The source must start before the write position. A source one byte back with n = 5
        // repeats the last byte five times, which memcpy or memmove would not do.
        if (from < 0 || from >= pos || n > end - pos) return false;
        for (int64_t i = 0; i < n; ++i) buf[pos + i] = buf[from + i];
        pos += n;
        return true;
    }
};

// The run code shared by both methods, after its first 8 bits `a`.
bool Run(BitReader& in, StripOut& out, uint32_t a, int32_t bytesPerPixel) {
    uint32_t b = 0, c = 0, n = 0;
    // Here `n` counts whole pixels for 2 and 3 bytes per pixel, and single bytes otherwise. The
    // stored order differs from the written one: a, b becomes b, a, and a, b, c becomes a, c, b.
    if (bytesPerPixel == 2 && !in.get(8, b)) return false;
    if (bytesPerPixel == 3 && (!in.get(8, b) || !in.get(8, c))) return false;
    if (!in.number(n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        bool ok = bytesPerPixel == 2   ? out.put(uint8_t(b)) && out.put(uint8_t(a))
                  : bytesPerPixel == 3 ? out.put(uint8_t(a)) && out.put(uint8_t(c)) && out.put(uint8_t(b))
                                       : out.put(uint8_t(a));
        if (!ok) return false;
    }
    return true;
}

// The end code (v already read): complete when the area is full, else a long skip. 1: done, 0: go on,
// -1: invalid.
int32_t EndOrSkip(BitReader& in, StripOut& out, uint32_t v) {
    // The same code serves as end mark and long skip, and only the fill state tells them apart.
    // The area must be exactly full when the end code comes, or the bits after it are taken as a
    // skip length.
    if (out.pos == out.end) return 1;
    uint32_t n = 0;
    if (!in.number(n)) return -1;
    // Carries on where the short skip stops: that one covers 2 to 65 bytes, and the smallest
    // values here, n = 2 and v = 0, give 64 + 0 + 2 = 66.
    return out.skip(64 * (int64_t(n) - 1) + v + 2) ? 0 : -1;
}

// The codes both methods share after their own prefix: 0 and a copy of the row above (`copyBits` wide),
// 10 and a skip, 11 and the end code. 1: the strip is complete, 0: go on, -1: invalid.
int32_t RowCopySkipOrEnd(BitReader& in, StripOut& out, int64_t rowBytes, int32_t copyBits) {
    uint32_t bit = 0, v = 0;
    if (!in.get(1, bit)) return -1;
    // The copy is v + 2 bytes long, so 6 bits reach 65 bytes and 7 bits reach 129. In the first
    // row of the frame the source falls before the buffer, and copyFrom refuses it.
    if (!bit) return in.get(copyBits, v) && out.copyFrom(out.pos - rowBytes, v + 2) ? 0 : -1;
    // The six bits are read before the skip and end codes part, so even a final end code must
    // carry them.
    if (!in.get(1, bit) || !in.get(6, v)) return -1;
    if (!bit) return out.skip(v + 2) ? 0 : -1;
    return EndOrSkip(in, out, v);
}

// Eight bits and the byte they give.
bool Literal(BitReader& in, StripOut& out) {
    uint32_t v = 0;
    return in.get(8, v) && out.put(uint8_t(v));
}

// Eight bits and the run they start.
bool RunCode(BitReader& in, StripOut& out, int32_t bytesPerPixel) {
    uint32_t v = 0;
    return in.get(8, v) && Run(in, out, v, bytesPerPixel);
}

// The codes are 1 for a literal, 00 for a run, and 01 followed by a shared code. Hence 010 is a
// row copy, 0110 a skip and 0111 the end code. The loop is left only through the end code or a
// failure; bits after the end code are ignored.
bool DecodeFast(BitReader& in, StripOut& out, int64_t rowBytes, int32_t bytesPerPixel) {
    for (;;) {
        uint32_t head = 0;
        if (!in.get(1, head)) return false;
        if (head == 1) {
            if (!Literal(in, out)) return false;
            continue;
        }
        if (!in.get(1, head)) return false;
        if (head == 0) {
            if (!RunCode(in, out, bytesPerPixel)) return false;
            continue;
        }
        const int32_t r = RowCopySkipOrEnd(in, out, rowBytes, 6);
        if (r != 0) return r == 1;
    }
}

// `pos` is where a match was written, not where it was copied from; -1 marks a slot not used yet,
// which a repeat must not name.
struct HistorySlot {
    int64_t pos = -1, length = 0;
};

// A match (m from 1536) or a repeat of a recorded match (m from 512).
bool MatchOrRepeat(BitReader& in, StripOut& out, int64_t rowBytes, uint32_t m,
                   std::vector<HistorySlot>& history, size_t& next) {
    // The caller passes a prefix of 1 to 5 above nine bits, so m runs from 512 to 3071. The values
    // below 1536 map exactly onto the 1024 history slots.
    if (m < 1536) {
        const HistorySlot& s = history[m - 512];
        return s.pos >= 0 && out.copyFrom(s.pos, s.length);
    }
    // The remaining 1536 values split into 24 row choices `t` and 64 fine offsets `f`.
    const int64_t t = (m - 1536) / 64, f = (m - 1536) % 64;
    uint32_t n = 0;
    if (!in.number(n)) return false;
    // The first twelve choices reach 1 to 64 bytes beyond t whole rows, the others 0 to 63 bytes
    // short of 1 to 12 rows. With 300-byte rows and f = 4, t = 1 gives 64 + 300 - 4 = 360 and t =
    // 13 gives 600 - 4 = 596. Very short rows can make the distance zero or negative, which
    // copyFrom rejects.
    const int64_t distance = t < 12 ? 64 + t * rowBytes - f : (t - 11) * rowBytes - f;
    // Recorded before the copy moves `out.pos`. Slots are filled in a ring, the oldest being
    // replaced after 1024 matches; repeats are not recorded, so they do not shift the numbering.
    history[next] = {out.pos, n};
    next = (next + 1) % history.size();
    return out.copyFrom(out.pos - distance, n);
}

// The codes are 11 for a literal, 0000 for a run, and 0001 followed by a shared code. The
// three-bit prefixes 001 to 101 are the top of a match number. The history starts empty for each
// strip, so no strip depends on the matches of another.
bool DecodeBest(BitReader& in, StripOut& out, int64_t rowBytes, int32_t bytesPerPixel) {
    std::vector<HistorySlot> history(1024);
    size_t next = 0;
    for (;;) {
        uint32_t head = 0, v = 0, bit = 0;
        if (!in.get(2, head)) return false;
        if (head == 3) {
            if (!Literal(in, out)) return false;
            continue;
        }
        if (!in.get(1, bit)) return false;
        head = head << 1 | bit;
        if (head != 0) {
            if (!in.get(9, v) || !MatchOrRepeat(in, out, rowBytes, head << 9 | v, history, next))
                return false;
            continue;
        }
        if (!in.get(1, bit)) return false;
        if (bit == 0) {
            if (!RunCode(in, out, bytesPerPixel)) return false;
            continue;
        }
        const int32_t r = RowCopySkipOrEnd(in, out, rowBytes, 7);
        if (r != 0) return r == 1;
    }
}

}  // namespace

// Returns false for any invalid or truncated strip, with the bytes decoded so far left in `buf`.
// The caller must make sure `buf` holds `areaStart + areaBytes` bytes. Copies may read from before
// `areaStart`, so strips have to be decoded from the top down.
bool HavDecodeStrip(HavMethod method, const uint8_t* data, int64_t size, uint8_t* buf, int64_t areaStart,
                    int64_t areaBytes, int64_t rowBytes, int32_t bytesPerPixel) {
    BitReader in(data, size);
    StripOut out{buf, areaStart, areaStart + areaBytes};
    return method == HavMethod::Fast ? DecodeFast(in, out, rowBytes, bytesPerPixel)
                                     : DecodeBest(in, out, rowBytes, bytesPerPixel);
}

// Each byte is a difference from the same channel of the pixel before. With 3 bytes per pixel, 10
// 20 30 1 2 3 becomes 10 20 30 11 22 33. Sums wrap at 256 and start from zero at each call, thus
// once per strip; they run on across row ends.
void HavRunningSums(const uint8_t* predicted, uint8_t* out, int64_t bytes, int32_t bytesPerPixel) {
    uint8_t sum[4] = {};
    const int32_t lanes = std::clamp(bytesPerPixel, 1, 4);
    for (int64_t i = 0; i < bytes; ++i) {
        uint8_t& s = sum[i % lanes];
        s = uint8_t(s + predicted[i]);
        out[i] = s;
    }
}

// Frames count from 1, and key frames are taken to be 1, 1 + keyInterval and so on. Going back
// finds the last one before `n`: with interval 10 and n = 21 it is 11. Going forward finds the
// first one at or after `n`: 15 gives 21.
int32_t HavNearestKeyFrame(int32_t keyInterval, int32_t frameCount, int32_t currentFrame, int32_t n,
                           int32_t direction) {
    // Without an interval only the first frame can be relied on as a starting point.
    if (keyInterval <= 0) return 1;
    // Computed in 64 bits because the interval comes from the file and the sum could overflow 32.
    const int64_t wanted = direction < 0 ? int64_t(n) - 1 : int64_t(n) + keyInterval - 1;
    const int64_t m = std::clamp<int64_t>(wanted, 1, std::max(1, frameCount));
    const int32_t key = int32_t((m - 1) / keyInterval * keyInterval + 1);
    // Clamping to the last frame can pull a forward search behind the current one, and the answer
    // is then 1. With interval 10, 25 frames, n = 23 and current frame 22, the key found is 21, so
    // 1 is returned.
    return direction > 0 && key < currentFrame ? 1 : key;
}

namespace {

// ---- the record ----

constexpr int32_t kPageEntries = 256;
// An index entry takes 12 bytes: offset, size and flags, four bytes each.
constexpr int64_t kPageBytes = kPageEntries * 12;
// How far the stored data of a frame, or one piece of its outside strips, may exceed the size of
// the unpacked frame.
constexpr int64_t kFrameSlack = 8192;
// Files with a higher version number go to the service library; up to this one they are read here.
constexpr int32_t kLastOldVersion = 97;
constexpr int32_t kTypePalette = 2, kTypeImage = 4;

// The state behind one open movie, read or written. It has no destructor that closes `file` or
// `handle`, so each path that drops a record must do that itself.
struct HavRec {
    int32_t handle = 0;  // service library
    // header fields (the older generation's layout; the newer one fills them from the service library)
    int32_t headerSize = 0, version = 0, width = 0, height = 0, bytesPerPixel = 0, codec = 0, frameCount = 0,
            keyInterval = 0;
    double fps = 0;
    int32_t soundFlags = 0, sampleRate = 0, firstSoundChunk = 0, sampleCount = 0;
    int64_t samples = 0;
    // older generation
    uint32_t pages[kPageEntries] = {};
    // The one index page held in memory, with `pageLoaded` as its number, or -1 when the contents
    // are not valid.
    uint8_t page[kPageBytes] = {};
    int32_t pageLoaded = -1;
    int32_t file = 0;
    int64_t fileSize = 0;
    int32_t bpp = 0;
    int64_t frameBytes = 0;
    // Frames passed so far. It is both the number from 1 of the frame last decoded and the index
    // from 0 of the next one.
    int32_t curFrame = 0;
    bool predict = false;
    // `picture` is the finished frame and the base for the next one. With prediction the strips
    // are decoded into `predictImg`, which has to keep the differences, since later skips and
    // copies refer to them and not to the summed pixels.
    std::vector<uint8_t> picture, predictImg;
    uint8_t palette[768] = {};  // blue, green, red
    bool created = false, paletteChanged = false, videoSet = false, soundSet = false;
    // sound of the older generation
    std::vector<uint8_t> audioBuf;
    // Bytes of `audioBuf` already handed out.
    int64_t audioDone = 0;
    // File offset of the chunk after the loaded one; 0 ends the chain.
    int64_t nextSoundChunk = 0;
    // Samples in all chunks passed, the loaded one included.
    int64_t walkedSamples = 0;
    // The sample the next sequential read is expected to start at.
    int64_t samplePos = 0;
    WaveFmt wave = {};
    bool newer = false;
    // writing
    int32_t writeCodec = 0, writeKeyInterval = 0;
    double writeFps = 0;
};

HavRec* Rec(MviRec* m) {
    auto* r = static_cast<HavRec*>(m->state);
    if (!r) FFFail(MonClass::Movie, 1, __LINE__);
    return r;
}

// `count` bytes at `offset` of the tracked file; a file too short for them is an invalid movie.
void ReadAt(HavRec* r, int64_t offset, void* buffer, int64_t count) {
    // Compared by subtraction so that a large offset and count cannot overflow when added.
    if (offset < 0 || count < 0 || offset > r->fileSize || count > r->fileSize - offset)
        FFFail(MonClass::Movie, 1, __LINE__);
    FSeek(r->file, offset);
    if (FReadUpTo(r->file, buffer, count) != count) FFFail(MonClass::Movie, 1, __LINE__);
}

void LoadPage(HavRec* r, int32_t page) {
    if (page == r->pageLoaded) return;
    // Marked invalid before the read: if ReadAt fails halfway, the mixed contents must not pass
    // for the old page later.
    r->pageLoaded = -1;
    ReadAt(r, r->pages[page], r->page, kPageBytes);
    r->pageLoaded = page;
}

struct IndexEntry {
    int64_t offset, size;
    uint32_t flags;
};

// The index entry of frame n (from 0), its page loaded.
IndexEntry Entry(HavRec* r, int32_t n) {
    LoadPage(r, n / kPageEntries);
    // Frame index 300 lies on page 1 as entry 44, which starts at byte 528 of the page.
    const uint8_t* e = r->page + int64_t(n % kPageEntries) * 12;
    return {Le32(e), Le32(e + 4), Le32(e + 8)};
}

void ClearSoundState(HavRec* r) {
    // `samplePos` is left alone here; HavSndSeek sets it once the walk is over.
    r->audioBuf.clear();
    r->audioDone = 0;
    r->nextSoundChunk = 0;
    r->walkedSamples = 0;
}

// ---- opening ----

[[noreturn]] void Unsupported(int32_t line) {
    FFFail(MonClass::Movie, 5, line);
}

void OpenNewer(HavRec* r, const char* name) {
    // The library opens the movie by name itself, so our file is closed first. Resetting the
    // record then clears the file number and all values read with the older layout.
    FClose(r->file);
    *r = HavRec{};
    r->fileSize = FSizeByName(name);
    r->newer = true;
    r->handle = hav_handle_alloc();
    // On failure the handle stays in the record, where the caller's catch block finds and frees
    // it.
    if (!r->handle || hav_open(r->handle, name) != HAV_OK) Unsupported(__LINE__);
    int32_t bits = 0, rate = 0, channels = 0, sampleBits = 0;
    hav_video_get_format(r->handle, &r->frameCount, &r->codec, &r->width, &r->height, &bits, &r->fps,
                         &r->keyInterval);
    hav_audio_get_format(r->handle, &r->samples, &r->soundFlags, &rate, &channels, &sampleBits);
    r->sampleRate = rate;
    r->bytesPerPixel = bits / 8;
    r->bpp = bits;
    r->frameBytes = int64_t(r->width) * r->height * r->bytesPerPixel;
    if (r->soundFlags) r->wave = SndWaveFmtMakePCM(rate, channels, sampleBits);
}

void ReadOldHeader(HavRec* r, const uint8_t* h, int64_t bytes) {
    uint8_t f[56] = {};
    // A short header leaves the missing fields zero. The caller's minimum of 12 bytes guarantees
    // that at least the version is present. Offsets here are 8 less than in the file, as the
    // signature and header size were read before.
    std::memcpy(f, h, size_t(std::min<int64_t>(bytes, sizeof f)));
    r->version = int32_t(Le32(f));
    r->width = int32_t(Le32(f + 4));
    r->height = int32_t(Le32(f + 8));
    r->bytesPerPixel = int32_t(Le32(f + 12));
    r->codec = int32_t(Le32(f + 16));
    r->frameCount = int32_t(Le32(f + 20));
    r->keyInterval = int32_t(Le32(f + 24));
    std::memcpy(&r->fps, f + 28, sizeof r->fps);
    r->soundFlags = int32_t(Le32(f + 36));
    r->sampleRate = int32_t(Le32(f + 40));
    r->firstSoundChunk = int32_t(Le32(f + 44));
    r->sampleCount = int32_t(Le32(f + 52));
    // A negative count is treated as no samples, so the position checks in the sound code stay
    // meaningful.
    r->samples = std::max(r->sampleCount, 0);
}

// Values the older layout cannot hold are an invalid movie, before anything is sized from them.
void CheckOldHeader(HavRec* r) {
    // The page table has 256 pages of 256 entries, hence at most 65536 frames. The side limits
    // come before the product, and the product limit bounds every later buffer of `frameBytes`.
    const bool pictures = r->frameCount > 0;
    const bool ok =
        r->frameCount >= 0 && r->frameCount <= kPageEntries * kPageEntries && r->keyInterval >= 0 &&
        (!pictures || (r->width >= 1 && r->width <= kImgMaxSide && r->height >= 1 &&
                       r->height <= kImgMaxSide && r->bytesPerPixel >= 1 && r->bytesPerPixel <= 4 &&
                       int64_t(r->width) * r->height * r->bytesPerPixel <= kImgMaxBytes));
    if (!ok) FFFail(MonClass::Movie, 1, __LINE__);
    // A movie without pictures has no picture size, whatever its header holds there.
    if (!pictures) r->width = r->height = r->bytesPerPixel = 0;
}

void HavOpen(HavRec* r, const char* name) {
    TagScope tag("FF_HAV.HAVOpen");
    *r = HavRec{};
    r->file = FOpen(name, kFileRead);
    if (!r->file) FFFail(MonClass::Movie, 6, __LINE__);
    r->fileSize = FSize(r->file);
    uint8_t start[8] = {};
    if (FReadUpTo(r->file, start, 8) != 8 || std::memcmp(start, "HAV", 3) != 0) {
        // The number is cleared after closing, because the callers' catch blocks close `r->file`
        // again.
        FClose(r->file);
        r->file = 0;
        FFFail(MonClass::Movie, 1, __LINE__);
    }
    r->headerSize = int32_t(Le32(start + 4));
    // The header must reach past the signature and its own size field to include the version, and
    // must fit in the file before a buffer is sized from it.
    if (r->headerSize < 12 || r->headerSize > r->fileSize) FFFail(MonClass::Movie, 1, __LINE__);
    std::vector<uint8_t> header(size_t(r->headerSize - 8));
    ReadAt(r, 8, header.data(), int64_t(header.size()));
    ReadOldHeader(r, header.data(), int64_t(header.size()));
    // Decided before CheckOldHeader, whose limits apply only to the older layout.
    if (r->version > kLastOldVersion) return OpenNewer(r, name);
    CheckOldHeader(r);
    uint8_t table[kPageEntries * 4];
    // The table of page offsets follows directly after the header, wherever that ends.
    ReadAt(r, r->headerSize, table, sizeof table);
    for (int32_t i = 0; i < kPageEntries; ++i) r->pages[i] = Le32(table + 4 * i);
    if (r->frameCount > 0) LoadPage(r, 0);
    // In the older generation `codec` is a set of bits: 2 turns prediction on, and 1 selects the
    // Fast method in PlaceStrip.
    r->predict = (r->codec & 2) != 0;
    r->frameBytes = int64_t(r->width) * r->height * r->bytesPerPixel;
    r->bpp = r->bytesPerPixel * 8;
    // Flag 4 means stereo, and the two low bits both set mean 16-bit samples: flags 7 give 16-bit
    // stereo, flags 1 give 8-bit mono.
    const int32_t channels = (r->soundFlags & 4) ? 2 : 1;
    const int32_t bits = (r->soundFlags & 3) == 3 ? 16 : 8;
    r->wave = SndWaveFmtMakePCM(r->sampleRate, channels, bits);
    // An unusable sound format does not fail the movie; it is opened as one without sound.
    if (r->soundFlags && !SndWaveFmtPCMCheck(&r->wave)) r->soundFlags = 0;
}

void HavClose(HavRec* r) {
    // The record is emptied before anything can fail, so an error from here leaves no handle
    // behind that could be freed twice.
    const int32_t handle = r->handle;
    const bool created = r->created;
    FClose(r->file);
    r->file = 0;
    r->handle = 0;
    int32_t rc = HAV_OK;
    if (handle) {
        rc = hav_close(handle);
        hav_handle_free(handle);
    }
    // For a written movie a failed close means the file may be incomplete, so it is reported.
    // After reading, the result does not matter.
    if (created && rc != HAV_OK) FFFail(MonClass::Movie, 2, __LINE__);
}

// ---- pictures of the older generation ----

struct Strip {
    // `stored` is the byte count in the file, `rows` the height of the strip; without `coded` the
    // bytes are plain pixels.
    int64_t stored, rows;
    bool coded;
};

// The strips of an image chunk whose data follow the frame data in the file, read in pieces of at most
// the frame's size.
struct OutsideStrips {
    int64_t filePos;
    std::vector<uint8_t> data;
    int32_t first = 0, count = 0;  // the strips `data` holds
    // Offset within `data` of each strip held, indexed from `first`.
    std::vector<int64_t> starts;
};

// Strips must be asked for in rising order, since `filePos` only moves forward. The returned
// pointer is good until the next call that loads a new piece.
const uint8_t* OutsideStripData(HavRec* r, OutsideStrips& o, const std::vector<Strip>& strips, int32_t s) {
    if (s >= o.first + o.count) {
        int64_t total = 0;
        int32_t n = 0;
        o.starts.clear();
        // The first strip is taken whatever its size, so the loop always advances. With a frame of
        // 100000 bytes and strips of 60000, 30000 and 20000, the first two are read together and
        // the third separately.
        while (s + n < int32_t(strips.size()) && (n == 0 || total + strips[s + n].stored <= r->frameBytes)) {
            o.starts.push_back(total);
            total += strips[s + n].stored;
            ++n;
        }
        // Only a single oversized strip can get here above the frame size; the check comes before
        // the buffer is sized.
        if (total > r->frameBytes + kFrameSlack) FFFail(MonClass::Movie, 3, __LINE__);
        o.data.resize(size_t(total));
        ReadAt(r, o.filePos, o.data.data(), total);
        o.filePos += total;
        o.first = s;
        o.count = n;
    }
    return o.data.data() + o.starts[s - o.first];
}

void PlaceStrip(HavRec* r, const Strip& st, const uint8_t* data, int64_t areaStart) {
    const int64_t rowBytes = int64_t(r->width) * r->bytesPerPixel;
    const int64_t area = st.rows * rowBytes;
    if (r->predict && r->predictImg.empty()) r->predictImg.assign(size_t(r->frameBytes), 0);
    uint8_t* target = r->predict ? r->predictImg.data() : r->picture.data();
    if (!st.coded) {
        // Takes the smaller size: surplus stored bytes are ignored, and a short strip leaves the
        // rest of its area as it was.
        if (const int64_t bytes = std::min(st.stored, area); bytes > 0)
            std::memcpy(target + areaStart, data, size_t(bytes));
    } else {
        const HavMethod method = (r->codec & 1) ? HavMethod::Fast : HavMethod::Best;
        if (!HavDecodeStrip(method, data, st.stored, target, areaStart, area, rowBytes, r->bytesPerPixel))
            FFFail(MonClass::Movie, 3, __LINE__);
    }
    // The sums cover the whole area, skipped bytes too, because a change early in the strip alters
    // every later pixel of the same channel.
    if (r->predict)
        HavRunningSums(r->predictImg.data() + areaStart, r->picture.data() + areaStart, area,
                       r->bytesPerPixel);
}

// An image chunk at `pos` of the frame data; returns the offset after it.
int64_t ImageChunk(HavRec* r, const uint8_t* d, int64_t size, int64_t pos, const IndexEntry& e) {
    if (size - pos < 16) FFFail(MonClass::Movie, 1, __LINE__);
    const int64_t header = Le32(d + pos + 4), count = Le32(d + pos + 8), inside = Le32(d + pos + 12);
    // The last test makes sure the first 8 bytes of the strip descriptors are there, as the
    // descriptor size is read from them next.
    if (count < 1 || inside > count || header < 16 || header > size - pos || size - pos - header < 8)
        FFFail(MonClass::Movie, 1, __LINE__);
    const int64_t descBytes = Le32(d + pos + header + 4);
    // A descriptor needs 20 bytes for the fields read below. Dividing instead of multiplying
    // avoids overflow and bounds `count` by the data before the vector is sized from it.
    if (descBytes < 20 || descBytes > size || count > (size - pos - header) / descBytes)
        FFFail(MonClass::Movie, 1, __LINE__);
    std::vector<Strip> strips(static_cast<size_t>(count));
    for (int64_t s = 0; s < count; ++s) {
        const uint8_t* p = d + pos + header + s * descBytes;
        strips[size_t(s)] = {Le32(p + 8), Le32(p + 12), Le32(p + 16) != 0};
    }
    int64_t data = pos + header + count * descBytes;
    // Strips from number `inside` on are stored in the file right behind this frame's indexed
    // bytes.
    OutsideStrips outside{e.offset + e.size, {}, 0, 0, {}};
    const int64_t rowBytes = int64_t(r->width) * r->bytesPerPixel;
    int64_t areaStart = 0;
    for (int32_t s = 0; s < int32_t(count); ++s) {
        const Strip& st = strips[size_t(s)];
        // Strips stack from the top without gaps. This test keeps each area within the frame
        // buffer, which HavDecodeStrip itself does not check.
        if (st.rows > r->height || st.rows * rowBytes > r->frameBytes - areaStart)
            FFFail(MonClass::Movie, 3, __LINE__);
        const uint8_t* bytes;
        if (s < inside) {
            if (st.stored > size - data) FFFail(MonClass::Movie, 1, __LINE__);
            bytes = d + data;
            data += st.stored;
        } else {
            bytes = OutsideStripData(r, outside, strips, s);
        }
        PlaceStrip(r, st, bytes, areaStart);
        areaStart += st.rows * rowBytes;
    }
    // Only data inside the frame counts here; outside strips do not move the place of the next
    // chunk.
    return data;
}

// A palette chunk at `pos`; returns the offset after it.
int64_t PaletteChunk(uint8_t* palette, const uint8_t* d, int64_t size, int64_t pos) {
    if (size - pos < 16) FFFail(MonClass::Movie, 1, __LINE__);
    const int64_t header = Le32(d + pos + 4), count = Le32(d + pos + 8), first = Le32(d + pos + 12);
    // The range must end within the 256 palette entries, and its colours within the data. A chunk
    // may replace part of the palette and leave the rest.
    if (header < 16 || header > size - pos || count > 256 || first + count > 256 ||
        count * 3 > size - pos - header)
        FFFail(MonClass::Movie, 1, __LINE__);
    const uint8_t* rgb = d + pos + header;
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* p = palette + (first + i) * 3;
        // Colours are stored red first but kept blue first.
        p[0] = rgb[3 * i + 2];
        p[1] = rgb[3 * i + 1];
        p[2] = rgb[3 * i];
    }
    return pos + header + count * 3;
}

// Decodes the frame at `curFrame` on top of the one before it, so frames have to be taken in order
// from a key frame. The counter moves only after all chunks have succeeded.
void OldNextFrame(HavRec* r) {
    const IndexEntry e = Entry(r, r->curFrame);
    // The lower limit covers the frame head read below, the upper one bounds the allocation.
    if (e.size < 16 || e.size > r->frameBytes + kFrameSlack) FFFail(MonClass::Movie, 1, __LINE__);
    // Only the entry's bytes are read, so only they are allocated.
    uint8_t* buf = nullptr;
    MemAlloc(buf, e.size, "FF_HAV.HAVImgLoadNext.dskbuf");
    ReadAt(r, e.offset, buf, e.size);
    r->paletteChanged = false;
    if (r->picture.empty()) r->picture.assign(size_t(r->frameBytes), 0);
    // The frame head gives the offset of the first chunk and the number of chunks; each chunk
    // handler then returns the start of the next.
    int64_t pos = Le32(buf + 4);
    const int64_t chunks = Le32(buf + 8);
    for (int64_t c = 0; c < chunks; ++c) {
        if (pos < 0 || e.size - pos < 8) FFFail(MonClass::Movie, 1, __LINE__);
        const uint32_t type = Le32(buf + pos);
        if (type == kTypePalette) {
            pos = PaletteChunk(r->palette, buf, e.size, pos);
            r->paletteChanged = true;
        } else if (type == kTypeImage) {
            pos = ImageChunk(r, buf, e.size, pos, e);
        } else {
            const int64_t header = Le32(buf + pos + 4);
            // Unknown chunk types are passed over by their stated size. Requiring at least 8
            // guarantees progress, and a size past the end is caught at the top of the next round.
            if (header < 8) FFFail(MonClass::Movie, 1, __LINE__);
            pos += header;
        }
    }
    MemRelease(buf);
    ++r->curFrame;
}

// Looks backwards from `last` to `first`, both counted from 1, for the nearest frame that starts
// with a palette, and loads it. Only the first chunk of a frame is examined, and only in entries
// whose lowest flag bit is set.
bool HavGetPal(HavRec* r, int32_t first, int32_t last) {
    r->paletteChanged = false;
    if (last < first) return false;
    first = std::clamp(first, 1, std::max(1, r->frameCount));
    last = std::clamp(last, 1, std::max(1, r->frameCount));
    bool found = false;
    for (int32_t n = last; n >= first && !found; --n) {
        const IndexEntry e = Entry(r, n - 1);
        if (!(e.flags & 1) || e.size < 16) continue;
        uint8_t head[16];
        ReadAt(r, e.offset, head, sizeof head);
        const int64_t chunk = Le32(head + 4);
        // A full palette needs 768 bytes, so 1536 leaves as much again for the chunk header. A
        // chunk offset past the entry makes this negative, and the frame is passed over.
        const int64_t bytes = std::min<int64_t>(1536, e.size - chunk);
        if (bytes < 16) continue;
        uint8_t* buf = nullptr;
        MemAlloc(buf, bytes, "FF_HAV.HAVGetPal.dskbuf");
        ReadAt(r, e.offset + chunk, buf, bytes);
        if (Le32(buf) == kTypePalette) {
            PaletteChunk(r->palette, buf, bytes, 0);
            r->paletteChanged = found = true;
        }
        MemRelease(buf);
    }
    // The search may have replaced the index page; this brings back the one for the current
    // position, limited to the last frame when the movie is at its end.
    if (r->frameCount > 0) LoadPage(r, std::min(r->curFrame, r->frameCount - 1) / kPageEntries);
    return found;
}

void NextFrame(HavRec* r) {
    if (r->curFrame == 0 && r->frameCount < 1) FFFail(MonClass::Hav, 1, __LINE__);
    // Reading past the last frame is an error and not an empty result; callers watch `atEnd` to
    // stop in time.
    if (r->curFrame >= r->frameCount) FFFail(MonClass::Hav, 1, __LINE__);
    if (!r->newer) return OldNextFrame(r);
    if (r->picture.empty()) r->picture.assign(size_t(r->frameBytes), 0);
    if (hav_video_read(r->handle, r->picture.data(), r->frameBytes) != HAV_OK)
        FFFail(MonClass::Movie, 3, __LINE__);
    int32_t changed = 0;
    hav_video_get_palette(r->handle, r->palette, &changed);
    r->paletteChanged = changed != 0;
    ++r->curFrame;
}

// The image gets its own copy of the pixels, because `picture` must stay unchanged as the base of
// the next frame. One block copy is enough only while image rows are as tightly packed as those in
// `picture`.
void Deliver(HavRec* r, MviRec* m, Qimg* img) {
    ImgAlloc(img, r->width, r->height, r->bytesPerPixel * 8, __LINE__, "FF_HAV.HAVImgLoadNext.ih");
    std::memcpy(img->pixPtr, r->picture.data(), size_t(r->frameBytes));
    if (r->bytesPerPixel == 1) std::memcpy(img->palette, r->palette, sizeof img->palette);
    std::memcpy(m->palette, r->palette, sizeof m->palette);
    m->curFrame = r->curFrame;
    m->atEnd = r->curFrame >= r->frameCount;
}

// ---- sound ----

struct SoundChunk {
    // `next` is the file offset of the following chunk, 0 for none; `count` is in samples, not
    // bytes.
    int64_t next, count;
};

SoundChunk SoundChunkAt(HavRec* r, int64_t offset) {
    uint8_t head[16];
    ReadAt(r, offset, head, sizeof head);
    const SoundChunk c{Le32(head + 4), Le32(head + 8)};
    // The chain only runs forward, so a hostile file cannot make it loop.
    if (c.next != 0 && c.next <= offset) FFFail(MonClass::Movie, 1, __LINE__);
    return c;
}

void LoadSoundChunk(HavRec* r, int64_t offset, const SoundChunk& c) {
    const int64_t bytes = c.count * r->wave.blockAlign;
    // A chunk cannot be larger than the file, so a wrong count is refused before memory is taken
    // for it.
    if (bytes > r->fileSize) FFFail(MonClass::Movie, 1, __LINE__);
    r->audioBuf.resize(size_t(bytes));
    ReadAt(r, offset + 16, r->audioBuf.data(), bytes);
    r->nextSoundChunk = c.next;
    // `audioDone` is not touched here; both callers set it, one to the place sought and one to the
    // chunk's start.
    r->walkedSamples += c.count;
}

void HavSndSeek(HavRec* r, int64_t sample) {
    // A position outside the sound is ignored and the reading place stays as it was.
    if (!r->soundFlags || sample < 0 || sample > r->samples) return;
    ClearSoundState(r);
    int64_t offset = r->firstSoundChunk;
    while (offset != 0) {
        const SoundChunk c = SoundChunkAt(r, offset);
        // With chunks of 1000 samples and 4-byte sample blocks, sample 2500 loads the third chunk
        // with 2000 samples before it, and `audioDone` becomes 500 * 4 = 2000. Chunks before it
        // are passed by their heads only. Seeking to the very end loads nothing, so a following
        // read yields no samples.
        if (sample < r->walkedSamples + c.count) {
            const int64_t before = r->walkedSamples;
            LoadSoundChunk(r, offset, c);
            r->audioDone = (sample - before) * r->wave.blockAlign;
            break;
        }
        r->walkedSamples += c.count;
        offset = c.next;
    }
    r->samplePos = sample;
}

void OldSndLoad(HavRec* r, RokSound* snd, int32_t count) {
    const int64_t align = std::max<int64_t>(1, r->wave.blockAlign);
    SndAlloc(snd, int64_t(count) * align, __LINE__, "FF_HAV.HAVSndLoad.sh");
    snd->waveFmt = r->wave;
    int64_t have = 0;
    const int64_t want = int64_t(count) * align;
    for (;;) {
        // What is left of the loaded chunk goes first; further chunks are loaded until the request
        // is met or the chain ends, so the end of the sound gives a shorter result.
        const int64_t take = std::min<int64_t>(want - have, int64_t(r->audioBuf.size()) - r->audioDone);
        if (take > 0) {
            std::memcpy(snd->sndData + have, r->audioBuf.data() + r->audioDone, size_t(take));
            have += take;
            r->audioDone += take;
        }
        if (have >= want || r->nextSoundChunk == 0) break;
        // Copied out first, since LoadSoundChunk overwrites `nextSoundChunk` with the chunk after
        // it.
        const int64_t offset = r->nextSoundChunk;
        LoadSoundChunk(r, offset, SoundChunkAt(r, offset));
        r->audioDone = 0;
    }
    snd->numOfSamples = int32_t(have / align);
    r->samplePos += snd->numOfSamples;
}

WaveFmt SoundRule(const WaveFmt& input);

// ---- the container operations ----

void FillMvi(MviRec* m, const HavRec* r) {
    m->width = r->width;
    m->height = r->height;
    m->bytesPerPixel = r->bytesPerPixel;
    m->bpp = r->bytesPerPixel * 8;
    m->frameCount = r->frameCount;
    m->fps = r->fps;
    m->hasVideo = r->frameCount > 0;
    m->hasSound = r->soundFlags != 0;
    m->sampleCount = r->samples;
    m->wave = r->wave;
    m->curFrame = 0;
    m->curSample = 0;
}

void MviHavClose(MviRec* m) {
    // The record is detached from the movie before closing, so it is freed even if HavClose fails,
    // and a second close finds nothing to do.
    std::unique_ptr<HavRec> r(static_cast<HavRec*>(m->state));
    m->state = nullptr;
    if (r) HavClose(r.get());
}

void MviHavOpen(MviRec* m, const char* name, const FFScan*) {
    m->state = new HavRec;
    try {
        HavOpen(Rec(m), name);
    } catch (...) {
        // HavOpen may fail with the file open or a handle allocated; both are released here before
        // the error goes on, and the movie is left without state.
        std::unique_ptr<HavRec> r(static_cast<HavRec*>(m->state));
        m->state = nullptr;
        FClose(r->file);
        if (r->handle) hav_handle_free(r->handle);
        throw;
    }
    FillMvi(m, Rec(m));
}

void MviHavSetPos(MviRec* m, int32_t frame) {
    HavRec* r = Rec(m);
    // `frame` counts from 1: asking for 10 sets 9, so the next read delivers frame 10. For the
    // older generation only the counter moves, nothing is decoded.
    r->curFrame = std::clamp(frame - 1, 0, std::max(0, r->frameCount));
    if (r->newer) hav_video_seek(r->handle, r->curFrame);
    m->curFrame = r->curFrame;
}

void MviHavImgLoad(MviRec* m, Qimg* img, int32_t n, int32_t mode) {
    TagScope tag("FF_HAV.HAVImgLoad");
    HavRec* r = Rec(m);
    if (n < 0 || n > r->frameCount) FFFail(MonClass::Movie, 1, __LINE__);
    const bool sequential = (mode & 1) != 0;
    // Zero asks for the next frame, and so does its actual number; both go straight to the single
    // read at the end.
    if (n != 0 && n != r->curFrame + 1) {
        if (sequential && n == r->curFrame) MonAbort();
        if (r->newer) {
            // The library is positioned on the frame, and the common read below then fetches it.
            MviHavSetPos(m, n);
        } else {
            // Passing n + 1 lets the key frame be `n` itself; the last - 1 turns it into an index.
            // With interval 10 and n = 25 the key frame is 21, so k = 20 and frames 21 to 25 are
            // decoded.
            const int32_t k = HavNearestKeyFrame(r->keyInterval, r->frameCount, r->curFrame, n + 1, -1) - 1;
            // A sequential jump ahead within the same key group continues from the present
            // picture: with 22 frames done, only 23 to 25 are decoded.
            if (!(sequential && r->curFrame >= k && r->curFrame <= n - 1)) r->curFrame = k;
            bool palette = false;
            while (r->curFrame < n) {
                NextFrame(r);
                // Collected over all frames decoded on the way, as each one resets the flag.
                palette |= r->paletteChanged;
            }
            r->paletteChanged = palette;
            // A jump may land past the frame that set the palette in force, so when none was met
            // on the way the nearest earlier one is fetched.
            if (r->bytesPerPixel == 1 && !sequential && !palette) HavGetPal(r, 1, n);
            return Deliver(r, m, img);
        }
    }
    NextFrame(r);
    Deliver(r, m, img);
}

void MviHavSndLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    TagScope tag("FF_HAV.HAVSndLoad");
    HavRec* r = Rec(m);
    snd->numOfSamples = 0;
    if (!r->soundFlags || count < 1) return;
    // Bit 1 of `mode` asks to continue the last read, which is granted only if `start` is where
    // that read ended; otherwise a seek is made.
    const bool keep = (mode & 1) && start == r->samplePos;
    if (r->newer) {
        if (!keep) {
            if (hav_audio_seek(r->handle, start) != HAV_OK) FFFail(MonClass::Movie, 7, __LINE__);
            r->samplePos = start;
        }
        SndAlloc(snd, int64_t(count) * r->wave.blockAlign, __LINE__, "FF_HAV.HAVSndLoad.sh");
        snd->waveFmt = r->wave;
        int32_t got = 0;
        if (hav_audio_read(r->handle, snd->sndData, count, &got) != HAV_OK)
            FFFail(MonClass::Movie, 1, __LINE__);
        // May be less than asked for; `samplePos` advances by what was really read, so the next
        // sequential call still matches.
        snd->numOfSamples = got;
        r->samplePos += got;
    } else {
        if (!keep) HavSndSeek(r, start);
        OldSndLoad(r, snd, count);
    }
    m->curSample = r->samplePos;
    m->atEnd = r->samplePos >= r->samples;
}

void MviHavCreate(MviRec* m, const char* name, const QffVideo* video, const QffAudio*) {
    TagScope tag("FF_HAV.HavCreate");
    // Owned here until everything has succeeded, then handed to the movie. The library handle is
    // not covered by this, so the failure path below frees it by hand.
    auto owner = std::make_unique<HavRec>();
    HavRec* r = owner.get();
    FDelete(name);
    r->handle = hav_handle_alloc();
    if (!r->handle) FFFail(MonClass::Movie, 8, __LINE__);
    if (hav_create(r->handle, name) != HAV_OK) {
        hav_handle_free(r->handle);
        FFFail(MonClass::Movie, 8, __LINE__);
    }
    // Without video settings the defaults equal those of videoSlot. No format is given to the
    // library yet: pictures and sound each set theirs with the first data saved.
    r->writeCodec = video ? video->codec : 2;
    r->writeKeyInterval = video ? video->keyFrameEvery : 25;
    r->writeFps = video && video->frameRate > 0 ? video->frameRate : 25.0;
    r->created = true;
    r->soundFlags = 1;
    m->state = owner.release();
}

int64_t MviHavImgSave(MviRec* m, Qimg* img) {
    TagScope tag("FF_HAV.HavImgSave");
    HavRec* r = Rec(m);
    Qimg temp{};
    // The picture to store may be the caller's image or a converted one in `temp`; only the latter
    // is ours to free.
    Qimg* src = FFInit(kFmtHAV, img, 1, &temp);
    int64_t written = 0;
    int32_t rc = HAV_OK;
    // The first picture fixes size and depth for the whole movie.
    if (!r->videoSet) {
        rc = hav_video_set_format(r->handle, r->writeCodec, src->resX, src->resY, src->bpp, r->writeFps,
                                  r->writeKeyInterval);
        r->width = src->resX;
        r->height = src->resY;
        r->bpp = src->bpp;
        r->videoSet = rc == HAV_OK;
    }
    // Later pictures are not scaled or converted to match; a different size or depth is an error.
    if (rc == HAV_OK && (src->resX != r->width || src->resY != r->height || src->bpp != r->bpp))
        rc = HAV_ERR_ARGUMENT;
    if (rc == HAV_OK)
        rc = hav_video_write_ex(r->handle, src->pixPtr, src->bpp == 8 ? src->palette : nullptr, &written);
    // Freed before the result is checked, because FFFail does not come back.
    if (src == &temp) ImgFree(&temp);
    if (rc != HAV_OK) FFFail(MonClass::Movie, 2, __LINE__);
    ++r->curFrame;
    m->frameCount = r->curFrame;
    return written;
}

int64_t MviHavSndSave(MviRec* m, RokSound* snd) {
    TagScope tag("FF_HAV.HAVSndSave");
    HavRec* r = Rec(m);
    if (!snd || snd->numOfSamples < 1) return 0;
    // Sound the service library cannot store is converted to the PCM it takes.
    const WaveFmt want = r->soundSet ? r->wave : SoundRule(snd->waveFmt);
    RokSound converted{};
    // The first block decides the format of the movie. If it was 44100 Hz and a later one is 48000
    // Hz, the later one is converted to 44100.
    if (std::memcmp(&want, &snd->waveFmt, sizeof want) != 0) {
        SndConvert(snd, &converted, &want);
        snd = &converted;
    }
    // Releases the converted samples on every way out below, including the failures; without a
    // conversion there is nothing held.
    struct FreeConverted {
        RokSound& s;
        ~FreeConverted() { freeIfHeld(s.sndData); }
    } freeConverted{converted};
    const WaveFmt& w = snd->waveFmt;
    if (!r->soundSet) {
        if (hav_audio_set_format(r->handle, r->soundFlags, int32_t(w.samplesPerSec), w.channels,
                                 w.bitsPerSample, -1) != HAV_OK)
            FFFail(MonClass::Movie, 2, __LINE__);
        r->wave = w;
        r->soundSet = true;
    }
    int64_t written = 0;
    if (hav_audio_write_ex(r->handle, snd->sndData, snd->numOfSamples, &written) != HAV_OK)
        FFFail(MonClass::Movie, 2, __LINE__);
    r->samplePos += snd->numOfSamples;
    return 0;
}

const MviOps kHavMviOps = {
    .open = MviHavOpen,
    .setPos = MviHavSetPos,
    .imgLoad = MviHavImgLoad,
    .sndLoad = MviHavSndLoad,
    .create = MviHavCreate,
    .setInfo = nullptr,
    .imgSave = MviHavImgSave,
    .sndSave = MviHavSndSave,
    .close = MviHavClose,
};

// ---- information ----

const char* CompressionName(const HavRec& r) {
    // The two generations number their codecs differently: from 1 in the newer, and as bits from 0
    // in the older. Value 2 is FAST in the one and BEST with prediction in the other.
    if (r.newer) {
        static const char* const kNames[] = {"Uncompressed, full frames", "HAV FAST codec", "HAV BEST codec",
                                             "HAV BEST (with prediction) codec"};
        return r.codec >= 1 && r.codec <= 4 ? kNames[r.codec - 1] : "N/A";
    }
    static const char* const kNames[] = {"HAV BEST codec", "HAV FAST codec", "HAV BEST-P codec"};
    return r.codec >= 0 && r.codec <= 2 ? kNames[r.codec] : "N/A";
}

void HavInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("FF_HAV.HAVInfo");
    HavRec r;
    try {
        // Reads only headers and index, no pictures. The record is local and does not close
        // itself, so the catch block does what MviHavOpen does for a failed open.
        HavOpen(&r, name);
    } catch (...) {
        FClose(r.file);
        if (r.handle) hav_handle_free(r.handle);
        throw;
    }
    rec->format = kFmtHAV;
    rec->fileSize = double(r.fileSize);
    if (r.frameCount > 0) {
        rec->width = r.width;
        rec->height = r.height;
        rec->bytesPerPixel = r.bytesPerPixel;
        rec->bitsStored = rec->bitsPerPixel = r.bytesPerPixel * 8;
        rec->frameCount = r.frameCount;
        rec->fps = r.fps;
        rec->hasVideo = rec->videoDecodable = true;
        // For the older generation only the method bit is given as the number; prediction shows up
        // in the name alone.
        rec->compression = r.newer ? r.codec : (r.codec & 1);
        rec->compressionName = CompressionName(r);
    }
    if (r.soundFlags) {
        rec->wave = r.wave;
        rec->audioCompressionName = "PCM, uncompressed";
        rec->sampleCount = r.samples;
        rec->hasSound = rec->soundDecodable = true;
    }
    HavClose(&r);
}

// ---- table rows, slots and codecs ----

constexpr FFEntry kRead = {kCapFrames | kCapPictures | kCapSound, ".hav", "HAV", "High Quality Audio Video",
                           "HAV, High Quality Audio Video"};
constexpr FFEntry kWrite = {kCapFrames | kCapPictures | kCapSound, ".hav", "HAV", "High Quality Audio Video",
                            "HAV, High Quality Audio Video"};
constexpr FFDepthRow kDepth = {{8, 16, 16, 24, 24, 24}};

// The service library stores 8- or 16-bit PCM, mono or stereo.
WaveFmt SoundRule(const WaveFmt& input) {
    // The rate is kept, the rest is brought into range: 48000 Hz, 6 channels, 24 bits becomes
    // 48000 Hz, stereo, 16 bits.
    return SndWaveFmtMakePCM(int32_t(input.samplesPerSec), std::clamp<int32_t>(input.channels, 1, 2),
                             input.bitsPerSample == 8 ? 8 : 16);
}

void videoSlot(QffVideo* slot) {
    slot->codec = 2;
    slot->keyFrameEvery = 25;
    slot->hasDialog = true;
}

bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    dlg::HavData data;
    data.title = TranGet("HAV Video Encoder Parameters");
    data.names = {TranGet("FAST Compression"), TranGet("BEST Compression")};
    // Runs parallel to `names`, so the order of both lists must agree; the ids are those
    // videoCodec reports.
    data.codecs = {2, 3};
    data.codec = slot->codec;
    data.keyFrameEvery = slot->keyFrameEvery;
    std::string why;
    // Cancelling leaves the slot untouched, as the dialog works on its own copy of the settings.
    if (!DialogResult(DialogTable().hav(data, why), why)) return false;
    slot->codec = data.codec;
    slot->keyFrameEvery = data.keyFrameEvery;
    return true;
}

// There is nothing to set: sound is stored as PCM in the format SoundRule gives.
void audioSlot(QffAudio*) {}

int32_t videoCodecCount() {
    return 2;
}

void videoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    // Other numbers get no id or name but still receive the key frame limits below.
    if (n == 0 || n == 1) {
        i->codecId = n + 2;
        CodecSetName(i, n == 0 ? "HAV-FAST compression" : "HAV-BEST compression");
    }
    i->keyFrameAdjustable = -1;
    i->keyFrameDefault = 25;
    i->keyFrameMin = 0;
    i->keyFrameMax = 2147483647;
}

int32_t audioCodecCount() {
    return 1;
}

void audioCodec(int32_t, int32_t, RokCodecInfo*) {}

}  // namespace

extern const FormatDesc kHavFormat = {
    .id = kFmtHAV,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .audioSlot = audioSlot,
    .soundRule = SoundRule,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .audioCodecCount = audioCodecCount,
    .audioCodec = audioCodec,
    .videoDialog = videoDialog,
    .info = HavInfo,
    .mvi = &kHavMviOps,
};

}  // namespace rok
