// MPEG writing: the ffmpeg_video_* (fast) and bbmpeg_* (high-quality) encoders on libavcodec.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "tessel/mpeg_common.h"
#include "tessel/mpeg_headers.h"
#include "tessel/mpeg_held.h"
#include "tessel/yuv_convert.h"

using namespace tessel;

namespace {
constexpr int kAlign = 64;  // row alignment of converted frames, as the encoders' vector code likes
}

// Encodes and writes frames on a thread of its own, so that the caller prepares the next frame
// meanwhile. At most `kDepth` frames wait; errors are kept for the caller to report.
class EncodeWorker {
  public:
    // A frame, whether it repeats the one before, whether it begins a GOP, and the error to fill.
    using Job = std::function<bool(AVFrame*, bool, bool, std::string&)>;
    static constexpr size_t kDepth = 2;

    // False when no thread can be started.
    bool start(Job job) {
        job_ = std::move(job);
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    ~EncodeWorker() { stop(); }

    // Queues a new reference to FRAME; false once the worker has failed.
    bool push(AVFrame* frame, bool repeat, bool key = false) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < kDepth || failed_; });
        if (failed_) return false;
        AVFrame* ref = av_frame_clone(frame);
        if (!ref) {
            error_ = "Out of memory.";
            failed_ = true;
            return false;
        }
        queue_.push_back({ref, repeat, key});
        ready_.notify_one();
        return true;
    }
    // Waits until every queued frame is encoded and ends the thread.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        thread_.join();
        for (Item& item : queue_) av_frame_free(&item.frame);
        queue_.clear();
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    // The first error, once; empty when there was none or it was taken.
    std::string takeError() {
        std::lock_guard lock(mutex_);
        return std::exchange(error_, {});
    }
    // Bytes written since the last call.
    int64_t takeBytes() { return bytes_.exchange(0); }
    void addBytes(int64_t n) { bytes_ += n; }

  private:
    void loop() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
                if (queue_.empty() || failed_) return;
                item = queue_.front();
                queue_.pop_front();
                room_.notify_one();
            }
            std::string error;
            const bool ok = job_(item.frame, item.repeat, item.key, error);
            av_frame_free(&item.frame);
            if (!ok) {
                std::lock_guard lock(mutex_);
                if (!failed_) error_ = error;
                failed_ = true;
                room_.notify_all();
                return;
            }
        }
    }

    struct Item {
        AVFrame* frame = nullptr;
        bool repeat = false;
        bool key = false;
    };
    Job job_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Item> queue_;
    bool stopping_ = false, failed_ = false;
    std::string error_;
    std::atomic<int64_t> bytes_{0};
};

struct TesselVideoEncoder {
    std::string path;
    int width = 0, height = 0;
    AVRational rate{25, 1};
    DiscTarget target;
    bool highQuality = false;
    int64_t nominal = 0, minimum = 0, maximum = 0;
    int aspect = TESSEL_ASPECT_4_3;
    double crf = 20;
    int keyEvery = 0;
    // The last frame converted; with merging, whether writes since repeated it.
    bool merge = false, merged = false;
    std::vector<uint8_t> last;
    bool started = false, failed = false;
    bool keyNext = false;  // the next frame written begins a GOP
    CodecCtx enc;
    std::unique_ptr<HeldPictures> held;  // repeats written without the encoder, where it can
    Frame frame;
    // Converted frames come from here and return once the encoder is done with them.
    AVBufferPool* pool = nullptr;
    Packet pkt;
    ExclusiveOutput out;
    AVStream* stream = nullptr;
    int64_t nextPts = 0;
    EncodeWorker worker;  // last member: it stops before the encoder and file go

    ~TesselVideoEncoder() {
        worker.stop();
        av_buffer_pool_uninit(&pool);  // buffers still out free themselves when they return
    }
};

