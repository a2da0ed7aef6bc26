// Reading the newer HAV generation: the header, the record directory (from the index or a walk of the
// records), pictures and sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "tessel/hav/hav.h"
#include "tessel/hav/hav_file.h"

namespace tessel::hav {
namespace {

// The fixed part of a format record, refused when the format is known already or comes after its data.
bool ReadFormatRecord(HavFile* f, bool seen, bool dataBefore, int64_t payload, uint32_t size, uint8_t* p,
                      uint32_t need) {
    // The size test comes first so that the read cannot run on into the next record. A larger
    // payload is accepted and its extra bytes are ignored.
    return !seen && !dataBefore && size >= need && ReadAt(f, payload, p, need);
}

// Fills a local format and stores it only after ValidVideo accepts it, so a refused record leaves
// f->video and hasVideo as they were. The fps is an 8-byte value at offset 16, which puts the key
// interval at 24.
bool ReadVideoFormat(HavFile* f, int64_t payload, uint32_t size) {
    uint8_t p[kVideoFormatSize];
    if (!ReadFormatRecord(f, f->hasVideo, !f->frames.empty(), payload, size, p, sizeof p)) return false;
    VideoFormat v;
    v.codec = int32_t(Get32(p));
    v.width = int32_t(Get32(p + 4));
    v.height = int32_t(Get32(p + 8));
    v.bits = int32_t(Get32(p + 12));
    v.fps = GetF64(p + 16);
    v.keyInterval = int32_t(Get32(p + 24));
    if (!ValidVideo(v)) return false;
    f->video = v;
    f->hasVideo = true;
    return true;
}

// Works like ReadVideoFormat, with the sounds read so far as the data that must not come first.
// The flags and chunkHint are taken over without a range check.
bool ReadAudioFormat(HavFile* f, int64_t payload, uint32_t size) {
    uint8_t p[kAudioFormatSize];
    if (!ReadFormatRecord(f, f->hasSound, !f->sounds.empty(), payload, size, p, sizeof p)) return false;
    AudioFormat a;
    a.flags = int32_t(Get32(p));
    a.rate = int32_t(Get32(p + 4));
    a.channels = int32_t(Get32(p + 8));
    a.bits = int32_t(Get32(p + 12));
    a.chunkHint = int32_t(Get32(p + 16));
    if (!ValidAudio(a)) return false;
    f->audio = a;
    f->hasSound = true;
    return true;
}

// A coded picture between the least a zlib stream of that many bytes can take and the coder's bound, so
// that a small record never makes a reader allocate a large picture.
bool FrameSizeFits(const HavFile* f, uint32_t size, uint32_t kind) {
    const int64_t palette = (kind & kKindPalette) ? kPaletteBytes : 0;
    // Signed 64-bit arithmetic lets a size smaller than the head and palette go negative and fail
    // the lower bound instead of wrapping to a huge number.
    const int64_t coded = int64_t(size) - kFrameHead - palette;
    return f->hasVideo && coded >= MinCodedBytes(f->video) && coded <= MaxCodedBytes(f->video);
}

bool AddFrame(HavFile* f, int64_t offset, uint32_t size, uint32_t kind) {
    // The count stays within int32_t because frame numbers and the frame total are passed through
    // the C interface in that type.
    if (!FrameSizeFits(f, size, kind) || f->frames.size() >= size_t(INT32_MAX)) return false;
    f->frames.push_back({offset, kind});
    return true;
}

bool AddSound(HavFile* f, int64_t offset, uint32_t size, uint32_t count) {
    if (!f->hasSound || count < 1 || size > kMaxSoundRecord) return false;
    // The size must match the sample count exactly: with a blockAlign of 4, a record of 1000
    // samples has kSoundHead + 4000 bytes. The 64-bit product cannot wrap for a large count.
    if (int64_t(size) != kSoundHead + int64_t(count) * f->audio.blockAlign()) return false;
    // The running total becomes the first sample of this record, so the entries are sorted by
    // `first` without gaps, which the binary search in hav_audio_read needs.
    f->sounds.push_back({offset, f->sampleCount, count});
    f->sampleCount += count;
    return true;
}

// Walks every record from the header on; false at the first record the layout does not allow.
bool WalkRecords(HavFile* f, int64_t start) {
    for (int64_t pos = start; pos < f->fileSize;) {
        uint8_t head[8 + kSoundHead];
        if (!ReadAt(f, pos, head, 8)) return false;
        const uint32_t tag = Get32(head), size = Get32(head + 4);
        const int64_t payload = pos + 8;
        // The payload must end inside the file. This also keeps `pos` from passing fileSize, and
        // as each step adds at least the 8 bytes of the head, the loop ends.
        if (int64_t(size) > f->fileSize - payload) return false;
        if (tag == kTagIndex) break;
        if (tag == kTagVideoFormat) {
            if (!ReadVideoFormat(f, payload, size)) return false;
        } else if (tag == kTagAudioFormat) {
            if (!ReadAudioFormat(f, payload, size)) return false;
        } else if (tag == kTagFrame) {
            // The payload head goes in behind the record head, so the offsets match those
            // LoadFrame uses: number at 8, kind at 12.
            if (size < kFrameHead || !ReadAt(f, payload, head + 8, kFrameHead)) return false;
            // Frames must be numbered 0, 1, 2 and so on in file order, since a frame's place in
            // the vector is its number.
            if (Get32(head + 8) != f->frames.size() || !AddFrame(f, pos, size, Get32(head + 12)))
                return false;
        } else if (tag == kTagSound) {
            if (size < kSoundHead || !ReadAt(f, payload, head + 8, kSoundHead)) return false;
            // The stored first sample must equal the total of the records before it, so a gap or
            // an overlap in the sound is refused.
            if (int64_t(Get64(head + 8)) != f->sampleCount || !AddSound(f, pos, size, Get32(head + 16)))
                return false;
        }
        // Records with an unknown tag are stepped over by their size.
        pos = payload + size;
    }
    return true;
}

// Builds the directory from the index at the end; false (and the directory cleared) when there is no
// index or it does not agree with the file.
bool ReadIndex(HavFile* f, int64_t start) {
    uint8_t t[kTrailerSize];
    if (f->fileSize < start + 8 + kTrailerSize || !ReadAt(f, f->fileSize - kTrailerSize, t, sizeof t))
        return false;
    if (std::memcmp(t, kTrailerMagic, 4) != 0) return false;
    const int64_t at = int64_t(Get64(t + 8));
    const int64_t end = f->fileSize - kTrailerSize;
    uint8_t head[8];
    // An offset above the int64_t range turns negative in the cast and is caught by the comparison
    // with `start`. The upper limit leaves room for the record's own 8-byte head.
    if (at < start || at > end - 8 || !ReadAt(f, at, head, sizeof head)) return false;
    const int64_t size = Get32(head + 4);
    // The index record must fill the space up to the trailer exactly. If it starts at 5000 and the
    // trailer at 5060, its size has to be 52.
    if (Get32(head) != kTagIndex || size != end - at - 8 || size < 4) return false;
    std::vector<uint8_t> body;
    try {
        body.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        // The size comes from the file, so a failed allocation counts as an unusable index and
        // OpenFile goes on to walk the records.
        return false;
    }
    if (!ReadAt(f, at + 8, body.data(), size)) return false;
    const uint32_t count = Get32(body.data());
    if (int64_t(count) * kIndexEntry != size - 4) return false;
    int64_t last = start - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = body.data() + 4 + int64_t(i) * kIndexEntry;
        const int64_t offset = int64_t(Get64(e));
        const uint32_t tag = Get32(e + 8), value = Get32(e + 12);
        uint8_t rec[8];
        // Offsets must rise strictly, which rules out duplicates, and each must leave room for a
        // record head before the index.
        if (offset <= last || offset > at - 8) return false;
        last = offset;
        bool ok = true;
        if (tag == kTagVideoFormat || tag == kTagAudioFormat) {
            // A format's values are not in the index, so the record itself is read. Its tag must
            // agree with the entry and its payload must end before the index begins.
            ok = ReadAt(f, offset, rec, sizeof rec) && Get32(rec) == tag &&
                 int64_t(Get32(rec + 4)) <= at - offset - 8 &&
                 (tag == kTagVideoFormat ? ReadVideoFormat(f, offset + 8, Get32(rec + 4))
                                         : ReadAudioFormat(f, offset + 8, Get32(rec + 4)));
        } else if (tag == kTagFrame) {
            ok = f->hasVideo && f->frames.size() < size_t(INT32_MAX);
            // The kind is taken from the index without reading the frame, which keeps opening
            // fast. LoadFrame later compares it with the record and checks the size.
            if (ok) f->frames.push_back({offset, value});
        } else if (tag == kTagSound) {
            ok = f->hasSound && value >= 1;
            if (ok) {
                // As in AddSound, the first sample is the sum of the counts so far; hav_audio_read
                // compares it with the record when it gets there.
                f->sounds.push_back({offset, f->sampleCount, value});
                f->sampleCount += value;
            }
        }
        if (!ok) return false;
    }
    return true;
}

// Undoes a partly read index. Without this, WalkRecords would refuse the first format record as a
// repeat and number the frames wrongly.
void ClearDirectory(HavFile* f) {
    f->hasVideo = f->hasSound = false;
    f->video = {};
    f->audio = {};
    f->frames.clear();
    f->sounds.clear();
    f->sampleCount = 0;
}

// Leaves cleanup on failure to hav_open, which resets the file for every code but HAV_OK.
int32_t OpenFile(HavFile* f, const char* name) {
    f->fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (f->fd < 0) return HAV_ERR_OPEN;
    struct stat st;
    // Reading needs a known size and access at any offset, so pipes and devices are refused.
    if (::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) return HAV_ERR_OPEN;
    f->fileSize = st.st_size;
    uint8_t h[12];
    if (!ReadAt(f, 0, h, sizeof h) || std::memcmp(h, kMagic, 4) != 0) return HAV_ERR_FORMAT;
    const uint32_t headerSize = Get32(h + 4);
    // Records start at the size the header gives, which may exceed kHeaderSize up to
    // kMaxHeaderSize; the additional bytes are not looked at.
    if (Get32(h + 8) != kVersion || headerSize < kHeaderSize || headerSize > kMaxHeaderSize ||
        headerSize > f->fileSize)
        return HAV_ERR_FORMAT;
    try {
        if (!ReadIndex(f, headerSize)) {
            ClearDirectory(f);
            if (!WalkRecords(f, headerSize)) return HAV_ERR_FORMAT;
        }
    } catch (const std::bad_alloc&) {
        return HAV_ERR_MEMORY;
    }
    return HAV_OK;
}

// Reads the record of frame n and inflates its picture into `out` (the difference for a predicted frame).
int32_t LoadFrame(HavFile* f, int32_t n, std::vector<uint8_t>& out, uint32_t* kind) {
    const FrameEntry& e = f->frames[size_t(n)];
    uint8_t head[8 + kFrameHead];
    if (!ReadAt(f, e.offset, head, sizeof head)) return HAV_ERR_FORMAT;
    const uint32_t size = Get32(head + 4);
    *kind = Get32(head + 12);
    // The directory may come from the index alone, so tag, number, kind and size are checked here,
    // before anything is allocated for the picture.
    if (Get32(head) != kTagFrame || Get32(head + 8) != uint32_t(n) || *kind != e.kind ||
        !FrameSizeFits(f, size, *kind) || int64_t(size) > f->fileSize - e.offset - 8)
        return HAV_ERR_FORMAT;
    int64_t pos = e.offset + sizeof head;
    int64_t coded = int64_t(size) - kFrameHead;
    // The palette lies between the frame head and the coded picture, so the position and the
    // remaining length both move past it.
    if (*kind & kKindPalette) {
        uint8_t pal[kPaletteBytes];
        if (!ReadAt(f, pos, pal, sizeof pal)) return HAV_ERR_IO;
        f->paletteChanged = std::memcmp(pal, f->palette, sizeof pal) != 0;
        std::memcpy(f->palette, pal, sizeof pal);
        pos += kPaletteBytes;
        coded -= kPaletteBytes;
    }
    const int64_t raw = f->video.frameBytes();
    out.resize(size_t(raw));
    if (f->video.codec == 1) {
        if (coded != raw) return HAV_ERR_CODING;
        return ReadAt(f, pos, out.data(), raw) ? HAV_OK : HAV_ERR_IO;
    }
    f->coded.resize(size_t(coded));
    if (!ReadAt(f, pos, f->coded.data(), coded)) return HAV_ERR_IO;
    uLongf got = uLongf(raw);
    // A stream that inflates to fewer bytes than a full picture is refused too, as the rest of
    // `out` would hold old data.
    if (uncompress(out.data(), &got, f->coded.data(), uLong(coded)) != Z_OK || int64_t(got) != raw)
        return HAV_ERR_CODING;
    return HAV_OK;
}

// Brings `picture` to frame n, from the nearest key frame unless the frames before are decoded.
int32_t DecodeTo(HavFile* f, int32_t n) {
    if (f->picture.empty()) f->picture.assign(size_t(f->video.frameBytes()), 0);
    // Frames already decoded are not decoded again: the walk back stops at the one after them.
    const int32_t stop = f->decodedFrame >= 0 && f->decodedFrame < n ? f->decodedFrame + 1 : 0;
    // With keys at 0, 10 and 20 and frame 12 decoded, a request for 15 stops at 13 and applies 13
    // to 15; one for 25 stops at key 20; one for 5 goes back to 0.
    int32_t from = n;
    while (from > stop && !(f->frames[size_t(from)].kind & kKindKey)) --from;
    if (!(f->frames[size_t(from)].kind & kKindKey) && f->decodedFrame != from - 1) return HAV_ERR_FORMAT;
    for (int32_t k = from; k <= n; ++k) {
        uint32_t kind = 0;
        // Loading may fail with `picture` half overwritten. Marking it as invalid first makes the
        // next call start again from a key frame instead of adding to damaged data.
        f->decodedFrame = -1;
        const bool key = f->frames[size_t(k)].kind & kKindKey;
        // A key frame replaces the picture directly; a predicted one goes to `diff`, because the
        // picture before it is still needed.
        const int32_t rc = LoadFrame(f, k, key ? f->picture : f->diff, &kind);
        if (rc != HAV_OK) return rc;
        // The addition wraps at 256 and so reverses the subtraction in CodeFrame: an old byte 250
        // with a difference of 10 gives 4.
        if (!key)
            for (size_t i = 0; i < f->picture.size(); ++i)
                f->picture[i] = uint8_t(f->picture[i] + f->diff[i]);
        f->decodedFrame = k;
    }
    return HAV_OK;
}

// Handles being written are refused, since hav_create opens their descriptor for writing only.
HavFile* Reader(int32_t handle) {
    HavFile* f = FindFile(handle);
    return f && f->fd >= 0 && !f->writing ? f : nullptr;
}

}  // namespace
}  // namespace tessel::hav

