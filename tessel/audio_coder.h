// Internal: encodes interleaved 16-bit PCM to audio packets (layer II, AC-3, the wave codecs),
// resampling on the way.
#pragma once

#include <functional>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "tessel/mpeg_common.h"

namespace tessel {

class AudioCoder {
  public:
    using Sink = std::function<bool(AVPacket*)>;
    AudioCoder() = default;
    AudioCoder(const AudioCoder&) = delete;
    AudioCoder& operator=(const AudioCoder&) = delete;
    ~AudioCoder();

    // The coded rate for input rate RATE: RATE when the codecs take it, else 48 kHz.
    static int codedRate(int rate);
    // Opens the encoder; OUT_RATE 0 picks codedRate(IN_RATE), OUT_CHANNELS 0 keeps up to 2. TUNE, when
    // given, adjusts the encoder's settings before it opens.
    bool open(AVCodecID id, int inRate, int inChannels, int outRate, int outChannels, int64_t bitRate,
              const std::function<void(AVCodecContext*)>& tune = {});
    // Encodes COUNT samples, handing each finished packet (time base 1/rate) to SINK.
    bool push(const int16_t* pcm, int count, const Sink& sink);
    // The last frame goes short instead of padded with silence, when the encoder takes that: the coded
    // sound then keeps its exact length.
    void keepLength() { keepLength_ = true; }
    // Encodes what is left (the last frame padded with silence, or short: keepLength).
    bool flush(const Sink& sink);
    AVCodecContext* ctx() const { return enc_.get(); }

  private:
    bool encodeFrames(bool all, const Sink& sink);
    bool send(AVFrame* frame, const Sink& sink);
    CodecCtx enc_;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    Frame frame_;
    Packet pkt_;
    int inChannels_ = 0;
    int frameSize_ = 0;  // samples per coded frame; free-size coders get a fixed one
    bool freeSize_ = false;
    int64_t pts_ = 0;
    bool keepLength_ = false;
};

}  // namespace tessel
