// Writing the newer HAV generation: strictly forward, so the output may be a pipe; the index and its
// trailer close the stream.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "tessel/hav/hav.h"
#include "tessel/hav/hav_file.h"

namespace tessel::hav {
namespace {

// Produces a HAV stream front to back without seeking. hav_create writes the header, the
// set_format calls must come before the pictures or sound they describe, and hav_close ends the
// stream with the index. All output passes through WriteAll, which counts the bytes in fileSize,
// and that count supplies the record offsets. WriteRecord notes each record but the index itself
// in f->index for WriteIndex to list. A failed write sets `failed`, which stays set and stops
// further output, since a record may have been cut in the middle.
bool WriteAll(HavFile* f, const uint8_t* data, size_t count) {
    while (count > 0 && !f->failed) {
        const ssize_t n = ::write(f->fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f->failed = true;
            break;
        }
        data += n;
        count -= size_t(n);
        f->fileSize += n;
    }
    return !f->failed;
}

// Writes one record: its head, the `head` bytes of its payload and then `body`.
bool WriteRecord(HavFile* f, uint32_t tag, const std::vector<uint8_t>& head, const uint8_t* body,
                 size_t bodySize, uint32_t indexValue) {
    const int64_t size = int64_t(head.size()) + int64_t(bodySize);
    // The size field of a record has 32 bits.
    if (size > UINT32_MAX) return false;
    std::vector<uint8_t> out;
    out.reserve(8 + head.size());
    Put32(out, tag);
    Put32(out, uint32_t(size));
    out.insert(out.end(), head.begin(), head.end());
    // Taken before writing, so that the index points at the record's head and not behind its
    // payload.
    const int64_t offset = f->fileSize;
    if (!WriteAll(f, out.data(), out.size()) || (bodySize && !WriteAll(f, body, bodySize))) return false;
    if (tag != kTagIndex) f->index.push_back({offset, tag, indexValue});
    return true;
}

// Pictures, sound and formats are accepted only between hav_create and hav_close.
HavFile* Writer(int32_t handle) {
    HavFile* f = FindFile(handle);
    return f && f->fd >= 0 && f->writing ? f : nullptr;
}

// The payload is a 4-byte count and 16 bytes for each entry, so three records take 4 + 48 = 52
// bytes. The trailer has a fixed size, which lets ReadIndex find it from the end of the file and
// reach the index through the offset in it.
int32_t WriteIndex(HavFile* f) {
    std::vector<uint8_t> body;
    Put32(body, uint32_t(f->index.size()));
    for (const HavFile::IndexEntry& e : f->index) {
        Put64(body, uint64_t(e.offset));
        Put32(body, e.tag);
        Put32(body, e.value);
    }
    // The trailer needs the index record's own start, which is lost once WriteRecord has moved
    // fileSize on.
    const int64_t at = f->fileSize;
    if (!WriteRecord(f, kTagIndex, body, nullptr, 0, 0)) return HAV_ERR_IO;
    std::vector<uint8_t> trailer(kTrailerMagic, kTrailerMagic + 4);
    // Fills the four bytes between the magic and the offset, which ReadIndex expects at byte 8.
    Put32(trailer, 0);
    Put64(trailer, uint64_t(at));
    return WriteAll(f, trailer.data(), trailer.size()) ? HAV_OK : HAV_ERR_IO;
}

// The coded picture of frame n into f->coded.
int32_t CodeFrame(HavFile* f, const uint8_t* pixels, bool key) {
    const int64_t raw = f->video.frameBytes();
    const uint8_t* source = pixels;
    if (f->video.codec == 4) {
        // IsKeyFrame makes frame 0 a key frame, so `picture` is filled before the first difference
        // is taken. The bytes wrap: 4 after 250 gives 10.
        if (!key) {
            f->diff.resize(size_t(raw));
            for (int64_t i = 0; i < raw; ++i) f->diff[size_t(i)] = uint8_t(pixels[i] - f->picture[size_t(i)]);
            source = f->diff.data();
        }
        // Must follow the loop above, which still needs the previous picture. Key frames are kept
        // too, as the next frame is predicted from them.
        f->picture.assign(pixels, pixels + raw);
    }
    // A buffer of compressBound bytes is large enough for any input of this length, so compress2
    // cannot run out of room.
    uLongf size = compressBound(uLong(raw));
    f->coded.resize(size);
    // The level trades time for size only; LoadFrame inflates both in the same way.
    const int level = f->video.codec == 2 ? Z_BEST_SPEED : Z_BEST_COMPRESSION;
    if (compress2(f->coded.data(), &size, source, uLong(raw), level) != Z_OK) return HAV_ERR_CODING;
    f->coded.resize(size);
    return HAV_OK;
}

}  // namespace
}  // namespace tessel::hav

