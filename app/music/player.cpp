// The opened song: decoded samples shared with the output, and the queries the player control makes.
#include "app/music/player.h"

#include <algorithm>

#include "app/music/audio_output.h"

namespace music {

// Constructor and destructor are defined here because the header only declares AudioOutput, and
// unique_ptr needs the full type to delete it.
SongStream::SongStream() = default;
SongStream::~SongStream() = default;

bool SongStream::Open(const std::string& path, std::string* error) {
    // The old song is let go before decoding, so a failed Open() leaves nothing open and two
    // decoded songs are not held at once.
    output_.reset();
    song_.reset();
    auto song = std::make_shared<DecodedSong>();
    if (!DecodeSong(path, *song, error)) return false;
    song_ = std::move(song);
    output_ = std::make_unique<AudioOutput>(song_);
    return true;
}

int64_t SongStream::DecodedLength() const {
    return song_ ? song_->frames() * kBytesPerFrame : 0;
}

double SongStream::BytesToSeconds(int64_t bytes) {
    // One second is 4 * 44100 = 176400 bytes, so 352800 bytes are 2 seconds.
    return static_cast<double>(bytes) / (kBytesPerFrame * kPlayRate);
}

int64_t SongStream::FileSize() const {
    return song_ ? song_->fileSize : 0;
}

int64_t SongStream::FilePosition() const {
    return song_ ? song_->filePositionAt(PlayedFrame()) : 0;
}

void SongStream::Play() {
    // Begins at the first frame even when paused; Resume() is the call that continues.
    if (output_) output_->start(0);
}

void SongStream::Pause() {
    if (output_) output_->pause();
}

void SongStream::Resume() {
    if (output_) output_->resume();
}

void SongStream::Stop() {
    if (output_) output_->stop();
}

void SongStream::SetPosition(int64_t bytes) {
    if (!output_) return;
    const bool wasPlaying = output_->playing();
    // The division rounds down to a whole sample frame: byte 176403 starts at frame 44100.
    output_->start(std::clamp<int64_t>(bytes, 0, DecodedLength()) / kBytesPerFrame);
    // start() sets the output playing, so one that was not playing is paused again at the new
    // place.
    if (!wasPlaying) output_->pause();
}

int64_t SongStream::PlayedFrame() const {
    return output_ ? output_->playedFrame() : 0;
}

bool SongStream::OnDevice() const {
    return output_ && output_->onDevice();
}

void SongStream::GetFft(float (&out)[kFftBins]) const {
    if (!song_) {
        std::fill(std::begin(out), std::end(out), 0.0f);
        return;
    }
    // The window begins at the frame being heard and reaches 1024 frames ahead.
    SpectrumAt(song_->samples.data(), song_->frames(), PlayedFrame(), out);
}

}  // namespace music
