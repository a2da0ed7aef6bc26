// What the reader and the writer of the newer HAV generation share: the open file, its record
// directory and the layout's constants.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessel::hav {

constexpr char kMagic[4] = {'H', 'A', 'V', '2'};
constexpr char kTrailerMagic[4] = {'H', 'A', 'V', 'X'};
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kMaxHeaderSize = 4096;
constexpr uint32_t kVersion = 100;
constexpr uint32_t kVideoFormatSize = 28;
constexpr uint32_t kAudioFormatSize = 20;
constexpr uint32_t kFrameHead = 8;
constexpr uint32_t kSoundHead = 12;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kMaxSoundRecord = 16u << 20;
constexpr uint32_t kIndexEntry = 16;
constexpr uint32_t kTrailerSize = 16;
constexpr uint32_t kKindKey = 1, kKindPalette = 2;
constexpr int32_t kMaxRate = 768000;

constexpr uint32_t Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
constexpr uint32_t kTagVideoFormat = Tag("VFMT"), kTagAudioFormat = Tag("AFMT"), kTagFrame = Tag("VFRM"),
                   kTagSound = Tag("AUDS"), kTagIndex = Tag("INDX");

inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Get64(const uint8_t* p) {
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void Put64(std::vector<uint8_t>& out, uint64_t v) {
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}
inline double GetF64(const uint8_t* p) {
    const uint64_t bits = Get64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void PutF64(std::vector<uint8_t>& out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    Put64(out, bits);
}

struct VideoFormat {
    int32_t codec = 0, width = 0, height = 0, bits = 0, keyInterval = 0;
    double fps = 0;
    int64_t frameBytes() const { return int64_t(width) * height * (bits / 8); }
};
struct AudioFormat {
    int32_t flags = 0, rate = 0, channels = 0, bits = 0, chunkHint = -1;
    int32_t blockAlign() const { return channels * bits / 8; }
};

// Checks a format's values; false when the layout does not allow them.
bool ValidVideo(const VideoFormat& v);
bool ValidAudio(const AudioFormat& a);
// The largest coded picture a frame of that format may hold.
int64_t MaxCodedBytes(const VideoFormat& v);
// The least a coded picture of that format can take (zlib inflates at most about 1032 to 1).
int64_t MinCodedBytes(const VideoFormat& v);
// Is frame `n` of a file with this format a key frame when written?
bool IsKeyFrame(const VideoFormat& v, int64_t n);

struct FrameEntry {
    int64_t offset;
    uint32_t kind;
};
struct SoundEntry {
    int64_t offset;
    int64_t first;
    uint32_t count;
};

// One open file, read or written.
struct HavFile {
    bool writing = false;
    int fd = -1;
    int64_t fileSize = 0;  // reading: the size; writing: the bytes written so far
    bool failed = false;   // writing: a write failed, the stream is incomplete
    bool hasVideo = false, hasSound = false;
    VideoFormat video;
    AudioFormat audio;
    std::vector<FrameEntry> frames;
    std::vector<SoundEntry> sounds;
    int64_t sampleCount = 0;
    // reading
    int32_t nextFrame = 0;
    int32_t decodedFrame = -1;  // the frame `picture` holds
    std::vector<uint8_t> picture, coded, diff;
    uint8_t palette[kPaletteBytes] = {};
    bool paletteChanged = false;
    int64_t samplePos = 0;
    // writing
    struct IndexEntry {
        int64_t offset;
        uint32_t tag, value;
    };
    std::vector<IndexEntry> index;
};

}  // namespace tessel::hav

namespace tessel::hav {

// The file behind a handle; null for a handle not allocated.
HavFile* FindFile(int32_t handle);
// Closes the descriptor and clears the state, keeping the handle.
void ResetFile(HavFile* f);
// The file of a handle, closed and cleared for a new open or create; null without a handle or a name.
HavFile* FreshFile(int32_t handle, const char* name);
// Reads exactly `count` bytes at `offset`; false on a short read or an error.
bool ReadAt(const HavFile* f, int64_t offset, void* buffer, int64_t count);

}  // namespace tessel::hav
