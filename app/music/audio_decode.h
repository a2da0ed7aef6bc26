// Decoding a whole song into 44.1 kHz 16-bit stereo samples, with the file position of each part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kPlayRate = 44100;
constexpr int kPlayChannels = 2;
constexpr int kBytesPerFrame = 2 * kPlayChannels;
// A preview never holds more than this much decoded sound (about 600 MB); the rest is left out.
constexpr int64_t kMaxPlayFrames = int64_t{kPlayRate} * 3600;

struct DecodedSong {
    std::vector<int16_t> samples;  // interleaved left, right
    int64_t fileSize = 0;
    // (first sample frame, byte offset in the file of the packet it came from), rising.
    std::vector<std::pair<int64_t, int64_t>> filePositions;

    int64_t frames() const { return static_cast<int64_t>(samples.size()) / kPlayChannels; }
    // Byte offset in the file of the data that produced sample frame `frame`; the file size at the end.
    int64_t filePositionAt(int64_t frame) const;
};

// False with a short reason in `error` when the file cannot be opened or holds no decodable sound.
bool DecodeSong(const std::string& path, DecodedSong& out, std::string* error = nullptr);

}  // namespace music
