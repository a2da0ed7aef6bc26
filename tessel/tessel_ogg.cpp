// Ogg files: Vorbis sound read with libvorbisfile (sample-exact seeking and length); writing through
// libavformat's Ogg muxer with the libvorbis and libtheora encoders.
#include "tessel/tessel_ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tessel/audio_coder.h"
#include "tessel/mpeg_common.h"

using tessel::avError;
using tessel::report;

namespace {

// Sound the reader passes on: what a wave format can state.
constexpr int kMaxChannels = 8;
constexpr long kMaxRate = 768000;

// State of one file being written. Packets of both encoders pass through write() into the single
// muxer held by out, which also owns the two streams. A null video or soundStream means the file
// has no such part, and the write calls test for that.
struct Writer {
    tessel::ExclusiveOutput out;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    tessel::CodecCtx video;
    tessel::Frame picture;
    tessel::Packet packet;
    SwsContext* sws = nullptr;
    tessel::AudioCoder sound;
    int width = 0, height = 0, channels = 0;
    // Frames accepted so far, and so the timestamp of the next one, as the encoder's time base is
    // one frame.
    int64_t frames = 0;
    // Once set, further writes are refused and closing discards the output.
    bool failed = false;
    std::string name;

    ~Writer() { sws_freeContext(sws); }
    bool write(AVPacket* p, AVStream* s, AVRational from);
    bool drainVideo(AVFrame* f);
};

bool Writer::write(AVPacket* p, AVStream* s, AVRational from) {
    // Encoder ticks become stream ticks, and the muxer may choose its own time base when the
    // header is written. Packet time 3 at 1/25 s would become 120 in a stream counting 1/1000 s.
    av_packet_rescale_ts(p, from, s->time_base);
    p->stream_index = s->index;
    // Takes over the packet's data even on failure and may hold it back to interleave the two
    // streams by time.
    const int rc = av_interleaved_write_frame(out.ctx(), p);
    if (rc < 0) return report(out.whyFailed("Cannot write to " + name + ": " + avError(rc))), false;
    return true;
}

// Sends one frame, or null to flush, then empties the encoder. EAGAIN means it wants more input
// and EOF that the flush is complete. Because each call drains fully, the next send finds room.
bool Writer::drainVideo(AVFrame* f) {
    int rc = avcodec_send_frame(video.get(), f);
    if (rc < 0) return report("Theora encoding failed: " + avError(rc)), false;
    for (;;) {
        rc = avcodec_receive_packet(video.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return report("Theora encoding failed: " + avError(rc)), false;
        const bool ok = write(packet.get(), videoStream, video->time_base);
        av_packet_unref(packet.get());
        if (!ok) return false;
    }
}

}  // namespace

// A handle serves either reading or writing: reading marks vf as open, and w exists only for a
// file being created.
struct TesselOgg {
    // reading
    OggVorbis_File vf{};
    bool reading = false;
    // Format found when the file was opened. It stays fixed for the caller, even if a chained file
    // changes format later.
    int rate = 0, channels = 0;
    // writing
    std::unique_ptr<Writer> w;
};

namespace {

bool openVideo(Writer& w, int width, int height, double fps, double quality, int32_t bitRate) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libtheora");
    if (!codec) return report("The Theora encoder is missing."), false;
    // The negated range test also rejects a NaN frame rate, which would pass a plain "fps <= 0 ||
    // fps > 1000".
    if (width > 16384 || height < 1 || height > 16384 || !(fps > 0 && fps <= 1000))
        return report("Unsupported picture format for the Theora encoder."), false;
    w.video.reset(avcodec_alloc_context3(codec));
    w.picture.reset(av_frame_alloc());
    w.packet.reset(av_packet_alloc());
    if (!w.video || !w.picture || !w.packet) return report("Out of memory."), false;
    AVCodecContext* c = w.video.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // The rate becomes a fraction and its inverse the time base: 29.97 gives 2997/100, so one tick
    // lasts 100/2997 s and frames are numbered 0, 1, 2.
    const AVRational rate = av_d2q(fps, 100000);
    c->time_base = av_inv_q(rate);
    c->framerate = rate;
    if (bitRate > 0) {
        c->bit_rate = bitRate;
    } else {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // A positive bit rate takes precedence; otherwise quality is clamped to 0..10 and scaled
        // to lambda units, so 7 becomes 7 * 118 = 826.
        c->global_quality = int(std::lround(std::clamp(quality, 0.0, 10.0) * FF_QP2LAMBDA));
    }
    // Must be set before the encoder is opened, because that is when it decides where its headers
    // go.
    if (w.out.ctx()->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return report("Cannot open the Theora encoder: " + avError(rc)), false;
    w.videoStream = avformat_new_stream(w.out.ctx(), nullptr);
    if (!w.videoStream) return report("Out of memory."), false;
    w.videoStream->time_base = c->time_base;
    w.videoStream->avg_frame_rate = rate;
    // Copied only after avcodec_open2, which fills in the codec headers that the muxer needs.
    if (avcodec_parameters_from_context(w.videoStream->codecpar, c) < 0)
        return report("Out of memory."), false;
    // Source and target sizes are equal, so this converts only from BGR to planar YUV.
    w.sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                           nullptr, nullptr, nullptr);
    w.picture->format = c->pix_fmt;
    w.picture->width = width;
    w.picture->height = height;
    if (!w.sws || av_frame_get_buffer(w.picture.get(), 0) < 0) return report("Out of memory."), false;
    w.width = width;
    w.height = height;
    return true;
}

bool openSound(Writer& w, int rate, int channels, double quality) {
    if (!avcodec_find_encoder_by_name("libvorbis")) return report("The Vorbis encoder is missing."), false;
    // Vorbis is coded by quality rather than bit rate; the scale starts at -1 here, not 0.
    const auto tune = [quality](AVCodecContext* c) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = int(std::lround(std::clamp(quality, -1.0, 10.0) * FF_QP2LAMBDA));
        c->bit_rate = 0;
    };
    if (channels < 1 || channels > kMaxChannels) return report("Unsupported sound format for Vorbis."), false;
    w.sound.keepLength();
    if (!w.sound.open(AV_CODEC_ID_VORBIS, rate, channels, rate, channels, 0, tune)) return false;
    AVCodecContext* c = w.sound.ctx();
    w.soundStream = avformat_new_stream(w.out.ctx(), nullptr);
    if (!w.soundStream) return report("Out of memory."), false;
    w.soundStream->time_base = {1, c->sample_rate};
    if (avcodec_parameters_from_context(w.soundStream->codecpar, c) < 0)
        return report("Out of memory."), false;
    w.channels = channels;
    return true;
}