namespace {

// Sample aspect ratio that makes the encoder write the wanted aspect code.
AVRational sampleAspect(const TesselVideoEncoder& e) {
    if (e.aspect == TESSEL_ASPECT_SQUARE) return {1, 1};
    const bool wide = e.aspect == TESSEL_ASPECT_16_9;
    if (e.target.video == AV_CODEC_ID_MPEG1VIDEO) {
        // MPEG-1 pel aspect (height/width of a pixel) of CCIR 601 pictures.
        double pel = e.target.ntsc ? (wide ? 0.8437 : 1.0950) : (wide ? 0.7031 : 0.9157);
        return av_d2q(1.0 / pel, 10000);
    }
    AVRational sar;
    av_reduce(&sar.num, &sar.den, int64_t(wide ? 16 : 4) * e.height, int64_t(wide ? 9 : 3) * e.width,
              1 << 20);
    return sar;
}

// The aspect code the sequence headers must carry.
int aspectCode(const TesselVideoEncoder& e) {
    const bool wide = e.aspect == TESSEL_ASPECT_16_9;
    if (e.aspect == TESSEL_ASPECT_SQUARE) return 1;
    if (e.target.video == AV_CODEC_ID_MPEG2VIDEO) return wide ? 3 : 2;
    return e.target.ntsc ? (wide ? 6 : 12) : (wide ? 3 : 8);
}

// The encoder picks the nearest code from the sample aspect ratio, which is ambiguous
// when square pixels also make a 4:3 picture; the header nibble is set outright.
void stampAspect(const TesselVideoEncoder& e, AVPacket* pkt) {
    if (e.target.iso()) return;
    const int code = aspectCode(e);
    forEachStartCode(pkt->data, size_t(pkt->size), [code](uint8_t start, uint8_t* p, size_t n, size_t) {
        if (start == kSequenceHeader && n >= 4) p[3] = uint8_t(code << 4 | (p[3] & 0x0F));
        return start != kPictureStart;  // headers precede the picture
    });
}

// Bit rates after the target's defaults and ceilings.
void applyRates(TesselVideoEncoder& e, AVCodecContext* c) {
    const DiscTarget& t = e.target;
    int64_t ceiling = t.maxRate ? t.maxRate : INT64_MAX;
    int64_t nominal = std::min(e.nominal > 0 ? e.nominal : t.bitRate, ceiling);
    int64_t maximum = std::min(e.maximum > 0 ? e.maximum : t.maxRate, ceiling);
    bool cbr = e.nominal > 0 && e.nominal == e.minimum && e.nominal == e.maximum;
    if (t.codec == TESSEL_CODEC_VCD) cbr = true, nominal = maximum = t.bitRate;
    if (maximum > 0 && maximum < nominal) maximum = nominal;
    c->bit_rate = nominal;
    if (cbr) {
        c->rc_min_rate = c->rc_max_rate = nominal;
    } else {
        c->rc_max_rate = maximum;
        c->rc_min_rate = t.minRate;
    }
    if (t.vbvBits)
        c->rc_buffer_size = t.vbvBits;
    else if (c->rc_max_rate)
        c->rc_buffer_size = int(std::min<int64_t>(c->rc_max_rate, INT32_MAX));
}

bool fail(TesselVideoEncoder& e, const std::string& message) {
    e.failed = true;
    report(message);
    return false;
}

// H.264 for today's players: High profile, BT.709 studio range, quality or bit rate from the caller.
// The preset keeps the look-ahead short, which bounds the memory of a high-definition encode.
void configureH264(TesselVideoEncoder& e, AVCodecContext* c) {
    c->gop_size = e.keyEvery > 0 ? e.keyEvery : e.target.gop;
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    // Each coding thread holds frames of its own, several megabytes each at 1080 lines: one thread per
    // core left beside the composing one, at most four, keeps the memory within bounds on any machine.
    c->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 2u, 5u)) - 1;
    av_opt_set(c->priv_data, "profile", "high", 0);
    // No B pictures: merged frames leave gaps in the times, which the decoding times of B pictures would
    // run behind (the file would end early), and each one held back costs a frame of memory.
    c->max_b_frames = 0;
    if (e.maximum > 0) {
        c->rc_max_rate = e.maximum;
        c->rc_buffer_size = int(std::min<int64_t>(2 * e.maximum, INT32_MAX));
    }
    if (e.crf > 0 || e.nominal <= 0) {
        av_opt_set_double(c->priv_data, "crf", e.crf > 0 ? std::min(e.crf, 51.0) : 20.0, 0);
    } else {
        c->bit_rate = e.nominal;
        if (c->rc_max_rate && c->rc_max_rate < c->bit_rate) c->rc_max_rate = c->bit_rate;
    }
}

