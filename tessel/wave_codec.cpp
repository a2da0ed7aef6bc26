// Decoding and encoding of the coded wave tags through libavcodec.
#include "tessel/wave_codec.h"

#include <algorithm>
#include <cstring>

#include "tessel/audio_coder.h"
#include "tessel/mpeg_common.h"

namespace tessel {
namespace {

// Turns coded wave data (ADPCM, A-law, mu-law, MPEG audio) into interleaved samples and 16-bit
// samples into coded data, using libavcodec. Both classes keep their codec state in an Impl that
// exists only after a successful open. Decoding takes one of two paths: MPEG bytes go through a
// parser that finds the frames, while the other tags are cut into packets of whole blocks; both
// end in one send and receive loop. Encoding passes the samples to an AudioCoder and appends its
// packets to the caller's buffer. Call flush last: the encoder drops its coder there, and a
// drained decoder takes no more packets.
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384000;
// Coded bytes handed to a sample codec in one packet.
constexpr int64_t kLawPacket = 1 << 16;

AVCodecID codecOf(uint16_t tag) {
    switch (tag) {
        case kTagMsAdpcm:
            return AV_CODEC_ID_ADPCM_MS;
        case kTagALaw:
            return AV_CODEC_ID_PCM_ALAW;
        case kTagMuLaw:
            return AV_CODEC_ID_PCM_MULAW;
        case kTagImaAdpcm:
            return AV_CODEC_ID_ADPCM_IMA_WAV;
        case kTagMpeg:
            return AV_CODEC_ID_MP2;
        case kTagMpegLayer3:
            return AV_CODEC_ID_MP3;
        default:
            return AV_CODEC_ID_NONE;
    }
}

bool isMpeg(uint16_t tag) {
    return tag == kTagMpeg || tag == kTagMpegLayer3;
}

bool isAdpcm(uint16_t tag) {
    return tag == kTagMsAdpcm || tag == kTagImaAdpcm;
}

// Sample frames in one ADPCM block; 0 when the block cannot hold its headers.
int64_t adpcmBlockFrames(const WaveCoding& f) {
    // Each channel opens the block with a header: 4 bytes holding one sample in IMA, 7 bytes
    // holding two samples in MS ADPCM. The rest is packed codes. A stereo IMA block of 2048 bytes
    // at 4 bits gives (2048 - 8) * 8 / 8 + 1 = 2041 frames; a stereo MS block of 1024 bytes gives
    // 1010 * 2 / 2 + 2 = 1012.
    const int64_t ch = f.channels, ba = f.blockAlign;
    if (f.tag == kTagImaAdpcm) {
        const int bits = f.bits > 0 ? f.bits : 4;
        if (bits < 2 || bits > 5 || ba <= 4 * ch) return 0;
        return (ba - 4 * ch) * 8 / (bits * ch) + 1;
    }
    if (ba < 7 * ch) return 0;
    return (ba - 7 * ch) * 2 / ch + 2;
}

bool sane(const WaveCoding& f) {
    // The order matters: the channel count is checked first because adpcmBlockFrames and the
    // remainder test divide by it. A positive block align is required even for MPEG, and
    // waveFramesIn and decode divide by it for the other tags.
    return f.channels >= 1 && f.channels <= kMaxChannels && f.rate > 0 && f.rate <= kMaxRate &&
           f.blockAlign > 0 && (!isAdpcm(f.tag) || adpcmBlockFrames(f) > 0) &&
           (isMpeg(f.tag) || isAdpcm(f.tag) || f.blockAlign % f.channels == 0);
}

SampleKind kindOf(AVSampleFormat fmt) {
    // Planar formats are folded onto their packed twins, since appendInterleaved has removed the
    // planes by the time a caller sees the samples.
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8:
            return SampleKind::U8;
        case AV_SAMPLE_FMT_S32:
            return SampleKind::S32;
        case AV_SAMPLE_FMT_FLT:
            return SampleKind::F32;
        case AV_SAMPLE_FMT_DBL:
            return SampleKind::F64;
        default:
            return SampleKind::S16;
    }
}

void appendInterleaved(const AVFrame* fr, int channels, std::vector<uint8_t>& out) {
    const auto fmt = AVSampleFormat(fr->format);
    const size_t bps = size_t(av_get_bytes_per_sample(fmt));
    // The old size is kept as an offset and the pointer is taken after the resize, which may move
    // the buffer.
    const size_t n = size_t(fr->nb_samples), at = out.size();
    out.resize(at + n * channels * bps);
    uint8_t* dst = out.data() + at;
    if (!av_sample_fmt_is_planar(fmt)) {
        std::memcpy(dst, fr->extended_data[0], n * channels * bps);
        return;
    }
    // Planar frames keep one plane per channel, so samples are picked in turn: left 0, right 0,
    // left 1, right 1. The planes come from extended_data, which also covers layouts with more
    // channels than the fixed data array holds.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c, dst += bps) std::memcpy(dst, fr->extended_data[c] + i * bps, bps);
}

}  // namespace