// Both encoders must be flushed before the container is finished, or the frames and samples they
// still hold would be lost. After an earlier or a flushing failure the output is discarded.
bool finishWriter(Writer& w) {
    bool ok = !w.failed;
    if (ok && w.video) ok = w.drainVideo(nullptr);
    if (ok && w.soundStream)
        ok = w.sound.flush([&w](AVPacket* p) {
            return w.write(p, w.soundStream, {1, w.sound.ctx()->sample_rate});
        });
    if (!ok) {
        w.out.discard();
        return false;
    }
    if (!w.out.finish()) {
        std::remove(w.name.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" tessel_ogg_handle ogg_open(const char* fileName) {
    if (!fileName || !*fileName) return report("No file name given."), nullptr;
    auto h = std::make_unique<TesselOgg>();
    if (ov_fopen(fileName, &h->vf) != 0)
        return report(std::string("No Vorbis sound in ") + fileName), nullptr;
    // Set before the format check, so that ogg_close on the rejection path releases the Vorbis
    // file too.
    h->reading = true;
    const vorbis_info* vi = ov_info(&h->vf, -1);
    if (!vi || vi->channels < 1 || vi->channels > kMaxChannels || vi->rate < 1 || vi->rate > kMaxRate) {
        report(std::string("Unsupported Vorbis sound in ") + fileName);
        ogg_close(h.release());
        return nullptr;
    }
    h->rate = int(vi->rate);
    h->channels = vi->channels;
    return h.release();
}

extern "C" int ogg_audio_get_info(tessel_ogg_handle h, int32_t* rate, int32_t* channels, int64_t* samples,
                                  int32_t* bitRate) {
    if (!h || !h->reading) return 0;
    const ogg_int64_t total = ov_pcm_total(&h->vf, -1);
    const vorbis_info* vi = ov_info(&h->vf, -1);
    if (rate) *rate = h->rate;
    if (channels) *channels = h->channels;
    // The total is negative when the length is unknown, for instance in an unseekable file, and is
    // then reported as 0.
    if (samples) *samples = total > 0 ? total : 0;
    if (bitRate) *bitRate = vi && vi->bitrate_nominal > 0 ? int32_t(vi->bitrate_nominal) : 0;
    return 1;
}

// Positions are 1-based on input and 0-based in the result: n = 1 seeks to the first sample and
// returns 0.
extern "C" int64_t ogg_audio_seek(tessel_ogg_handle h, int64_t n) {
    if (!h || !h->reading || n < 1) return -1;
    if (ov_pcm_seek(&h->vf, n - 1) != 0) return report("Cannot seek in the Vorbis sound."), -1;
    return n - 1;
}

// Count is in samples per channel. Returns fewer at the end of the sound, and -1 on a decoding
// error even if earlier blocks of this call were already stored.
extern "C" int32_t ogg_audio_read(tessel_ogg_handle h, int16_t* samples, int32_t count) {
    if (!h || !h->reading || !samples || count < 0) return -1;
    int32_t done = 0;
    while (done < count) {
        float** pcm = nullptr;
        int link = 0;
        // Yields at most 4096 samples per channel, as separate channel arrays owned by the
        // decoder, so they are interleaved before the next call.
        const long got = ov_read_float(&h->vf, &pcm, int(std::min(count - done, 4096)), &link);
        if (got == OV_HOLE) continue;  // a gap in the data: players carry on
        if (got < 0) return report("Cannot decode the Vorbis sound."), -1;
        if (got == 0) break;
        const vorbis_info* vi = ov_info(&h->vf, link);
        // A chained section with another format ends the reading, since its samples would not fit
        // the layout the caller was told.
        if (!vi || vi->channels != h->channels || vi->rate != h->rate) break;
        int16_t* out = samples + size_t(done) * size_t(h->channels);
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < h->channels; ++c) {
                // Full scale 1.0 gives 32768, one more than int16_t holds, so clamping comes
                // before the conversion; 0.5 gives 16384.
                const float v = std::clamp(pcm[c][i] * 32768.0f, -32768.0f, 32767.0f);
                *out++ = int16_t(std::lrint(v));
            }
        done += int32_t(got);
    }
    return done;
}

// A width or sample rate of 0 or less leaves out the picture or the sound; at least one is
// required.
extern "C" tessel_ogg_handle ogg_create(const char* fileName, int32_t width, int32_t height, double fps,
                                        double videoQuality, int32_t videoBitRate, int32_t sampleRate,
                                        int32_t channels, double audioQuality, int32_t) {
    if (!fileName || !*fileName) return report("No file name given."), nullptr;
    if (width <= 0 && sampleRate <= 0) return report("Nothing to write."), nullptr;
    auto h = std::make_unique<TesselOgg>();
    h->w = std::make_unique<Writer>();
    Writer& w = *h->w;
    w.name = fileName;
    if (!w.out.open(fileName, "ogg")) return nullptr;
    // The header comes last because it describes all streams, so both must exist by then.
    const bool ok = (width <= 0 || openVideo(w, width, height, fps, videoQuality, videoBitRate)) &&
                    (sampleRate <= 0 || openSound(w, sampleRate, channels, audioQuality)) &&
                    w.out.writeHeader(nullptr);
    if (!ok) {
        w.out.discard();
        return nullptr;
    }
    return h.release();
}

extern "C" int64_t ogg_video_write_bgr24(tessel_ogg_handle h, const uint8_t* pixels, size_t size) {
    if (!h || !h->w || !h->w->video || !pixels) return -1;
    Writer& w = *h->w;
    const size_t bytes = size_t(w.width) * size_t(w.height) * 3;
    // A short buffer is refused without marking the writer as failed, so the caller can go on with
    // a proper frame.
    if (w.failed || size < bytes) return -1;
    // The encoder may still refer to the previous picture's buffer; this gives the frame a fresh
    // one in that case instead of overwriting it.
    if (av_frame_make_writable(w.picture.get()) < 0) return w.failed = true, -1;
    const uint8_t* src[1] = {pixels};
    const int stride[1] = {w.width * 3};
    sws_scale(w.sws, src, stride, 0, w.height, w.picture->data, w.picture->linesize);
    w.picture->pts = w.frames++;
    if (!w.drainVideo(w.picture.get())) return w.failed = true, -1;
    // Counts the pixel bytes taken, not coded bytes: 320 x 240 gives 230400.
    return int64_t(bytes);
}

extern "C" int64_t ogg_audio_write(tessel_ogg_handle h, const int16_t* samples, int32_t count) {
    if (!h || !h->w || !h->w->soundStream || !samples || count < 0) return -1;
    Writer& w = *h->w;
    if (w.failed) return -1;
    const AVRational from = {1, w.sound.ctx()->sample_rate};
    if (!w.sound.push(samples, count, [&w, from](AVPacket* p) { return w.write(p, w.soundStream, from); }))
        return w.failed = true, -1;
    // PCM bytes accepted: 1024 stereo samples give 4096.
    return int64_t(count) * w.channels * 2;
}

extern "C" int ogg_close(tessel_ogg_handle h) {
    if (!h) return 0;
    // Frees the handle on every path below, so it must not be used again.
    std::unique_ptr<TesselOgg> owner(h);
    if (h->reading) {
        ov_clear(&h->vf);
        return 1;
    }
    return h->w && finishWriter(*h->w) ? 1 : 0;
}

extern "C" void ogg_discard(tessel_ogg_handle h) {
    if (!h) return;
    std::unique_ptr<TesselOgg> owner(h);
    // Abandons the output without flushing the encoders.
    if (h->w) h->w->out.discard();
}
