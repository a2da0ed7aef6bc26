// Direct AVI decoding over libavformat's AVI demuxer and libavcodec.
#include "pavo/pavo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The largest picture a caller's image record can hold.
constexpr int32_t kMaxSide = 30000;
// The side limit alone is not enough: 30000 x 30000 at 3 bytes a pixel is 2,700,000,000 bytes,
// above this limit of 2,147,483,647.
constexpr int64_t kMaxPictureBytes = (int64_t(1) << 31) - 1;
// Frames decoded forward from a key frame before a seek gives up (a broken index).
constexpr int32_t kMaxSeekRun = 100000;

}  // namespace

// One open stream, either picture or sound; `video` says which half of the fields is in use, and
// the pavo calls refuse a handle of the other kind. It owns all its library objects.
struct PavoStream {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int index = -1;
    bool video = false;
    bool drained = false;  // the demuxer has no more packets and the decoder was flushed
    // video
    SwsContext* sws = nullptr;
    int32_t width = 0, height = 0, frames = 0;
    double fps = 0;
    // Must match the decoder's position: it goes up by one for each frame taken and is set again
    // after each Restart.
    int64_t nextFrame = 0;  // number of the frame the decoder gives next
    // sound
    SwrContext* swr = nullptr;
    PavoWaveFormat wave = {};
    int64_t samples = 0;
    int64_t nextSample = 0;        // sample at the start of `pending`
    std::vector<uint8_t> pending;  // decoded bytes not handed out yet

    // The library's release functions accept null, so a stream whose opening stopped halfway can
    // be deleted too.
    ~PavoStream() {
        sws_freeContext(sws);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }
};

