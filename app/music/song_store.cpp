// Song conversion at import: FFmpeg decodes the song, swresample brings it to the encoder's format and
// LAME encodes it at a constant 320 kbit/s into an MP3 file with its gapless header.
#include "app/music/song_store.h"

#include "app/music/av_helpers.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace music {

namespace {

// Turns a song into an MP3 file, by a plain copy when the source already is one and otherwise
// through a chain of decoder, converter, sample queue, encoder and muxer. convert opens both ends,
// then takes each packet of the song through the whole chain before it reads the next. At the end
// of the input the stages are flushed in that same order, since each may hold back sound that the
// next still needs. A failed step returns false up the chain, and StoreSongAsMp3 then removes the
// output.
constexpr int64_t kBitRate = 320000;

// After a successful convert pb is already null, because convert closes the file itself to see the
// error. After a failure the file may still be open and is closed here, before the context that
// points to it is freed.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// The rate LAME takes that is closest to the song's own: its own when LAME has it.
int encoderRate(const AVCodec* codec, int rate) {
    int best = 44100;
    // The list ends with a zero; without a list the result is 44100. For a 96000 Hz song, 48000 is
    // 48000 away and 44100 is 51900 away, so 48000 wins.
    for (const int* r = codec->supported_samplerates; r && *r; ++r) {
        if (*r == rate) return rate;
        if (std::abs(*r - rate) < std::abs(best - rate)) best = *r;
    }
    return best;
}

// One object converts one song: the timestamp, the converter and the queue carry over from call to
// call and are not reset.
class Mp3Writer {
  public:
    bool convert(const std::string& src, const std::string& dest, std::string* error);

  private:
    bool openInput(const std::string& src, std::string* error);
    bool openOutput(const std::string& dest, std::string* error);
    bool addDecoded(AVFrame* frame, std::string* error);
    bool encodeFifo(bool flush, std::string* error);
    bool writeEncoded(AVFrame* frame, std::string* error);
    AvPtr<AVFrame> encoderFrame(int samples) const;

    AvPtr<AVFormatContext> in_;
    AvPtr<AVCodecContext> dec_, enc_;
    std::unique_ptr<AVFormatContext, OutputCloser> out_;
    AvPtr<SwrContext> swr_;
    AvPtr<AVAudioFifo> fifo_;
    AvPtr<AVPacket> pkt_{av_packet_alloc()};
    int stream_ = -1;
    int64_t pts_ = 0;
};

bool Mp3Writer::openInput(const std::string& src, std::string* error) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, src.c_str(), nullptr, nullptr);
    if (rc < 0) return FailWith(error, AvErrorText(rc));
    in_.reset(raw);
    if ((rc = avformat_find_stream_info(in_.get(), nullptr)) < 0) return FailWith(error, AvErrorText(rc));
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return FailWith(error, "no audio stream");
    dec_.reset(avcodec_alloc_context3(codec));
    if (!dec_ || avcodec_parameters_to_context(dec_.get(), in_->streams[stream_]->codecpar) < 0)
        return FailWith(error, "cannot set up the decoder");
    if ((rc = avcodec_open2(dec_.get(), codec, nullptr)) < 0) return FailWith(error, AvErrorText(rc));
    return true;
}