bool configure(TesselVideoEncoder& e, const AVCodec* codec) {
    AVCodecContext* c = e.enc.get();
    c->width = e.width;
    c->height = e.height;
    c->time_base = av_inv_q(e.rate);
    c->framerate = e.rate;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = e.target.gop;
    c->sample_aspect_ratio = sampleAspect(e);
    if (e.out.ctx()->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (e.target.video == AV_CODEC_ID_H264) return configureH264(e, c), true;
    applyRates(e, c);
    if (e.target.closedGop) {
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // Closed GOPs keep their fixed length: no extra intra pictures at scene cuts.
        av_opt_set_int(c->priv_data, "sc_threshold", 1000000000, 0);
    }
    if (e.target.scanOffset) av_opt_set_int(c->priv_data, "scan_offset", 1, 0);
    // Sets the MPEG-1 constrained-parameters flag where the picture allows it.
    if (e.target.video == AV_CODEC_ID_MPEG1VIDEO) c->me_range = 64;
    if (e.highQuality) {
        c->mb_decision = FF_MB_DECISION_RD;
        c->trellis = 1;
        c->max_b_frames = 2;
        if (e.target.video == AV_CODEC_ID_MPEG4) c->flags |= AV_CODEC_FLAG_4MV;
    } else {
        c->max_b_frames = 0;
    }
    // The encoding thread already runs beside the caller; slices pay only with cores to spare.
    if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
        c->thread_count = std::thread::hardware_concurrency() > 2 ? 2 : 1;
        c->thread_type = FF_THREAD_SLICE;
    }
    return true;
}

bool muxOptions(TesselVideoEncoder& e, AVDictionary** opts) {
    const DiscTarget& t = e.target;
    if (t.iso()) return true;
    if (t.packetSize) av_dict_set_int(opts, "packetsize", t.packetSize, 0);
    if (t.muxRate) av_dict_set_int(opts, "muxrate", t.muxRate, 0);
    av_dict_set_int(opts, "preload", t.preloadUs, 0);
    e.out.ctx()->max_delay = 700000;
    return true;
}

bool encode(TesselVideoEncoder& e, AVFrame* frame, bool repeat, bool key, std::string& error);

bool start(TesselVideoEncoder& e) {
    const AVCodec* codec = avcodec_find_encoder(e.target.video);
    if (!codec) return fail(e, "The video encoder is missing.");
    e.enc.reset(avcodec_alloc_context3(codec));
    e.frame.reset(av_frame_alloc());
    e.pkt.reset(av_packet_alloc());
    if (!e.enc || !e.frame || !e.pkt) return fail(e, "Out of memory.");
    configure(e, codec);
    int rc = avcodec_open2(e.enc.get(), codec, nullptr);
    if (rc < 0) return fail(e, "Cannot open the MPEG video encoder: " + avError(rc));
    // Without B pictures the stream is in display order, so repeats can go between the encoder's pictures.
    // A constant rate stays with the encoder, which pads small pictures to keep the rate.
    const AVCodecContext* c = e.enc.get();
    if (e.target.video == AV_CODEC_ID_MPEG2VIDEO && !c->max_b_frames &&
        !(c->rc_min_rate > 0 && c->rc_min_rate == c->rc_max_rate))
        e.held = std::make_unique<HeldPictures>(e.width, e.height, e.rate, c->gop_size);
    e.stream = avformat_new_stream(e.out.ctx(), nullptr);
    if (!e.stream) return fail(e, "Out of memory.");
    avcodec_parameters_from_context(e.stream->codecpar, e.enc.get());
    e.stream->time_base = e.enc->time_base;
    e.stream->avg_frame_rate = e.rate;
    for (int i = 0; i < e.enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = e.enc->coded_side_data[i];
        uint8_t* dst = av_stream_new_side_data(e.stream, sd.type, sd.size);
        if (dst) memcpy(dst, sd.data, sd.size);
    }
    AVDictionary* opts = nullptr;
    muxOptions(e, &opts);
    bool ok = e.out.writeHeader(&opts);
    av_dict_free(&opts);
    if (!ok) return fail(e, "Cannot write the MPEG stream header.");
    e.pool =
        av_buffer_pool_init(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, e.width, e.height, kAlign), nullptr);
    if (!e.pool) return fail(e, "Out of memory.");
    TesselVideoEncoder* self = &e;
    if (!e.worker.start([self](AVFrame* f, bool repeat, bool key, std::string& error) {
            return encode(*self, f, repeat, key, error);
        }))
        return fail(e, "Cannot start the MPEG encoding thread.");
    e.started = true;
    return true;
}

