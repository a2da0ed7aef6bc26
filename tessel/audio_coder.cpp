// Layer II / AC-3 encoding of 16-bit PCM with resampling, shared by sound writing and multiplexing.
#include "tessel/audio_coder.h"

#include <algorithm>
#include <vector>

namespace tessel {

// Turns interleaved 16-bit PCM into coded audio packets through a chain of resampler, sample FIFO
// and encoder. push() converts a block of any length into the FIFO, encodeFrames() cuts that into
// the frame size the encoder wants, and send() hands each resulting packet to the caller's sink.
// open() must succeed before push(), and flush() comes last, since it drains all three stages in
// that order.
AudioCoder::~AudioCoder() {
    swr_free(&swr_);
    if (fifo_) av_audio_fifo_free(fifo_);
}

int AudioCoder::codedRate(int rate) {
    // 22050 Hz input, for example, is coded at 48000.
    return (rate == 32000 || rate == 44100 || rate == 48000) ? rate : 48000;
}

bool AudioCoder::open(AVCodecID id, int inRate, int inChannels, int outRate, int outChannels, int64_t bitRate,
                      const std::function<void(AVCodecContext*)>& tune) {
    if (inRate < 1000 || inRate > 384000 || inChannels < 1 || inChannels > 8) {
        report("Unsupported sound format for the MPEG audio encoder.");
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return report("The MPEG audio encoder is missing."), false;
    enc_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    pkt_.reset(av_packet_alloc());
    if (!enc_ || !frame_ || !pkt_) return report("Out of memory."), false;
    inChannels_ = inChannels;
    AVCodecContext* c = enc_.get();
    // AC-3 serves DVDs, which take 48 kHz only.
    c->sample_rate = outRate ? outRate : id == AV_CODEC_ID_AC3 ? 48000 : codedRate(inRate);
    int channels = outChannels ? outChannels : std::min(inChannels, 2);
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (bitRate <= 0) bitRate = id == AV_CODEC_ID_MP2 ? 224000 : 192000;
    // Layer II allows mono at most 192 kbit/s, so the 224000 default drops to 192000 here.
    if (id == AV_CODEC_ID_MP2 && channels == 1) bitRate = std::min<int64_t>(bitRate, 192000);
    c->bit_rate = bitRate;
    c->time_base = {1, c->sample_rate};
    // Runs after the defaults so that it can override them, and before the open, which fixes the
    // settings.
    if (tune) tune(c);
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return report("Cannot open the MPEG audio encoder: " + avError(rc)), false;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, inChannels);
    rc = swr_alloc_set_opts2(&swr_, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                             AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    if (rc < 0 || swr_init(swr_) < 0) return report("Cannot convert the sound for the encoder."), false;
    // The frame size is known only once the encoder is open; 0 means it takes frames of any
    // length.
    freeSize_ = c->frame_size <= 0;
    frameSize_ = freeSize_ ? 1024 : c->frame_size;
    // Only a starting capacity: the FIFO grows when a write needs more.
    fifo_ = av_audio_fifo_alloc(c->sample_fmt, channels, frameSize_ * 2);
    if (!fifo_) return report("Out of memory."), false;
    return true;
}

bool AudioCoder::push(const int16_t* pcm, int count, const Sink& sink) {
    if (!enc_ || count < 0) return false;
    AVCodecContext* c = enc_.get();
    // An upper bound that includes samples the resampler still holds from earlier calls.
    int room = swr_get_out_samples(swr_, count);
    if (room < 0) return false;
    // One block per channel for planar formats; a single block otherwise.
    std::vector<uint8_t*> planes(c->ch_layout.nb_channels, nullptr);
    uint8_t** out = nullptr;
    // The extra sample keeps the allocation valid when room is 0, as a zero-length request fails.
    if (av_samples_alloc_array_and_samples(&out, nullptr, c->ch_layout.nb_channels, room + 1, c->sample_fmt,
                                           0) < 0)
        return report("Out of memory."), false;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pcm)};
    // A null pcm makes the resampler give up its held tail; count is in samples per channel.
    int got = swr_convert(swr_, out, room + 1, pcm ? in : nullptr, pcm ? count : 0);
    bool ok = got >= 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), got) == got;
    // All channels share one block that starts at out[0], so this releases every plane.
    av_freep(&out[0]);
    av_freep(&out);
    if (!ok) return report("MPEG audio conversion failed."), false;
    return encodeFrames(false, sink);
}

bool AudioCoder::encodeFrames(bool all, const Sink& sink) {
    AVCodecContext* c = enc_.get();
    while (av_audio_fifo_size(fifo_) >= frameSize_ || (all && av_audio_fifo_size(fifo_) > 0)) {
        av_frame_unref(frame_.get());
        // Free-size coders take a short last frame; the others get it padded with silence.
        const int size = freeSize_ ? std::min(frameSize_, av_audio_fifo_size(fifo_)) : frameSize_;
        frame_->nb_samples = size;
        frame_->format = c->sample_fmt;
        frame_->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame_.get(), 0) < 0) return report("Out of memory."), false;
        int n = av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), size);
        // With 1000 samples left of 1152, the frame is either cut to 1000 or gets 152 silent
        // samples.
        if (n < size && keepLength_ && (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
            frame_->nb_samples = n;
        else if (n < size)
            av_samples_set_silence(frame_->data, n, size - n, c->ch_layout.nb_channels, c->sample_fmt);
        frame_->pts = pts_;
        // Counts samples, matching the 1/rate time base.
        pts_ += frame_->nb_samples;
        if (!send(frame_.get(), sink)) return false;
    }
    return true;
}

bool AudioCoder::send(AVFrame* frame, const Sink& sink) {
    int rc = avcodec_send_frame(enc_.get(), frame);
    if (rc < 0) return report("MPEG audio encoding failed: " + avError(rc)), false;
    for (;;) {
        rc = avcodec_receive_packet(enc_.get(), pkt_.get());
        // EAGAIN means the encoder wants more input, EOF that a drain is complete; neither is an
        // error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return report("MPEG audio encoding failed: " + avError(rc)), false;
        bool ok = sink(pkt_.get());
        // The packet is reused, so a sink that keeps the data needs its own reference.
        av_packet_unref(pkt_.get());
        if (!ok) return false;
    }
}

bool AudioCoder::flush(const Sink& sink) {
    if (!enc_) return false;
    // The order matters: the resampler's tail must reach the FIFO before the last frame is cut,
    // and the null frame then makes the encoder release its delayed packets.
    return push(nullptr, 0, sink) && encodeFrames(true, sink) && send(nullptr, sink);
}

}  // namespace tessel