using namespace tessel::hav;

extern "C" {

// Empties an existing file of that name. The header is complete from the start, as nothing is
// changed later, and with it written fileSize equals kHeaderSize, the offset of the first record.
int32_t hav_create(int32_t handle, const char* name) {
    HavFile* f = FreshFile(handle, name);
    if (!f) return HAV_ERR_HANDLE;
    f->fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f->fd < 0) return HAV_ERR_OPEN;
    f->writing = true;
    std::vector<uint8_t> header(kMagic, kMagic + 4);
    Put32(header, kHeaderSize);
    Put32(header, kVersion);
    header.resize(kHeaderSize, 0);
    if (!WriteAll(f, header.data(), header.size())) {
        ResetFile(f);
        return HAV_ERR_IO;
    }
    return HAV_OK;
}

// Can succeed once per file. The format is stored only after its record is written, so
// hav_video_write_ex cannot put a frame ahead of it.
int32_t hav_video_set_format(int32_t handle, int32_t codec, int32_t width, int32_t height, int32_t bits,
                             double fps, int32_t key_interval) {
    HavFile* f = Writer(handle);
    if (!f || f->hasVideo) return HAV_ERR_HANDLE;
    // The struct has key_interval before fps while the record has fps first, so the two orders
    // must not be mixed up.
    const VideoFormat v{codec, width, height, bits, key_interval, fps};
    if (!ValidVideo(v)) return HAV_ERR_ARGUMENT;
    std::vector<uint8_t> p;
    for (int32_t x : {codec, width, height, bits}) Put32(p, uint32_t(x));
    PutF64(p, fps);
    Put32(p, uint32_t(key_interval));
    if (!WriteRecord(f, kTagVideoFormat, p, nullptr, 0, 0)) return HAV_ERR_IO;
    f->video = v;
    f->hasVideo = true;
    return HAV_OK;
}

int32_t hav_video_write_ex(int32_t handle, const uint8_t* pixels, const uint8_t* palette, int64_t* written) {
    if (written) *written = 0;
    HavFile* f = Writer(handle);
    if (!f || !f->hasVideo) return HAV_ERR_HANDLE;
    // Pictures of 8 bits carry a palette in every frame, so one is needed on each call. At other
    // depths the palette is ignored.
    if (!pixels || (f->video.bits == 8 && !palette)) return HAV_ERR_ARGUMENT;
    if (f->failed) return HAV_ERR_IO;
    if (f->frames.size() >= size_t(INT32_MAX)) return HAV_ERR_ARGUMENT;
    const int64_t n = int64_t(f->frames.size());
    const bool key = IsKeyFrame(f->video, n);
    // The same value goes into the record and into the index, and LoadFrame refuses a frame where
    // the two differ.
    const uint32_t kind = (key ? kKindKey : 0) | (f->video.bits == 8 ? kKindPalette : 0);
    std::vector<uint8_t> head;
    Put32(head, uint32_t(n));
    Put32(head, kind);
    if (kind & kKindPalette) head.insert(head.end(), palette, palette + kPaletteBytes);
    const int64_t before = f->fileSize;
    try {
        const uint8_t* body = pixels;
        size_t size = size_t(f->video.frameBytes());
        if (f->video.codec != 1) {
            const int32_t rc = CodeFrame(f, pixels, key);
            if (rc != HAV_OK) return rc;
            body = f->coded.data();
            size = f->coded.size();
        }
        if (!WriteRecord(f, kTagFrame, head, body, size, kind)) return HAV_ERR_IO;
        // The size of this list gives the next frame its number, so an entry is added only after
        // its record is written.
        f->frames.push_back({before, kind});
    } catch (const std::bad_alloc&) {
        return HAV_ERR_MEMORY;
    }
    // Counts the record head as well: an uncompressed picture of 921600 bytes without a palette
    // gives 8 + 8 + 921600 = 921616.
    if (written) *written = f->fileSize - before;
    return HAV_OK;
}