// Writes the packet in e.pkt into the file. Runs on the encoding thread, so it reports nothing itself.
bool writePacket(TesselVideoEncoder& e, std::string& error) {
    // The file's last frame lasts a frame time, not nothing.
    if (e.pkt->duration <= 0) e.pkt->duration = 1;
    stampAspect(e, e.pkt.get());
    av_packet_rescale_ts(e.pkt.get(), e.enc->time_base, e.stream->time_base);
    e.pkt->stream_index = e.stream->index;
    const int rc = av_interleaved_write_frame(e.out.ctx(), e.pkt.get());
    if (rc < 0) return error = e.out.whyFailed("Cannot write to the MPEG stream: " + avError(rc)), false;
    return true;
}

// Writes the repeats whose turn has come; false with ERROR set on failure.
bool writeHeld(TesselVideoEncoder& e, std::string& error) {
    for (;;) {
        const int got = e.held->next(e.pkt.get());
        if (got < 0) return error = "Out of memory.", false;
        if (!got) return true;
        e.worker.addBytes(e.pkt->size);
        if (!writePacket(e, error)) return false;
    }
}

// Moves every packet the encoder has ready into the file; returns the bytes, or -1 with ERROR set.
int64_t drain(TesselVideoEncoder& e, std::string& error) {
    int64_t bytes = 0;
    for (;;) {
        int rc = avcodec_receive_packet(e.enc.get(), e.pkt.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return bytes;
        if (rc < 0) return error = "MPEG video encoding failed: " + avError(rc), -1;
        bytes += e.pkt->size;
        if (av_packet_make_writable(e.pkt.get()) < 0) return error = "Out of memory.", -1;
        if (e.held && !e.held->coded(e.pkt.get()))
            return error = "MPEG video encoding failed: the pictures came out of order.", -1;
        if (!writePacket(e, error)) return -1;
        if (e.held && !writeHeld(e, error)) return -1;
    }
}

// One frame (null: the end) into the encoder and its packets into the file. A repeated frame may be
// written without the encoder. KEY: the frame begins a GOP.
bool encode(TesselVideoEncoder& e, AVFrame* frame, bool repeat, bool key, std::string& error) {
    if (frame && e.held) {
        AVPictureType type = AV_PICTURE_TYPE_NONE;
        if (!e.held->toEncoder(frame->pts, repeat, key, type)) return writeHeld(e, error);
        frame->pict_type = type;
    } else if (frame) {
        // The encoder begins a GOP at an intra picture asked for and counts the next from there.
        frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    }
    int rc = avcodec_send_frame(e.enc.get(), frame);
    if (rc < 0) return error = "MPEG video encoding failed: " + avError(rc), false;
    int64_t bytes = drain(e, error);
    if (bytes < 0) return false;
    e.worker.addBytes(bytes);
    return true;
}

// Reports the encoding thread's error once it has one.
bool workerFailed(TesselVideoEncoder& e) {
    if (!e.worker.failed()) return false;
    std::string error = e.worker.takeError();
    if (!error.empty()) fail(e, error);
    e.failed = true;
    return true;
}

TesselVideoEncoder* create(const char* file, int width, int height, AVRational rate, int codec,
                           bool highQuality) {
    if (!file || !*file) return report("No file name given."), nullptr;
    if (codec < TESSEL_CODEC_MPEG1 || codec > TESSEL_CODEC_H264) {
        report("Unknown MPEG codec code " + std::to_string(codec) + ".");
        return nullptr;
    }
    if (width < 16 || height < 16 || width > 4096 || height > 4096 || (width | height) & 1) {
        report("Unsupported MPEG frame size " + std::to_string(width) + "x" + std::to_string(height) + ".");
        return nullptr;
    }
    auto e = std::make_unique<TesselVideoEncoder>();
    e->path = file;
    e->width = width;
    e->height = height;
    e->rate = rate;
    e->highQuality = highQuality && codec != TESSEL_CODEC_H264;
    e->target = discTarget(codec, av_q2d(rate));
    if (e->target.disc && (width != e->target.width || height != e->target.height)) {
        report("The frame size " + std::to_string(width) + "x" + std::to_string(height) +
               " does not suit the disc, which needs " + std::to_string(e->target.width) + "x" +
               std::to_string(e->target.height) + ".");
        return nullptr;
    }
    if (!e->out.open(file, e->target.muxer)) return nullptr;
    return e.release();
}

int32_t setBitrate(TesselVideoEncoder* e, int32_t nominal, int32_t minimum, int32_t maximum) {
    if (!e || e->started || nominal < 0 || minimum < 0 || maximum < 0) return 0;
    e->nominal = nominal;
    e->minimum = minimum;
    e->maximum = maximum;
    return 1;
}

int32_t setAspect(TesselVideoEncoder* e, int32_t code) {
    if (!e || e->started || code < TESSEL_ASPECT_SQUARE || code > TESSEL_ASPECT_16_9) return 0;
    e->aspect = code;
    return 1;
}

int32_t setH264(TesselVideoEncoder* e, double crf, int32_t keyEvery) {
    if (!e || e->started || e->target.video != AV_CODEC_ID_H264 || !(crf >= 0) || keyEvery < 0) return 0;
    e->crf = crf;
    e->keyEvery = keyEvery;
    return 1;
}

int32_t beginGop(TesselVideoEncoder* e) {
    if (!e || e->failed || e->target.iso()) return 0;
    e->keyNext = true;
    return 1;
}

int32_t setMerge(TesselVideoEncoder* e, int32_t merge) {
    if (!e || e->started || e->target.video != AV_CODEC_ID_H264) return 0;
    e->merge = merge != 0;
    return 1;
}

// Puts a buffer from the pool under e.frame, for a conversion that overwrites every pixel. The last
// frame's buffer may still be read by the encoder on its thread; it goes back to the pool, under the pool's
// lock, only once nothing holds it.
bool poolFrame(TesselVideoEncoder& e) {
    AVFrame* f = e.frame.get();
    av_frame_unref(f);
    f->buf[0] = av_buffer_pool_get(e.pool);
    if (!f->buf[0]) return false;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = e.width;
    f->height = e.height;
    return av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, AV_PIX_FMT_YUV420P, e.width, e.height,
                                kAlign) >= 0;
}