bool Mp3Writer::openOutput(const std::string& dest, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) return FailWith(error, "this FFmpeg has no MP3 encoder (libmp3lame)");
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_) return FailWith(error, "out of memory");
    const AVCodecParameters* par = in_->streams[stream_]->codecpar;
    // Mono stays mono; any other channel count, surround included, is mixed to stereo by the
    // converter.
    if (par->ch_layout.nb_channels == 1)
        enc_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    else
        enc_->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    enc_->sample_rate = encoderRate(codec, par->sample_rate > 0 ? par->sample_rate : 44100);
    enc_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
    enc_->bit_rate = kBitRate;
    // One tick is one sample at the encoder's rate, so pts_ can simply count samples.
    enc_->time_base = AVRational{1, enc_->sample_rate};

    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp3", dest.c_str());
    if (rc < 0 || !raw) return FailWith(error, AvErrorText(rc));
    out_.reset(raw);
    // The flag has to be set before avcodec_open2, which is when the encoder acts on it.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(enc_.get(), codec, nullptr)) < 0) return FailWith(error, AvErrorText(rc));
    AVStream* st = avformat_new_stream(out_.get(), nullptr);
    // Copied only after the encoder is open, so that the values it sets while opening reach the
    // muxer too.
    if (!st || avcodec_parameters_from_context(st->codecpar, enc_.get()) < 0)
        return FailWith(error, "cannot set up the MP3 file");
    st->time_base = enc_->time_base;
    if ((rc = avio_open(&out_->pb, dest.c_str(), AVIO_FLAG_WRITE)) < 0)
        return FailWith(error, "cannot write " + dest + ": " + AvErrorText(rc));
    if ((rc = avformat_write_header(out_.get(), nullptr)) < 0)
        return FailWith(error, "cannot write " + dest + ": " + AvErrorText(rc));
    fifo_.reset(av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, 4096));
    // pkt_ is allocated with the object but tested here, before its first use.
    if (!fifo_ || !pkt_) return FailWith(error, "out of memory");
    return true;
}

// A frame in the encoder's sample format, rate and layout with room for `samples`; null without memory.
AvPtr<AVFrame> Mp3Writer::encoderFrame(int samples) const {
    AvPtr<AVFrame> f(av_frame_alloc());
    if (!f) return f;
    f->format = enc_->sample_fmt;
    f->sample_rate = enc_->sample_rate;
    f->nb_samples = samples;
    // av_frame_get_buffer works out the buffer size from the format, layout and sample count, so
    // these are set first.
    if (av_channel_layout_copy(&f->ch_layout, &enc_->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
        f.reset();
    return f;
}

// The converter follows the decoded frames, whose format may differ from the stream header.
bool Mp3Writer::addDecoded(AVFrame* frame, std::string* error) {
    // Built from the first decoded frame, so a null frame, which means flush, may only follow a
    // real one. convert ensures this with `any`.
    if (!swr_) {
        SwrContext* s = nullptr;
        if (swr_alloc_set_opts2(&s, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                nullptr) < 0 ||
            (swr_.reset(s), swr_init(swr_.get()) < 0))
            return FailWith(error, "cannot convert the sound");
    }
    // An upper bound that includes samples the converter still holds from earlier calls, so it can
    // exceed the frame's own count. Only the `got` samples really produced go into the queue.
    const int room = swr_get_out_samples(swr_.get(), frame ? frame->nb_samples : 0);
    if (room <= 0) return true;
    AvPtr<AVFrame> conv = encoderFrame(room);
    if (!conv) return FailWith(error, "out of memory");
    // extended_data reaches every plane even when a planar frame has more channels than data has
    // entries. The null input makes the converter give out its remaining samples.
    const int got = frame ? swr_convert(swr_.get(), conv->data, room,
                                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples)
                          : swr_convert(swr_.get(), conv->data, room, nullptr, 0);
    if (got < 0) return FailWith(error, "cannot convert the sound");
    if (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(conv->data), got) < got)
        return FailWith(error, "out of memory");
    return true;
}

bool Mp3Writer::writeEncoded(AVFrame* frame, std::string* error) {
    // A null frame tells the encoder that no more sound follows; the loop below then fetches all
    // it still holds.
    int rc = avcodec_send_frame(enc_.get(), frame);
    if (rc < 0) return FailWith(error, "cannot encode the sound: " + AvErrorText(rc));
    while ((rc = avcodec_receive_packet(enc_.get(), pkt_.get())) == 0) {
        pkt_->stream_index = 0;
        // The muxer may have replaced the time base asked for in openOutput when it wrote the
        // header, so the stream's present one is used.
        av_packet_rescale_ts(pkt_.get(), enc_->time_base, out_->streams[0]->time_base);
        rc = av_interleaved_write_frame(out_.get(), pkt_.get());
        if (rc < 0) return FailWith(error, "cannot write the MP3 file: " + AvErrorText(rc));
    }
    // EAGAIN means the encoder wants more sound, EOF that it is fully flushed; both are normal
    // ends.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? true : FailWith(error, AvErrorText(rc));
}

// Encodes whole encoder frames from the queue; with flush also the short rest.
bool Mp3Writer::encodeFifo(bool flush, std::string* error) {
    const int size = enc_->frame_size > 0 ? enc_->frame_size : 1152;
    // With a frame size of 1152 and 3000 samples queued, two frames go out and 696 samples wait
    // for the next call. A flush sends them as a short frame, which must be the last one.
    while (av_audio_fifo_size(fifo_.get()) >= size || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(fifo_.get()));
        AvPtr<AVFrame> f = encoderFrame(n);
        if (!f) return FailWith(error, "out of memory");
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->data), n) < n)
            return FailWith(error, "cannot convert the sound");
        // Frames of 1152 samples get the timestamps 0, 1152, 2304 and so on.
        f->pts = pts_;
        pts_ += n;
        if (!writeEncoded(f.get(), error)) return false;
    }
    return true;
}