// Like the video format, it is accepted once. The flags and chunk_hint are stored as given; the
// hint does not affect how hav_audio_write_ex splits the sound.
int32_t hav_audio_set_format(int32_t handle, int32_t flags, int32_t rate, int32_t channels, int32_t bits,
                             int32_t chunk_hint) {
    HavFile* f = Writer(handle);
    if (!f || f->hasSound) return HAV_ERR_HANDLE;
    const AudioFormat a{flags, rate, channels, bits, chunk_hint};
    if (!ValidAudio(a)) return HAV_ERR_ARGUMENT;
    std::vector<uint8_t> p;
    for (int32_t x : {flags, rate, channels, bits, chunk_hint}) Put32(p, uint32_t(x));
    if (!WriteRecord(f, kTagAudioFormat, p, nullptr, 0, 0)) return HAV_ERR_IO;
    f->audio = a;
    f->hasSound = true;
    return HAV_OK;
}

// Splits the sound into records that AddSound accepts on reading. If perRecord were 1000, a count
// of 2500 would give records of 1000, 1000 and 500 samples. A count of 0 writes nothing and
// succeeds.
int32_t hav_audio_write_ex(int32_t handle, const uint8_t* samples, int32_t count, int64_t* written) {
    if (written) *written = 0;
    HavFile* f = Writer(handle);
    if (!f || !f->hasSound) return HAV_ERR_HANDLE;
    if (count < 0 || (count > 0 && !samples)) return HAV_ERR_ARGUMENT;
    if (f->failed) return HAV_ERR_IO;
    const int32_t align = f->audio.blockAlign();
    // Rounding down keeps whole samples in each record, so none is split between two.
    const int32_t perRecord = int32_t((kMaxSoundRecord - kSoundHead) / uint32_t(align));
    const int64_t before = f->fileSize;
    for (int32_t done = 0; done < count;) {
        const int32_t part = std::min(count - done, perRecord);
        std::vector<uint8_t> head;
        Put64(head, uint64_t(f->sampleCount));
        Put32(head, uint32_t(part));
        if (!WriteRecord(f, kTagSound, head, samples + int64_t(done) * align, size_t(part) * size_t(align),
                         uint32_t(part)))
            return HAV_ERR_IO;
        // WriteRecord has just added this record to the index, so the last entry there holds its
        // offset.
        f->sounds.push_back({f->index.back().offset, f->sampleCount, uint32_t(part)});
        f->sampleCount += part;
        done += part;
    }
    if (written) *written = f->fileSize - before;
    return HAV_OK;
}

// Ends the file but keeps the handle, which stays usable until hav_handle_free. A handle without a
// file gives HAV_OK. After a failed write no index is added and the error is returned again.
int32_t hav_close(int32_t handle) {
    HavFile* f = FindFile(handle);
    if (!f) return HAV_ERR_HANDLE;
    int32_t rc = HAV_OK;
    if (f->writing && f->fd >= 0) {
        rc = f->failed ? HAV_ERR_IO : WriteIndex(f);
        // Some write errors show up only on closing, so the result counts as part of writing the
        // file.
        if (::close(f->fd) != 0 && rc == HAV_OK) rc = HAV_ERR_IO;
        // Keeps ResetFile from closing the same descriptor number a second time.
        f->fd = -1;
    }
    ResetFile(f);
    return rc;
}

}  // extern "C"