// Ends a run of merged frames: the held frame is coded once more at the run's last time. A reader that
// seeks into the run and takes the first frame at or after that time (as ffmpeg -ss does) then finds the
// held picture, not the one after it, and the stream's length counts the whole run.
bool closeRun(TesselVideoEncoder& e) {
    if (!e.merged) return true;
    e.merged = false;
    e.frame->pts = e.nextPts - 1;
    return e.worker.push(e.frame.get(), false);
}

int64_t write(TesselVideoEncoder* e, const uint8_t* bgr, size_t size) {
    if (!e || !bgr || e->failed) return -1;
    const size_t bytes = size_t(e->width) * e->height * 3;
    if (size < bytes) return report("The frame is smaller than the picture."), -1;
    if (!e->started && !start(*e)) return -1;
    if (workerFailed(*e)) return -1;
    // A held picture arrives as the same bytes frame after frame: it is converted once.
    const bool repeat = e->last.size() == bytes && std::memcmp(e->last.data(), bgr, bytes) == 0;
    if (repeat && e->merge) {
        // A repeated frame only moves the clock: the frame before is shown for longer.
        ++e->nextPts;
        e->merged = true;
        return e->worker.takeBytes();
    }
    AVFrame* f = e->frame.get();
    if (!repeat) {
        e->last.assign(bgr, bgr + bytes);
        if (!closeRun(*e)) return workerFailed(*e), -1;
        if (!poolFrame(*e)) return fail(*e, "Out of memory."), -1;
        BgrToYuv420(bgr, ptrdiff_t(e->width) * 3, e->width, e->height, f->data[0], f->linesize[0], f->data[1],
                    f->linesize[1], f->data[2], f->linesize[2],
                    e->target.video == AV_CODEC_ID_H264 ? YuvMatrix::Bt709 : YuvMatrix::Bt601);
    }
    f->pts = e->nextPts++;
    if (!e->worker.push(f, repeat, std::exchange(e->keyNext, false))) return workerFailed(*e), -1;
    return e->worker.takeBytes();
}