bool Mp3Writer::convert(const std::string& src, const std::string& dest, std::string* error) {
    // The input comes first, because openOutput takes the channels and sample rate from its
    // stream.
    if (!openInput(src, error) || !openOutput(dest, error)) return false;
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return FailWith(error, "out of memory");
    bool ok = true, any = false;
    auto drain = [&] {
        // One packet can give no frame or several, so the decoder is emptied after each packet.
        while (ok && avcodec_receive_frame(dec_.get(), frame.get()) == 0) {
            any = true;
            ok = addDecoded(frame.get(), error) && encodeFifo(false, error);
            av_frame_unref(frame.get());
        }
    };
    // Damaged packets are passed over, as the player and the length measurement do.
    while (ok && av_read_frame(in_.get(), pkt_.get()) >= 0) {
        // The decoder keeps its own reference to the packet data, so writeEncoded may reuse pkt_
        // for encoded packets while drain runs.
        if (pkt_->stream_index == stream_ && avcodec_send_packet(dec_.get(), pkt_.get()) >= 0) drain();
        av_packet_unref(pkt_.get());
    }
    if (!ok) return false;
    // The null packet releases frames the decoder has delayed.
    avcodec_send_packet(dec_.get(), nullptr);
    drain();
    if (!ok) return false;
    if (!any) return FailWith(error, "no decodable sound");
    // The order matters: the converter's tail goes into the queue, the queue's rest into the
    // encoder, and only then is the encoder told to finish.
    if (!addDecoded(nullptr, error) || !encodeFifo(true, error) || !writeEncoded(nullptr, error))
        return false;
    const int rc = av_write_trailer(out_.get());
    if (rc < 0) return FailWith(error, "cannot write the MP3 file: " + AvErrorText(rc));
    // Buffered data may fail to reach the disk only now, so the result of closing counts. The call
    // also nulls pb, which keeps OutputCloser from closing it again.
    if (avio_closep(&out_->pb) < 0) return FailWith(error, "cannot write " + dest);
    return true;
}

// An MP3 file as it is; other containers holding MP3 sound are encoded like any song.
bool isMp3File(const std::string& src) {
    AVFormatContext* raw = nullptr;
    // A file that cannot be opened counts as no MP3, so that convert tries it and reports the
    // reason.
    if (avformat_open_input(&raw, src.c_str(), nullptr, nullptr) < 0) return false;
    AvPtr<AVFormatContext> in(raw);
    if (std::string(in->iformat->name) != "mp3" || avformat_find_stream_info(in.get(), nullptr) < 0)
        return false;
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return stream >= 0 && in->streams[stream]->codecpar->codec_id == AV_CODEC_ID_MP3;
}

}  // namespace

bool StoreSongAsMp3(const std::string& src, const std::string& dest, std::string* error) {
    bool ok;
    if (isMp3File(src)) {
        std::error_code ec;
        std::filesystem::copy_file(src, dest, std::filesystem::copy_options::overwrite_existing, ec);
        ok = !ec || FailWith(error, ec.message());
    } else {
        ok = Mp3Writer().convert(src, dest, error);
    }
    // The temporary Mp3Writer is gone by now, so the output is closed before it is removed.
    if (!ok) unlink(dest.c_str());
    return ok;
}

}  // namespace music
