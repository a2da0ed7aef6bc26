// The sound output of the player: a QAudioSink on the default device, or, when there is no device,
// a null sink that consumes the samples at the playing clock so that everything else behaves the same.
#pragma once

#include <cstdint>
#include <memory>

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>

#include "app/music/audio_decode.h"

class QAudioSink;

namespace music {

class AudioOutput : public QObject {
    Q_OBJECT
  public:
    explicit AudioOutput(std::shared_ptr<const DecodedSong> song, QObject* parent = nullptr);
    ~AudioOutput() override;

    // Plays from sample frame `frame` on; a running output restarts there.
    void start(int64_t frame);
    void pause();
    void resume();
    void stop();
    // The sample frame being heard now.
    int64_t playedFrame() const;
    bool onDevice() const { return sink_ != nullptr; }
    bool playing() const { return playing_; }

    // "null" in ALBRAVA_AUDIO_OUTPUT forces the null sink.
    static bool DeviceWanted();

  private:
    class PcmSource;
    void startDevice(int64_t frame);
    void startClock(int64_t frame);
    int64_t clockFrame() const;

    std::shared_ptr<const DecodedSong> song_;
    std::unique_ptr<PcmSource> source_;
    QAudioSink* sink_ = nullptr;
    bool playing_ = false;
    int64_t deviceBase_ = 0;
    // The null sink's clock: the frame where it was last started or paused, and the time since.
    int64_t clockBase_ = 0;
    QElapsedTimer clock_;
};

}  // namespace music