int32_t close(TesselVideoEncoder* e) {
    if (!e) return 0;
    std::unique_ptr<TesselVideoEncoder> owner(e);
    if (!e->started) {
        report(e->failed ? "The MPEG stream is incomplete." : "No frames were written to the MPEG stream.");
        return 0;  // the destructor removes the empty file
    }
    bool ok = !workerFailed(*e) && closeRun(*e);
    e->worker.stop();
    ok = ok && !workerFailed(*e) && !e->failed;
    if (ok) {
        std::string error;
        ok = encode(*e, nullptr, false, false, error);
        if (!ok) fail(*e, error);
    }
    if (!e->out.finish()) ok = false;
    return ok ? 1 : 0;
}

}  // namespace

extern "C" {

tessel_video_handle ffmpeg_video_create(const char* file, int32_t width, int32_t height, double rate,
                                        int32_t codec) {
    if (!(rate > 0 && rate <= 120)) return report("Unsupported frame rate."), nullptr;
    AVRational r = mpegFrameRate(mpegRateCode(rate));
    const bool iso = codec == TESSEL_CODEC_MPEG4 || codec == TESSEL_CODEC_H264;
    if (iso && std::abs(av_q2d(r) - rate) > 0.01) r = av_d2q(rate, 100000);
    return create(file, width, height, r, codec, false);
}
int32_t ffmpeg_video_set_bitrate(tessel_video_handle h, int32_t n, int32_t mn, int32_t mx) {
    return setBitrate(h, n, mn, mx);
}
int32_t ffmpeg_video_set_aspect_ratio(tessel_video_handle h, int32_t code) {
    return setAspect(h, code);
}
int64_t ffmpeg_video_write_bgr24(tessel_video_handle h, const uint8_t* bgr, size_t size) {
    return write(h, bgr, size);
}
int32_t ffmpeg_video_close(tessel_video_handle h) {
    return close(h);
}
int32_t ffmpeg_video_set_h264(tessel_video_handle h, double crf, int32_t keyEvery) {
    return setH264(h, crf, keyEvery);
}
int32_t ffmpeg_video_begin_gop(tessel_video_handle h) {
    return beginGop(h);
}
int32_t ffmpeg_video_set_frame_merge(tessel_video_handle h, int32_t merge) {
    return setMerge(h, merge);
}

tessel_video_handle bbmpeg_create(const char* file, int32_t width, int32_t height, int32_t rateCode,
                                  int32_t codec) {
    if (rateCode < 1 || rateCode > 8) return report("Unknown MPEG frame rate code."), nullptr;
    return create(file, width, height, mpegFrameRate(rateCode), codec, true);
}
int32_t bbmpeg_set_bitrate(tessel_video_handle h, int32_t n, int32_t mn, int32_t mx) {
    return setBitrate(h, n, mn, mx);
}
int32_t bbmpeg_set_aspect_ratio(tessel_video_handle h, int32_t code) {
    return setAspect(h, code);
}
int64_t bbmpeg_write(tessel_video_handle h, const uint8_t* bgr, size_t size) {
    return write(h, bgr, size);
}
int32_t bbmpeg_close(tessel_video_handle h) {
    return close(h);
}
int32_t bbmpeg_begin_gop(tessel_video_handle h) {
    return beginGop(h);
}

}  // extern "C"
