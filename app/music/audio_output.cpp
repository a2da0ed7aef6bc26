// QAudioSink output fed from the decoded song, with the null sink's clock as the fallback.
#include "app/music/audio_output.h"

#include <algorithm>
#include <cstring>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

namespace music {

// Hands the decoded samples to the sink from a read position.
class AudioOutput::PcmSource : public QIODevice {
  public:
    PcmSource(std::shared_ptr<const DecodedSong> song, int64_t frame) : song_(std::move(song)) {
        // The position is kept in bytes but starts on a whole sample frame, so left and right
        // cannot be swapped.
        pos_ = std::clamp<int64_t>(frame, 0, song_->frames()) * kBytesPerFrame;
        open(QIODevice::ReadOnly);
    }
    int64_t readFrame() const { return pos_ / kBytesPerFrame; }
    bool isSequential() const override { return true; }
    // The base class may have read ahead into its own buffer; those bytes are still to be
    // delivered and are added.
    qint64 bytesAvailable() const override { return totalBytes() - pos_ + QIODevice::bytesAvailable(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Never more than what is left, so the copy stays inside the samples; at the end of the
        // song it is 0 bytes.
        const qint64 n = std::clamp<qint64>(totalBytes() - pos_, 0, maxSize);
        std::memcpy(data, reinterpret_cast<const char*>(song_->samples.data()) + pos_,
                    static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    int64_t totalBytes() const { return song_->frames() * kBytesPerFrame; }
    // Shared ownership keeps the samples alive for as long as the sink may read them.
    std::shared_ptr<const DecodedSong> song_;
    int64_t pos_ = 0;
};

AudioOutput::AudioOutput(std::shared_ptr<const DecodedSong> song, QObject* parent)
    : QObject(parent), song_(std::move(song)) {}

AudioOutput::~AudioOutput() {
    // The sink is a child object, which QObject would delete only after source_ is gone; stopping
    // here ends its reading first.
    stop();
}

bool AudioOutput::DeviceWanted() {
    return qgetenv("ALBRAVA_AUDIO_OUTPUT") != "null";
}

void AudioOutput::start(int64_t frame) {
    stop();
    frame = std::clamp<int64_t>(frame, 0, song_->frames());
    if (DeviceWanted() && !QMediaDevices::defaultAudioOutput().isNull()) startDevice(frame);
    // startDevice() leaves sink_ null whenever it cannot play, and that alone selects the clock.
    // The same test picks the branch in pause(), resume() and playedFrame().
    if (!sink_) startClock(frame);
    playing_ = true;
}

void AudioOutput::startDevice(int64_t frame) {
    QAudioFormat format;
    format.setSampleRate(kPlayRate);
    format.setChannelCount(kPlayChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isFormatSupported(format)) return;
    // The sink counts from its own start, so the frame it began at has to be remembered for
    // playedFrame().
    deviceBase_ = frame;
    source_ = std::make_unique<PcmSource>(song_, frame);
    sink_ = new QAudioSink(device, format, this);
    sink_->start(source_.get());
    // start() with a device returns nothing, so a failure shows only in error().
    if (sink_->error() != QAudio::NoError) {
        // The device refused; the null sink keeps the song going silently.
        delete sink_;
        sink_ = nullptr;
        source_.reset();
    }
}

void AudioOutput::startClock(int64_t frame) {
    clockBase_ = frame;
    clock_.start();
}

// While paused the position is the stored base; while playing the elapsed time is added. From base
// 44100, half a second later gives 44100 + 22050 = 66150. The song's length is the upper limit.
int64_t AudioOutput::clockFrame() const {
    if (!playing_ || !clock_.isValid()) return clockBase_;
    return std::min<int64_t>(song_->frames(), clockBase_ + clock_.nsecsElapsed() * kPlayRate / 1000000000);
}

void AudioOutput::pause() {
    if (!playing_) return;
    if (sink_)
        sink_->suspend();
    else
        clockBase_ = clockFrame();
    playing_ = false;
}

void AudioOutput::resume() {
    if (playing_) return;
    if (sink_)
        sink_->resume();
    else
        clock_.start();
    playing_ = true;
}

void AudioOutput::stop() {
    if (sink_) {
        // The sink goes before the source it pulls from; the other order would leave it reading a
        // deleted object.
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    source_.reset();
    playing_ = false;
}

int64_t AudioOutput::playedFrame() const {
    if (!sink_) return clockFrame();
    // What the sound server has been handed since the sink started at `deviceBase_`.
    return std::min<int64_t>(song_->frames(), deviceBase_ + sink_->processedUSecs() * kPlayRate / 1000000);
}

}  // namespace music