namespace {

// Opens the file as AVI and readies a decoder for the first stream of the given type. Returns a
// negative libav error on failure and leaves what it has allocated in s, for the caller to release
// through Fail.
int OpenStream(PavoStream* s, const char* file, AVMediaType type, uint32_t fourcc) {
    const AVInputFormat* avi = av_find_input_format("avi");
    if (int rc = avformat_open_input(&s->fmt, file, avi, nullptr); rc < 0) return rc;
    for (unsigned i = 0; i < s->fmt->nb_streams; ++i)
        if (s->fmt->streams[i]->codecpar->codec_type == type) {
            s->index = int(i);
            break;
        }
    if (s->index < 0) return AVERROR_STREAM_NOT_FOUND;
    // The demuxer drops packets of the other streams, so reading one kind does not pay for the
    // rest.
    for (unsigned i = 0; i < s->fmt->nb_streams; ++i)
        if (int(i) != s->index) s->fmt->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* par = s->fmt->streams[s->index]->codecpar;
    AVCodecID id = par->codec_id;
    // A non-zero fourcc overrides the codec named in the file; one that the RIFF table does not
    // know leaves the file's own choice in place.
    if (fourcc != 0) {
        const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
        if (const AVCodecID named = av_codec_get_id(tags, fourcc); named != AV_CODEC_ID_NONE) id = named;
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    s->dec = avcodec_alloc_context3(codec);
    s->pkt = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->dec || !s->pkt || !s->frame) return AVERROR(ENOMEM);
    if (int rc = avcodec_parameters_to_context(s->dec, par); rc < 0) return rc;
    // avcodec_parameters_to_context has just copied the file's codec id. With a fourcc override
    // that differs from the chosen decoder, and avcodec_open2 rejects a mismatch.
    s->dec->codec_id = id;
    s->dec->thread_count = 1;
    return avcodec_open2(s->dec, codec, nullptr);
}

// The next decoded frame of the stream; false at the end or on a fault the decoder cannot pass.
bool NextFrame(PavoStream* s) {
    for (;;) {
        // Asks the decoder first and feeds it a packet only when it wants more (EAGAIN), since one
        // packet may give no frame or several. On success the picture or sound is in s->frame,
        // which the caller unreferences.
        int rc = avcodec_receive_frame(s->dec, s->frame);
        if (rc == 0) return true;
        if (rc == AVERROR_EOF || s->drained) return false;
        if (rc != AVERROR(EAGAIN)) return false;
        rc = av_read_frame(s->fmt, s->pkt);
        if (rc < 0) {
            // A null packet switches the decoder to draining, and the loop goes on to collect the
            // frames it still holds until it reports the end. The flag keeps the loop from reading
            // on after that.
            s->drained = true;
            avcodec_send_packet(s->dec, nullptr);
            continue;
        }
        if (s->pkt->stream_index == s->index) {
            rc = avcodec_send_packet(s->dec, s->pkt);
            // A damaged packet is skipped like a player skips it; the frame count still advances.
            (void)rc;
        }
        av_packet_unref(s->pkt);
    }
}

// Flushing drops frames buffered from the old position and lets a drained decoder take packets
// again. The position counters are not touched here; each caller resets its own.
void Restart(PavoStream* s, int64_t timestamp) {
    av_seek_frame(s->fmt, s->index, timestamp, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(s->dec);
    s->drained = false;
}

// Accepts a null s, and returns null so that an opening routine can report the status, release the
// stream and leave in one statement.
PavoStream* Fail(PavoStream* s, int32_t* status, int rc) {
    if (status) *status = rc;
    delete s;
    return nullptr;
}

pavo_handle OpenVideo(const char* file, uint32_t fourcc, int32_t* status) {
    if (status) *status = 0;
    if (!file) return Fail(nullptr, status, AVERROR(EINVAL));
    auto* s = new (std::nothrow) PavoStream;
    if (!s) return Fail(nullptr, status, AVERROR(ENOMEM));
    s->video = true;
    if (int rc = OpenStream(s, file, AVMEDIA_TYPE_VIDEO, fourcc); rc < 0) return Fail(s, status, rc);
    const AVStream* st = s->fmt->streams[s->index];
    s->width = s->dec->width;
    s->height = s->dec->height;
    if (s->width < 1 || s->height < 1 || s->width > kMaxSide || s->height > kMaxSide ||
        int64_t(s->width) * s->height * 3 > kMaxPictureBytes)
        return Fail(s, status, AVERROR_INVALIDDATA);
    // A missing frame count becomes 0, and pavo_video_read then refuses every frame number.
    const int64_t frames = st->nb_frames > 0 ? st->nb_frames : 0;
    s->frames = int32_t(std::min<int64_t>(frames, INT32_MAX));
    // The average rate is preferred, with the stream's base rate as the fallback. If neither is
    // usable, fps is reported as 0.
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    s->fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    if (!std::isfinite(s->fps) || s->fps < 0) s->fps = 0;
    return s;
}

}  // namespace

extern "C" {

pavo_handle pavo_video_open(const char* file, int32_t* status) {
    return OpenVideo(file, 0, status);
}

pavo_handle pavo_video_open_fourcc(const char* file, uint32_t fourcc, int32_t* status) {
    return OpenVideo(file, fourcc, status);
}

int32_t pavo_video_info(pavo_handle h, int32_t* width, int32_t* height, int32_t* bits, int32_t* frames,
                        double* fps) {
    if (!h || !h->video) return 0;
    if (width) *width = h->width;
    if (height) *height = h->height;
    // Fixed at 24, because pavo_video_read converts each picture to BGR24 whatever the file holds.
    if (bits) *bits = 24;
    if (frames) *frames = h->frames;
    if (fps) *fps = h->fps;
    return 1;
}

int32_t pavo_video_read(pavo_handle h, uint8_t* pixels, int32_t frame) {
    // pixels must have room for width * 3 * height bytes; rows follow each other without padding.
    if (!h || !h->video || !pixels || frame < 0 || frame >= h->frames) return 0;
    if (frame != h->nextFrame) {
        // AVI timestamps count frames: start at the key frame at or before the one asked for.
        AVStream* st = h->fmt->streams[h->index];
        const int i = av_index_search_timestamp(st, frame, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* e = i >= 0 ? avformat_index_get_entry(st, i) : nullptr;
        const int64_t start = e ? std::clamp<int64_t>(e->timestamp, 0, frame) : 0;
        // Decoding just continues if the wanted frame lies ahead and no later key frame offers a
        // shortcut. With frame 12 next and key frames at 0, 10 and 25, asking for 20 decodes on
        // from 12. A key frame at 18 would be sought instead, and asking for 5 restarts at 0.
        if (!(frame > h->nextFrame && start <= h->nextFrame)) {
            Restart(h, start);
            h->nextFrame = start;
        }
    }
    for (int32_t run = 0; run < kMaxSeekRun; ++run) {
        if (!NextFrame(h)) return 0;
        // Frames are numbered by counting what the decoder returns; those before the wanted one
        // are decoded only because later frames depend on them.
        const int64_t number = h->nextFrame++;
        if (number < frame) {
            av_frame_unref(h->frame);
            continue;
        }
        const AVFrame* f = h->frame;
        // The context is rebuilt only when the size or pixel format of the decoded frame changes.
        // The output keeps the size found at opening, since the caller's buffer was made for it.
        h->sws = sws_getCachedContext(h->sws, f->width, f->height, AVPixelFormat(f->format), h->width,
                                      h->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        bool ok = h->sws != nullptr;
        if (ok) {
            uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
            int stride[4] = {h->width * 3, 0, 0, 0};
            ok = sws_scale(h->sws, f->data, f->linesize, 0, f->height, dst, stride) > 0;
        }
        av_frame_unref(h->frame);
        return ok ? 1 : 0;
    }
    return 0;
}

pavo_handle pavo_audio_open(const char* file, int32_t* status) {
    if (status) *status = 0;
    if (!file) return Fail(nullptr, status, AVERROR(EINVAL));
    auto* s = new (std::nothrow) PavoStream;
    if (!s) return Fail(nullptr, status, AVERROR(ENOMEM));
    if (int rc = OpenStream(s, file, AVMEDIA_TYPE_AUDIO, 0); rc < 0) return Fail(s, status, rc);
    const AVCodecContext* d = s->dec;
    const int channels = d->ch_layout.nb_channels;
    if (d->sample_rate < 1 || d->sample_rate > 768000 || channels < 1)
        return Fail(s, status, AVERROR_INVALIDDATA);
    // Sound is handed out as mono or stereo; streams with more channels are mixed down to two by
    // the resampler.
    const int outChannels = std::min(channels, 2);
    // Only 8-bit unsigned sources stay 8-bit; every other sample format is converted to 16-bit.
    const bool eight = d->sample_fmt == AV_SAMPLE_FMT_U8 || d->sample_fmt == AV_SAMPLE_FMT_U8P;
    const int bits = eight ? 8 : 16;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outChannels);
    AVChannelLayout inLayout;
    // A stream that gives only a channel count gets the default layout for that count, because the
    // resampler needs to know which channels it is mixing.
    if (av_channel_layout_check(&d->ch_layout) && d->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&inLayout, &d->ch_layout);
    else
        av_channel_layout_default(&inLayout, channels);
    const int rc = swr_alloc_set_opts2(&s->swr, &outLayout, eight ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                       d->sample_rate, &inLayout, d->sample_fmt, d->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(s->swr) < 0) return Fail(s, status, AVERROR(EINVAL));
    s->wave.format_tag = 1;
    s->wave.channels = uint16_t(outChannels);
    s->wave.samples_per_sec = uint32_t(d->sample_rate);
    // A block is one sample for all channels: 16-bit stereo takes 4 bytes, which at 44100 Hz makes
    // 176400 bytes a second.
    s->wave.block_align = uint16_t(outChannels * bits / 8);
    s->wave.avg_bytes_per_sec = s->wave.samples_per_sec * s->wave.block_align;
    s->wave.bits_per_sample = uint16_t(bits);
    // The stream's length in samples: the header's duration in the stream's time base.
    const AVStream* st = s->fmt->streams[s->index];
    // The stream's length counts blocks of the stream's time base.
    const int64_t length = st->duration > 0 ? st->duration : st->nb_frames;
    if (length > 0 && st->time_base.num > 0 && st->time_base.den > 0)
        s->samples = av_rescale_q(length, st->time_base, AVRational{1, d->sample_rate});
    if (s->samples <= 0) return Fail(s, status, AVERROR_INVALIDDATA);
    return s;
}

int32_t pavo_audio_info(pavo_handle h, PavoWaveFormat* format, int64_t* samples) {
    if (!h || h->video) return 0;
    if (format) *format = h->wave;
    if (samples) *samples = h->samples;
    return 1;
}

int32_t pavo_audio_read(pavo_handle h, uint8_t* buffer, int32_t capacity, int64_t position, int32_t* bytes,
                        int32_t* blocks) {
    if (bytes) *bytes = 0;
    if (blocks) *blocks = 0;
    if (!h || h->video || !buffer || capacity < 0 || position < 0) return 0;
    const int32_t align = h->wave.block_align;
    const int64_t pendingSamples = int64_t(h->pending.size()) / align;
    // Reads on when the position is inside the pending data or at most one second past it, and
    // seeks otherwise. At 44100 Hz with nextSample 10000 and 2000 samples pending, positions 10000
    // to 56100 need no seek.
    if (position < h->nextSample || position > h->nextSample + pendingSamples + h->wave.samples_per_sec) {
        const AVStream* st = h->fmt->streams[h->index];
        const int64_t ts = av_rescale_q(position, AVRational{1, int(h->wave.samples_per_sec)}, st->time_base);
        Restart(h, ts);
        // Starts the resampler afresh, so samples it still holds from the old position do not leak
        // into the new one.
        swr_init(h->swr);
        h->pending.clear();
        h->nextSample = -1;  // known from the first decoded frame
    }
    // Only whole blocks are delivered: a capacity of 10 bytes with 4-byte blocks gives 2 blocks.
    const int64_t want = capacity / align;
    for (;;) {
        if (h->nextSample >= 0) {
            const int64_t have = int64_t(h->pending.size()) / align;
            // Drops decoded samples before the position. With nextSample 1000, position 1500 and
            // 800 pending, 500 go and 300 remain. If the position lies further on, everything goes
            // and decoding continues.
            const int64_t skip = std::clamp<int64_t>(position - h->nextSample, 0, have);
            if (skip > 0) {
                h->pending.erase(h->pending.begin(), h->pending.begin() + skip * align);
                h->nextSample += skip;
            }
            if (h->nextSample == position && have - skip >= want) break;
        }
        if (!NextFrame(h)) {
            // Nothing was decoded since the seek: at or past the stream's length that is a
            // successful read of 0 bytes, before it a failure. In other cases the call returns
            // what is pending, which may be less than was asked for.
            if (h->nextSample < 0) return position >= h->samples ? 1 : 0;
            break;
        }
        const AVFrame* f = h->frame;
        if (h->nextSample < 0) {
            const AVStream* st = h->fmt->streams[h->index];
            const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : 0;
            h->nextSample = std::max<int64_t>(
                0, av_rescale_q(pts, st->time_base, AVRational{1, int(h->wave.samples_per_sec)}));
            // The loop can only move nextSample forward, so a start beyond the position would
            // never match it and would decode to the end of the stream.
            if (h->nextSample > position) h->nextSample = position;  // not before the asked position
        }
        // This is an upper bound, so the buffer is enlarged for it first and cut back to the
        // converted amount afterwards. The output pointer is taken after the resize, which may
        // move the data.
        const int outMax = swr_get_out_samples(h->swr, f->nb_samples);
        if (outMax > 0) {
            const size_t old = h->pending.size();
            h->pending.resize(old + size_t(outMax) * align);
            uint8_t* out[1] = {h->pending.data() + old};
            const int got = swr_convert(h->swr, out, outMax, const_cast<const uint8_t**>(f->extended_data),
                                        f->nb_samples);
            h->pending.resize(old + size_t(std::max(got, 0)) * align);
        }
        av_frame_unref(h->frame);
    }
    const int64_t give = std::min<int64_t>(want, int64_t(h->pending.size()) / align);
    if (give > 0) std::memcpy(buffer, h->pending.data(), size_t(give * align));
    // Samples beyond the request stay for the next read, and nextSample moves along so that it
    // still names the first pending one. Reading on in sequence therefore needs no seek.
    h->pending.erase(h->pending.begin(), h->pending.begin() + give * align);
    h->nextSample += give;
    if (bytes) *bytes = int32_t(give * align);
    if (blocks) *blocks = int32_t(give);
    return 1;
}

// Releases everything through the destructor; a null handle does nothing.
void pavo_close(pavo_handle h) {
    delete h;
}
}