bool waveTagCoded(uint16_t tag) {
    return codecOf(tag) != AV_CODEC_ID_NONE;
}

bool waveTagEncodable(uint16_t tag) {
    return tag != kTagMpeg && waveTagCoded(tag);
}

int64_t waveFramesIn(const WaveCoding& f, int64_t bytes) {
    if (!waveTagCoded(f.tag) || !sane(f) || bytes <= 0) return 0;
    // Dividing first drops a partial last block, which decode would not consume either.
    if (isAdpcm(f.tag)) return bytes / f.blockAlign * adpcmBlockFrames(f);
    // MPEG frames are not counted here, so this is an estimate from the byte rate: 32000 bytes at
    // 16000 bytes a second and 44100 Hz give 88200 frames.
    if (isMpeg(f.tag)) return f.bytesPerSec > 0 ? bytes * f.rate / f.bytesPerSec : 0;
    // The law codecs store one byte per sample, so a block of blockAlign bytes holds blockAlign /
    // channels frames.
    return bytes / f.blockAlign * (f.blockAlign / f.channels);
}

// ---- decoding ----

struct WaveDecoder::Impl {
    CodecCtx ctx;
    Frame frame;
    Packet pkt;
    // Set only for the MPEG tags; decode and flush choose their path by whether it is null.
    AVCodecParserContext* parser = nullptr;
    WaveCoding fmt;
    ~Impl() {
        if (parser) av_parser_close(parser);
    }
    // Sends PKT (null drains) and appends every frame it gives; damaged data is passed over.
    void run(const AVPacket* p, std::vector<uint8_t>& out) {
        if (avcodec_send_packet(ctx.get(), p) < 0) return;
        // One packet may give no frame or several, so frames are taken until the decoder reports
        // that it needs more input, has ended or has failed.
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            // A frame that changes the layout mid-stream cannot join the others.
            if (frame->ch_layout.nb_channels == fmt.channels && frame->format == ctx->sample_fmt)
                appendInterleaved(frame.get(), fmt.channels, out);
            av_frame_unref(frame.get());
        }
    }
    void send(const uint8_t* data, int64_t n, std::vector<uint8_t>& out) {
        // The packet only borrows the caller's bytes. The pointer is cleared again after the run
        // so that the reused packet never refers to a buffer the caller has since freed.
        pkt->data = const_cast<uint8_t*>(data);
        pkt->size = int(n);
        run(pkt.get(), out);
        pkt->data = nullptr;
        pkt->size = 0;
    }
    void parse(const uint8_t* data, int64_t n, std::vector<uint8_t>& out) {
        // The body runs at least once because flush calls this with no bytes, which tells the
        // parser that the stream has ended and makes it release the last frame it holds.
        do {
            uint8_t* pdata = nullptr;
            int psize = 0;
            const int chunk = int(std::min<int64_t>(n, INT32_MAX / 2));
            const int used = av_parser_parse2(parser, ctx.get(), &pdata, &psize, data, chunk, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            if (used < 0) return;
            data += used;
            n -= used;
            // A size of zero means the parser is still gathering a frame that continues in later
            // input.
            if (psize > 0) send(pdata, psize, out);
            // With neither bytes taken nor a frame given, another round would change nothing and
            // the loop would not end.
            if (used == 0 && psize == 0) return;
        } while (n > 0);
    }
};

