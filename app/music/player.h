// One song opened for playing: decoded length, file size and position, play, pause, seek and the
// spectrum of what is being heard. The player control's whole view of the sound system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/music/audio_decode.h"
#include "app/music/audio_fft.h"

namespace music {

class AudioOutput;

class SongStream {
  public:
    SongStream();
    ~SongStream();
    SongStream(const SongStream&) = delete;
    SongStream& operator=(const SongStream&) = delete;

    // Decodes the file; false with a short reason when it cannot be opened or decoded.
    bool Open(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const { return song_ != nullptr; }

    // Length of the decoded sound in bytes (16-bit stereo at 44.1 kHz).
    int64_t DecodedLength() const;
    static double BytesToSeconds(int64_t bytes);
    int64_t FileSize() const;
    // Where in the file the sound being heard came from; the file size once the song has ended.
    int64_t FilePosition() const;

    void Play();
    void Pause();
    void Resume();
    void Stop();
    // Continues from byte `bytes` of the decoded sound.
    void SetPosition(int64_t bytes);
    // The sample frame being heard.
    int64_t PlayedFrame() const;
    bool OnDevice() const;

    // The spectrum of the sound being heard; silence when nothing is open.
    void GetFft(float (&out)[kFftBins]) const;

  private:
    std::shared_ptr<const DecodedSong> song_;
    std::unique_ptr<AudioOutput> output_;
};

}  // namespace music
