// Test fixtures for the MPEG families: temporary folders, synthetic pictures and tones, encoding runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/tessel_mpeg.h"

namespace fixtures {

// A fresh folder removed when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// A moving test picture: frame I differs from every other frame of a short run.
std::vector<uint8_t> picture(int width, int height, int index);
// Stereo 16-bit sine tone of COUNT samples starting at sample FIRST.
std::vector<int16_t> tone(int rate, int64_t first, int count);

struct Encoded {
    std::string video, audio, output;
};
// Encodes FRAMES pictures plus the matching stretch of tone through the tessel calls and
// multiplexes them into DIR/out.mpg. Each picture stays HOLD frames, as in a slideshow; a GOP
// begins at each frame of GOP_STARTS. Empty OUTPUT on failure.
Encoded encodeMovie(const TempDir& dir, int codec, int width, int height, bool ntsc, int frames,
                    bool highQuality, int audioRate = 44100, int hold = 1,
                    const std::vector<int>& gopStarts = {});

// Runs a shell command; returns its exit status and fills OUTPUT with stdout+stderr.
int run(const std::string& command, std::string* output = nullptr);
// Frames the reader decodes from FILE, counted one by one.
int decodedFrames(const std::string& file);
// Messages the library reported since the last call.
std::string takeMessages();

}  // namespace fixtures