WaveDecoder::WaveDecoder() = default;
WaveDecoder::~WaveDecoder() = default;

bool WaveDecoder::open(const WaveCoding& f) {
    // The old decoder goes first, so a failed open leaves this object closed and decode returns
    // -1.
    impl_.reset();
    const AVCodec* codec = avcodec_find_decoder(codecOf(f.tag));
    if (!codec || !sane(f)) return report("The sound's coding cannot be decoded."), false;
    auto d = std::make_unique<Impl>();
    d->fmt = f;
    d->ctx.reset(avcodec_alloc_context3(codec));
    d->frame.reset(av_frame_alloc());
    d->pkt.reset(av_packet_alloc());
    if (!d->ctx || !d->frame || !d->pkt) return report("Out of memory."), false;
    AVCodecContext* c = d->ctx.get();
    c->sample_rate = f.rate;
    av_channel_layout_default(&c->ch_layout, f.channels);
    c->block_align = f.blockAlign;
    // The fallback of 4 bits matches the one in adpcmBlockFrames.
    c->bits_per_coded_sample = isAdpcm(f.tag) && f.bits <= 0 ? 4 : f.bits;
    if (!f.extra.empty()) {
        // The context frees this buffer itself, so it must come from libavutil's allocator. The
        // zeroed padding is there because libavcodec's bit readers may read past the end.
        c->extradata = static_cast<uint8_t*>(av_mallocz(f.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) return report("Out of memory."), false;
        std::memcpy(c->extradata, f.extra.data(), f.extra.size());
        c->extradata_size = int(f.extra.size());
    }
    const int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return report("Cannot open the sound decoder: " + avError(rc)), false;
    if (isMpeg(f.tag) && !(d->parser = av_parser_init(codec->id)))
        return report("Cannot open the sound decoder."), false;
    // The sample format is read after avcodec_open2 because the decoder chooses it while opening.
    kind_ = kindOf(c->sample_fmt);
    impl_ = std::move(d);
    return true;
}

int WaveDecoder::bytesPerSample() const {
    // Indexed by SampleKind, so the sizes must stay in the order of that enum.
    static constexpr int kBytes[] = {1, 2, 4, 4, 8};
    return kBytes[int(kind_)];
}

int64_t WaveDecoder::decode(const uint8_t* data, int64_t n, std::vector<uint8_t>& out) {
    if (!impl_ || n < 0) return -1;
    Impl& d = *impl_;
    if (d.parser) {
        // All bytes count as used here, since the parser keeps an unfinished frame itself.
        d.parse(data, n, out);
        return n;
    }
    const int64_t ba = d.fmt.blockAlign;
    const int64_t whole = n / ba * ba;
    // ADPCM blocks are decoded one per packet; sample codecs take many blocks at once.
    const int64_t step = isAdpcm(d.fmt.tag) ? ba : std::max(ba, kLawPacket / ba * ba);
    // For sample codecs the step is the largest multiple of the block align within 65536: a block
    // align of 6 gives 65532. A larger block align would round to zero and stall the loop, hence
    // the lower limit of one block.
    for (int64_t pos = 0; pos < whole; pos += step) d.send(data + pos, std::min(step, whole - pos), out);
    return whole;
}

bool WaveDecoder::flush(std::vector<uint8_t>& out) {
    if (!impl_) return false;
    Impl& d = *impl_;
    // The parser is emptied before the codec is drained, because its last frame could no longer be
    // sent afterwards.
    if (d.parser) d.parse(nullptr, 0, out);
    d.run(nullptr, out);
    return true;
}

// ---- encoding ----

struct WaveEncoder::Impl {
    AudioCoder coder;
};

WaveEncoder::WaveEncoder() = default;
WaveEncoder::~WaveEncoder() = default;

namespace {

int64_t defaultMpegRate(int rate, int channels) {
    // At 44100 Hz stereo this asks for 128000 bits a second, at 22050 Hz stereo for 64000, and at
    // 8000 Hz mono for 16000.
    const int64_t perChannel = rate >= 32000 ? 64000 : rate >= 16000 ? 32000 : 16000;
    return perChannel * std::min(channels, 2);
}

void putLe(std::vector<uint8_t>& v, uint32_t value, int bytes) {
    // Lowest byte first whatever the host's byte order: 1152 in two bytes becomes 0x80, 0x04.
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

bool WaveEncoder::open(uint16_t tag, int rate, int channels, int64_t bytesPerSec) {
    impl_.reset();
    const AVCodecID id = waveTagEncodable(tag) ? codecOf(tag) : AV_CODEC_ID_NONE;
    if (id == AV_CODEC_ID_NONE || channels < 1 || channels > 2 || rate <= 0 || rate > kMaxRate)
        return report("The sound cannot be coded in that format."), false;
    auto e = std::make_unique<Impl>();
    const int64_t bitRate =
        tag == kTagMpegLayer3 ? (bytesPerSec > 0 ? bytesPerSec * 8 : defaultMpegRate(rate, channels)) : 0;
    if (!e->coder.open(id, rate, channels, rate, channels, bitRate)) return false;
    const AVCodecContext* c = e->coder.ctx();
    WaveCoding f;
    f.tag = tag;
    f.channels = channels;
    f.rate = rate;
    if (tag == kTagMpegLayer3) {
        const int frameSamples = c->frame_size > 0 ? c->frame_size : 1152;
        // MPEG frames do not align to a fixed block, so the format counts in single bytes.
        f.blockAlign = 1;
        f.bits = 0;
        // The rate comes from the opened coder, which may have settled on another one than was
        // asked for.
        f.bytesPerSec = c->bit_rate / 8;
        putLe(f.extra, 1, 2);  // MPEG layer 3 identifier
        putLe(f.extra, 2, 4);  // padding off
        // The bytes of one frame, rounded down: 16000 * 1152 / 44100 gives 417.
        putLe(f.extra, uint32_t(f.bytesPerSec * frameSamples / rate), 2);
        putLe(f.extra, 1, 2);  // frames per block
        putLe(f.extra, uint32_t(std::max(c->initial_padding, 0)), 2);
    } else if (isAdpcm(tag)) {
        f.blockAlign = c->block_align;
        f.bits = c->bits_per_coded_sample > 0 ? c->bits_per_coded_sample : 4;
        // One block lasts frame_size frames: 1024 bytes for 1012 frames at 44100 Hz make 44622
        // bytes a second.
        f.bytesPerSec = c->frame_size > 0 ? int64_t(rate) * c->block_align / c->frame_size : 0;
        f.extra.assign(c->extradata, c->extradata + std::max(c->extradata_size, 0));
        // IMA ADPCM files name their samples per block; the coder leaves that to the file.
        if (f.extra.empty() && tag == kTagImaAdpcm) putLe(f.extra, uint32_t(c->frame_size), 2);
    } else {
        f.blockAlign = channels;
        f.bits = 8;
        f.bytesPerSec = int64_t(rate) * channels;
    }
    // Both members change only once everything has succeeded. The format stays readable after
    // flush, which drops only the coder.
    fmt_ = std::move(f);
    impl_ = std::move(e);
    return true;
}

namespace {

AudioCoder::Sink appendTo(std::vector<uint8_t>& out) {
    // The sink holds a reference to the buffer, so it may be used only while the push or flush
    // call that made it is running.
    return [&out](AVPacket* p) {
        out.insert(out.end(), p->data, p->data + p->size);
        return true;
    };
}

}  // namespace

bool WaveEncoder::push(const int16_t* pcm, int frames, std::vector<uint8_t>& out) {
    if (!impl_) return false;
    if (frames <= 0) return true;
    return impl_->coder.push(pcm, frames, appendTo(out));
}

bool WaveEncoder::flush(std::vector<uint8_t>& out) {
    if (!impl_) return false;
    const bool ok = impl_->coder.flush(appendTo(out));
    // The coder is dropped even when flushing failed, so the encoder must be opened again before
    // more sound is pushed.
    impl_.reset();
    return ok;
}

}  // namespace tessel