using namespace tessel::hav;

extern "C" {

// A failed open leaves the handle allocated but without a file, so it can be used for another
// hav_open or hav_create.
int32_t hav_open(int32_t handle, const char* name) {
    HavFile* f = FreshFile(handle, name);
    if (!f) return HAV_ERR_HANDLE;
    const int32_t rc = OpenFile(f, name);
    if (rc != HAV_OK) ResetFile(f);
    return rc;
}

// Works while writing as well, where `frames` is the number written so far. A file without
// pictures still gives HAV_OK with 0 frames. Each output pointer may be null.
int32_t hav_video_get_format(int32_t handle, int32_t* frames, int32_t* codec, int32_t* width, int32_t* height,
                             int32_t* bits, double* fps, int32_t* key_interval) {
    const HavFile* f = FindFile(handle);
    if (!f || f->fd < 0) return HAV_ERR_HANDLE;
    const VideoFormat& v = f->video;
    if (frames) *frames = int32_t(f->frames.size());
    if (codec) *codec = v.codec;
    if (width) *width = v.width;
    if (height) *height = v.height;
    if (bits) *bits = v.bits;
    if (fps) *fps = v.fps;
    if (key_interval) *key_interval = v.keyInterval;
    return HAV_OK;
}

// Also answers for a handle being written, with `samples` counting what is written so far. Without
// sound the call succeeds, with 0 samples and 0 flags.
int32_t hav_audio_get_format(int32_t handle, int64_t* samples, int32_t* flags, int32_t* rate,
                             int32_t* channels, int32_t* bits) {
    const HavFile* f = FindFile(handle);
    if (!f || f->fd < 0) return HAV_ERR_HANDLE;
    const AudioFormat& a = f->audio;
    if (samples) *samples = f->sampleCount;
    if (flags) *flags = f->hasSound ? a.flags : 0;
    if (rate) *rate = a.rate;
    if (channels) *channels = a.channels;
    if (bits) *bits = a.bits;
    return HAV_OK;
}

int32_t hav_video_seek(int32_t handle, int32_t frame) {
    HavFile* f = Reader(handle);
    if (!f) return HAV_ERR_HANDLE;
    // The position just after the last frame is allowed; the next read there returns HAV_ERR_END.
    // Nothing is decoded until that read.
    if (frame < 0 || size_t(frame) > f->frames.size()) return HAV_ERR_ARGUMENT;
    f->nextFrame = frame;
    return HAV_OK;
}

// Decodes into f->picture and copies from there, because the next predicted frame builds on that
// picture and the caller may change its own buffer. The size must equal the frame size exactly.
int32_t hav_video_read(int32_t handle, uint8_t* pixels, int64_t size) {
    HavFile* f = Reader(handle);
    if (!f || !f->hasVideo) return HAV_ERR_HANDLE;
    if (!pixels || size != f->video.frameBytes()) return HAV_ERR_ARGUMENT;
    if (size_t(f->nextFrame) >= f->frames.size()) return HAV_ERR_END;
    int32_t rc;
    try {
        f->paletteChanged = false;
        rc = DecodeTo(f, f->nextFrame);
    } catch (const std::bad_alloc&) {
        // Exceptions must not pass through the C interface. If memory ran out while loading a
        // frame, decodedFrame is already -1.
        rc = HAV_ERR_MEMORY;
    }
    if (rc != HAV_OK) return rc;
    std::memcpy(pixels, f->picture.data(), f->picture.size());
    // The position moves only after success, so a failed read can be repeated for the same frame.
    ++f->nextFrame;
    return HAV_OK;
}

// The palette is the one stored by the last frame loaded with one. Seeking alone does not change
// it, as palettes are taken over only while decoding.
int32_t hav_video_get_palette(int32_t handle, uint8_t* palette, int32_t* changed) {
    const HavFile* f = Reader(handle);
    if (!f) return HAV_ERR_HANDLE;
    if (palette) std::memcpy(palette, f->palette, kPaletteBytes);
    if (changed) *changed = f->paletteChanged ? 1 : 0;
    return HAV_OK;
}

int32_t hav_audio_seek(int32_t handle, int64_t sample) {
    HavFile* f = Reader(handle);
    if (!f || !f->hasSound) return HAV_ERR_HANDLE;
    if (sample < 0 || sample > f->sampleCount) return HAV_ERR_ARGUMENT;
    f->samplePos = sample;
    return HAV_OK;
}

// Counts are samples per channel, so the buffer needs count times blockAlign bytes. At the end of
// the sound the result is HAV_OK with `got` at 0.
int32_t hav_audio_read(int32_t handle, uint8_t* samples, int32_t count, int32_t* got) {
    HavFile* f = Reader(handle);
    if (got) *got = 0;
    if (!f || !f->hasSound) return HAV_ERR_HANDLE;
    if (!samples || count < 0) return HAV_ERR_ARGUMENT;
    const int32_t align = f->audio.blockAlign();
    // The record holding the position: the last whose first sample is at or before it.
    auto it = std::upper_bound(f->sounds.begin(), f->sounds.end(), f->samplePos,
                               [](int64_t s, const SoundEntry& e) { return s < e.first; });
    int32_t done = 0;
    // With records starting at 0, 1000 and 2000 and the position at 1500, the search finds the one
    // at 2000 and the step back gives 1000. Its last 500 samples are copied, then the loop goes on
    // at 2000.
    for (it = it == f->sounds.begin() ? it : it - 1; it != f->sounds.end() && done < count; ++it) {
        const int64_t skip = f->samplePos - it->first;
        if (skip < 0 || skip >= it->count) continue;
        uint8_t head[8 + kSoundHead];
        // The entry may come from the index, so the record must confirm its tag, first sample,
        // count and size before its bytes are used as sound.
        if (!ReadAt(f, it->offset, head, sizeof head) || Get32(head) != kTagSound ||
            int64_t(Get64(head + 8)) != it->first || Get32(head + 16) != it->count ||
            int64_t(Get32(head + 4)) != kSoundHead + int64_t(it->count) * align)
            return HAV_ERR_FORMAT;
        const int32_t take = int32_t(std::min<int64_t>(count - done, it->count - skip));
        if (!ReadAt(f, it->offset + sizeof head + skip * align, samples + int64_t(done) * align,
                    int64_t(take) * align))
            return HAV_ERR_IO;
        done += take;
        // Position and `got` advance after each record, so when a later record fails, the samples
        // already copied stay counted.
        f->samplePos += take;
        if (got) *got = done;
    }
    return HAV_OK;
}

}  // extern "C"
