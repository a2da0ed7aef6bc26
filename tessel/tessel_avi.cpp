// The AVI file interface: encoders by FourCC and wave format tag, and the writer over libavformat.
#include "tessel/tessel_avi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "tessel/mpeg_common.h"
#include "tessel/wave_codec.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using tessel::avError;
using tessel::report;

// The parameter takes exactly four characters and the terminator, so a code of another length does
// not compile. The first letter lands in the lowest byte, as a FourCC is stored: "XVID" gives
// 0x44495658. Going through uint8_t keeps a character above 0x7F from spreading its sign over the
// other bytes.
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// One row of the table: the encoder is looked up in libavcodec by name, so several FourCCs can
// share one encoder and differ only in the tag written to the file.
struct Compressor {
    uint32_t fourcc;
    const char* encoder;
    const char* shortName;
    const char* description;
    // Besides being listed for the caller, quality decides whether tessel_avi_add_video sets a
    // fixed quantiser, and temporal whether the suggested key frame distance is 12 or 1.
    bool quality, temporal, dataRate;
};

// The encoders an AVI can hold, each under the FourCC players know it by.
constexpr Compressor kCompressors[] = {
    {Tag("XVID"), "mpeg4", "Xvid", "Xvid MPEG-4 Codec", true, true, true},
    {Tag("DIVX"), "mpeg4", "DivX", "DivX MPEG-4 Codec", true, true, true},
    {Tag("DX50"), "mpeg4", "DivX 5", "DivX 5 MPEG-4 Codec", true, true, true},
    {Tag("FMP4"), "mpeg4", "FFmpeg MPEG-4", "FFmpeg MPEG-4 Part 2 Codec", true, true, true},
    {Tag("MJPG"), "mjpeg", "MJPEG", "Motion JPEG Codec", true, false, true},
    {Tag("HFYU"), "huffyuv", "Huffyuv", "Huffyuv Lossless Codec", false, false, false},
    {Tag("FFVH"), "ffvhuff", "FFV Huffyuv", "FFmpeg Huffyuv Lossless Codec", false, false, false},
    {Tag("FFV1"), "ffv1", "FFV1", "FFV1 Lossless Codec", false, true, false},
    {Tag("cvid"), "cinepak", "Cinepak", "Cinepak Codec by Radius", true, true, true},
    {Tag("MSVC"), "msvideo1", "Video 1", "Microsoft Video 1", true, true, false},
    {Tag("MP42"), "msmpeg4v2", "MS MPEG-4 V2", "Microsoft MPEG-4 Video Codec V2", true, true, true},
    {Tag("DIV3"), "msmpeg4", "MS MPEG-4 V3", "Microsoft MPEG-4 Video Codec V3", true, true, true},
    {Tag("WMV1"), "wmv1", "WMV 7", "Windows Media Video 7", true, true, true},
    {Tag("WMV2"), "wmv2", "WMV 8", "Windows Media Video 8", true, true, true},
    {Tag("H264"), "libx264", "H.264", "H.264 Video Codec (x264)", true, true, true},
    {Tag("ZMBV"), "zmbv", "ZMBV", "Zip Motion Blocks Video", false, true, false},
};

// Codes that mean uncompressed pictures. They have no row in kCompressors: the query accepts them
// without a trial, and tessel_avi_add_video sends them through libavcodec's rawvideo encoder.
bool FullFrames(uint32_t fourcc) {
    return fourcc == 0 || fourcc == Tag("DIB ") || fourcc == Tag("RAW ") || fourcc == Tag("RGB ");
}

// The comparison is exact, including letter case. The result points into the constant table and
// needs no freeing; null means an unknown code.
const Compressor* FindCompressor(uint32_t fourcc) {
    for (const Compressor& c : kCompressors)
        if (c.fourcc == fourcc) return &c;
    return nullptr;
}

// Depths 15 and 16 both mean five bits per colour here, and a depth not listed is read as 24-bit
// BGR. The layouts must match what callers of tessel_avi_write_video hand in.
AVPixelFormat SourceFormat(int32_t bits) {
    switch (bits) {
        case 8:
            return AV_PIX_FMT_PAL8;
        case 15:
        case 16:
            return AV_PIX_FMT_RGB555LE;
        case 32:
            return AV_PIX_FMT_BGRA;
        default:
            return AV_PIX_FMT_BGR24;
    }
}

// The encoder's picture format nearest to the frames handed in.
AVPixelFormat EncoderFormat(const AVCodec* codec, AVPixelFormat source) {
    // An encoder without a list states no preference, so the source format is tried as it is.
    if (!codec->pix_fmts) return source;
    // An exact match matters beyond speed: tessel_avi_write_video then copies the pixels and skips
    // the swscale conversion. AV_PIX_FMT_NONE ends the list.
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == source) return source;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source, 0, nullptr);
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// An encoder set up for frames of that size and depth; null when it refuses them.
AVCodecContext* OpenEncoder(const AVCodec* codec, int32_t width, int32_t height, int32_t bits, AVRational tb,
                            AVDictionary** options) {
    // The caller owns the returned context and frees it with avcodec_free_context.
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->width = width;
    c->height = height;
    c->pix_fmt = EncoderFormat(codec, SourceFormat(bits));
    c->time_base = tb;
    c->framerate = av_inv_q(tb);
    c->sample_aspect_ratio = AVRational{1, 1};
    // Without this libavcodec refuses to open encoders it marks as experimental.
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Zero lets libavcodec choose the number of threads.
    c->thread_count = 0;
    // avcodec_free_context also sets c to null, so a refusal comes back to the caller as null.
    if (avcodec_open2(c, codec, options) < 0) avcodec_free_context(&c);
    return c;
}

}  // namespace

// Callers list the encoders by raising index from 0 until the result is 0. The index counts only
// encoders that this libavcodec has, so it is not a row number of the table: with libx264 alone
// absent, ZMBV is found at 14 instead of 15.
extern "C" int32_t tessel_avi_compressor(int32_t index, TesselAviCompressor* out) {
    if (index < 0 || !out) return 0;
    int32_t n = 0;
    for (const Compressor& c : kCompressors) {
        if (!avcodec_find_encoder_by_name(c.encoder)) continue;
        // n goes up for each encoder present, whether or not it is the one asked for; the missing
        // ones were passed over before this line.
        if (n++ != index) continue;
        out->fourcc = c.fourcc;
        out->short_name = c.shortName;
        out->description = c.description;
        out->quality = c.quality;
        out->temporal = c.temporal;
        out->data_rate = c.dataRate;
        out->default_key_frames = c.temporal ? 12 : 1;
        out->default_quality = c.quality ? 75 : 100;
        return 1;
    }
    return 0;
}

// Finds out whether a size and depth are accepted by opening the encoder for them and closing it
// again, since the limits differ from one encoder to the next.
extern "C" int32_t tessel_avi_compress_query(uint32_t fourcc, int32_t width, int32_t height, int32_t depth,
                                             int32_t* out_bits) {
    if (out_bits) *out_bits = 0;
    if (width < 1 || height < 1 || width > 30000 || height > 30000) return 0;
    if (FullFrames(fourcc)) {
        if (out_bits) *out_bits = depth;
        return 1;
    }
    const Compressor* c = FindCompressor(fourcc);
    const AVCodec* codec = c ? avcodec_find_encoder_by_name(c->encoder) : nullptr;
    if (!codec) return 0;
    // The log level belongs to the whole process. It is silenced because a refusal is an ordinary
    // answer here, and put back before the result is looked at so that both outcomes restore it.
    const int saved = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    AVCodecContext* ctx = OpenEncoder(codec, width, height, depth, AVRational{1, 25}, nullptr);
    av_log_set_level(saved);
    if (!ctx) return 0;
    avcodec_free_context(&ctx);
    if (out_bits) *out_bits = 24;
    return 1;
}

// ---- sound encoders ----

namespace {

// The coded formats the wave codecs write, each offered at these rates and channel counts (MPEG layer 3
// at each of its bit rates as well).
constexpr uint16_t kSoundTags[] = {tessel::kTagMsAdpcm, tessel::kTagALaw, tessel::kTagMuLaw,
                                   tessel::kTagImaAdpcm, tessel::kTagMpegLayer3};
// The order is part of the numbering in tessel_avi_sound_format: changing it changes which format
// each n stands for.
constexpr int32_t kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000};

// Expects a tag from kSoundTags; the default branch answers for layer 3, the one tag without a
// case of its own.
const char* SoundName(uint16_t tag) {
    switch (tag) {
        case tessel::kTagMsAdpcm:
            return "Microsoft ADPCM";
        case tessel::kTagALaw:
            return "CCITT A-Law";
        case tessel::kTagMuLaw:
            return "CCITT u-Law";
        case tessel::kTagImaAdpcm:
            return "IMA ADPCM";
        default:
            return "MPEG Layer-3";
    }
}

// kbit/s of MPEG layer 3 at a rate (MPEG-1, MPEG-2 and MPEG-2.5 rates); {0} for the codecs without a choice.
std::vector<int32_t> BitRates(uint16_t tag, int32_t rate) {
    // A single 0 rather than an empty list, so that the loop in tessel_avi_sound_format still runs
    // once for each rate and channel count.
    if (tag != tessel::kTagMpegLayer3) return {0};
    if (rate >= 32000) return {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
    if (rate >= 16000) return {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
    return {64, 56, 48, 40, 32, 24, 16, 8};
}

// The list says what is offered and waveTagEncodable what can be coded here; both must hold. The
// two functions below share this test, so a tag that is listed also has formats.
bool Encodable(uint16_t tag) {
    return tessel::waveTagEncodable(tag) &&
           std::find(std::begin(kSoundTags), std::end(kSoundTags), tag) != std::end(kSoundTags);
}

}  // namespace

extern "C" int32_t tessel_avi_sound_codec(int32_t index, uint16_t* tag, const char** name) {
    int32_t n = 0;
    for (uint16_t t : kSoundTags) {
        // The order of the tests matters: n is raised only for tags that can be encoded, which
        // leaves no gaps in the index.
        if (!Encodable(t) || n++ != index) continue;
        if (tag) *tag = t;
        if (name) *name = SoundName(t);
        return 1;
    }
    return 0;
}

// Formats are numbered by rate, then stereo before mono, then bit rate. For layer 3, n = 0 to 13
// are 48000 Hz stereo from 320 down to 32 kbit/s, n = 14 is 48000 Hz mono at 320, and n = 28 is
// 44100 Hz stereo at 320. The other codecs have 16 formats each, eight rates by two channel
// counts.
extern "C" int32_t tessel_avi_sound_format(uint16_t tag, int32_t n, TesselWaveFormat* format,
                                           uint8_t* extra) {
    if (!Encodable(tag) || n < 0 || !format || !extra) return 0;
    // The formats are what the coder says it makes, so the list and the writer agree.
    int32_t k = 0;
    for (int32_t rate : kRates)
        for (int32_t channels : {2, 1})
            for (int32_t kbps : BitRates(tag, rate)) {
                if (k++ != n) continue;
                tessel::WaveEncoder enc;
                const int saved = av_log_get_level();
                av_log_set_level(AV_LOG_QUIET);
                // The coder takes bytes per second: 128 kbit/s becomes 16000. Codecs without a
                // choice of bit rate pass 0.
                const bool ok = enc.open(tag, rate, channels, int64_t(kbps) * 1000 / 8);
                av_log_set_level(saved);
                const tessel::WaveCoding& c = enc.format();
                *format = TesselWaveFormat{};
                format->format_tag = tag;
                format->channels = uint16_t(channels);
                format->samples_per_sec = uint32_t(rate);
                // The result is still 1 for a refused combination, with just the tag, channels and
                // rate filled in, because 0 tells the caller that the list has ended. The size
                // test also means that extra must have room for 64 bytes.
                if (!ok || c.extra.size() > 64) return 1;  // offered, but this rate is not: left out below
                format->avg_bytes_per_sec = uint32_t(c.bytesPerSec);
                format->block_align = uint16_t(c.blockAlign);
                format->bits_per_sample = uint16_t(c.bits);
                format->extra_size = uint16_t(c.extra.size());
                if (!c.extra.empty()) std::memcpy(extra, c.extra.data(), c.extra.size());
                return 1;
            }
    return 0;
}

// ---- writer ----

struct TesselAviWriter {
    // The writer owns this context, and the context owns both streams, which is why the destructor
    // does not free them separately.
    AVFormatContext* out = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* frame = nullptr;
    // One packet reused for picture and sound; Put leaves it empty on success, ready for the next.
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    // Packets are timed in these two bases until they reach the muxer, one unit being a frame of
    // video or a sample of sound.
    AVRational videoTb{1, 25};
    AVRational soundTb{1, 1};
    int32_t width = 0, height = 0, bits = 24;
    uint8_t palette[1024] = {};
    // What the caller announced at creation. The header waits for these streams, because an AVI
    // header describes all of them and none can be added later.
    bool expectVideo = false, expectSound = false;
    bool headerDone = false;
    bool fullFrames = false;
    // Frames handed in so far, which is also the time of the next one.
    int64_t framesIn = 0;
    // Two clocks for sound: bytes time the chunks written as they come, samples time the frames
    // cut by the parser.
    int64_t soundBytes = 0;
    int64_t soundSamples = 0;
    int64_t soundBytesPerSec = 1;
    int32_t soundRate = 1;
    AVCodecParserContext* parser = nullptr;  // cuts coded sound into the codec's frames
    AVCodecContext* parserCodec = nullptr;
    std::deque<AVPacket*> waiting;  // packets made before the header could be written
    std::string file;

    // Also runs on a half-built writer, as the failure paths of tessel_avi_create delete it. The
    // libav free functions used here accept null.
    ~TesselAviWriter() {
        for (AVPacket* p : waiting) av_packet_free(&p);
        av_parser_close(parser);
        avcodec_free_context(&parserCodec);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        if (out) {
            // avformat_free_context does not close the file, so that is done first while out->pb
            // can still be reached.
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

namespace {

// Packets held while a stream the file expects has not come yet (about 20 s of video at 25 frames/s).
constexpr size_t kMaxWaiting = 500;

// True once each announced stream has been added. A stream that was not announced does not hold
// the header back.
bool Ready(const TesselAviWriter* w) {
    return (!w->expectVideo || w->videoStream) && (!w->expectSound || w->soundStream);
}

// The file on disk is opened here and not in tessel_avi_create, so a writer given up before its
// first output leaves nothing behind. Calling it again after success does nothing.
bool WriteHeader(TesselAviWriter* w) {
    if (w->headerDone) return true;
    if (!w->videoStream && !w->soundStream) {
        report("AVI: the file has no stream to write");
        return false;
    }
    if (int rc = avio_open(&w->out->pb, w->file.c_str(), AVIO_FLAG_WRITE); rc < 0) {
        report(avError(rc) + ": " + w->file);
        return false;
    }
    if (int rc = avformat_write_header(w->out, nullptr); rc < 0) {
        report("AVI header: " + avError(rc));
        return false;
    }
    w->headerDone = true;
    // The queue is emptied before Put writes the packet that set this off, which keeps the packets
    // of each stream in time order.
    while (!w->waiting.empty()) {
        AVPacket* p = w->waiting.front();
        w->waiting.pop_front();
        const AVRational from = p->stream_index == w->videoStream->index ? w->videoTb : w->soundTb;
        // avformat_write_header may replace a stream's time base, so times can be converted only
        // from here on; that is why waiting packets keep the writer's own bases.
        av_packet_rescale_ts(p, from, w->out->streams[p->stream_index]->time_base);
        const int rc = av_interleaved_write_frame(w->out, p);
        // The muxer has taken over the data, but the packet structure made by av_packet_clone is
        // still the writer's to free.
        av_packet_free(&p);
        if (rc < 0) {
            report("AVI write: " + avError(rc));
            return false;
        }
    }
    return true;
}

// Hands a packet (timestamps in the writer's own time base of its stream) to the muxer, or keeps it
// until the header is written.
bool Put(TesselAviWriter* w, AVPacket* p, AVRational tb) {
    // With sound announced but never added, 500 video packets wait and the 501st writes the
    // header. From then on tessel_avi_add_sound refuses, as headerDone is set.
    if (!w->headerDone) {
        // A stream that keeps the others waiting too long is left out of the file.
        const bool ready = Ready(w) || w->waiting.size() >= kMaxWaiting;
        if (ready && !WriteHeader(w)) return false;
        if (!w->headerDone) {
            // The caller's packet is w->pkt, which is about to be reused, so the queue holds a
            // packet of its own that refers to the same data.
            AVPacket* copy = av_packet_clone(p);
            if (!copy) return false;
            w->waiting.push_back(copy);
            av_packet_unref(p);
            return true;
        }
    }
    av_packet_rescale_ts(p, tb, w->out->streams[p->stream_index]->time_base);
    const int rc = av_interleaved_write_frame(w->out, p);
    if (rc < 0) report("AVI write: " + avError(rc));
    return rc >= 0;
}

// Sends a frame (null: the end) to the encoder and writes what comes out; bytes written or -1.
int64_t Encode(TesselAviWriter* w, const AVFrame* f) {
    // After a null frame the encoder accepts no more pictures, so only tessel_avi_close sends one.
    if (int rc = avcodec_send_frame(w->enc, f); rc < 0) {
        report("AVI video encoder: " + avError(rc));
        return -1;
    }
    int64_t bytes = 0;
    for (;;) {
        const int rc = avcodec_receive_packet(w->enc, w->pkt);
        // EAGAIN means the encoder wants another frame first, and EOF that it has been emptied.
        // Both are success, and the result can be 0 when the encoder is holding pictures back.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return bytes;
        if (rc < 0) {
            report("AVI video encoder: " + avError(rc));
            return -1;
        }
        w->pkt->stream_index = w->videoStream->index;
        // The size is read before Put, which empties the packet.
        bytes += w->pkt->size;
        if (!Put(w, w->pkt, w->videoTb)) return -1;
    }
}

}  // namespace

// The order of calls is create, add the streams, write, then close or abandon. Sets up the AVI
// muxer in memory only; null when the name is missing or something cannot be allocated.
extern "C" TesselAviWriter* tessel_avi_create(const char* file, int32_t expect_video, int32_t expect_sound,
                                              int32_t info_reserve) {
    if (!file) return nullptr;
    auto* w = new (std::nothrow) TesselAviWriter;
    if (!w) return nullptr;
    w->file = file;
    w->expectVideo = expect_video != 0;
    w->expectSound = expect_sound != 0;
    if (int rc = avformat_alloc_output_context2(&w->out, nullptr, "avi", file); rc < 0 || !w->out) {
        report("AVI: " + avError(rc));
        delete w;
        return nullptr;
    }
    // Asks the muxer to leave room for metadata in the header; a negative request counts as none.
    w->out->metadata_header_padding = std::max(info_reserve, 0);
    w->pkt = av_packet_alloc();
    if (!w->pkt) {
        delete w;
        return nullptr;
    }
    return w;
}

extern "C" int32_t tessel_avi_add_video(TesselAviWriter* w, const TesselAviVideo* v) {
    // One video stream per file, and none after the header, which has by then fixed the streams.
    if (!w || !v || w->videoStream || w->headerDone) return 0;
    if (v->width < 1 || v->height < 1 || v->rate < 1 || v->scale < 1) return 0;
    w->fullFrames = FullFrames(v->fourcc);
    const Compressor* c = w->fullFrames ? nullptr : FindCompressor(v->fourcc);
    const AVCodec* codec = avcodec_find_encoder_by_name(w->fullFrames ? "rawvideo" : c ? c->encoder : "");
    if (!codec) {
        report("AVI: no compressor for this FourCC");
        return 0;
    }
    w->width = v->width;
    w->height = v->height;
    // Depth 16 is stored as 15, the same layout in SourceFormat. The row size does not change: (15
    // + 7) / 8 and (16 + 7) / 8 are both 2 bytes per pixel.
    w->bits = v->bits == 16 ? 15 : v->bits;
    // 256 entries of three bytes each. The caller's palette is copied, so it need not outlive this
    // call.
    if (v->palette) std::memcpy(w->palette, v->palette, 768);
    const AVRational fps = av_make_q(v->rate, v->scale);
    // The time base is the length of one frame: rate 30000 and scale 1001 give 1001/30000 s. Times
    // can then simply count frames.
    w->videoTb = av_inv_q(fps);
    av_reduce(&w->videoTb.num, &w->videoTb.den, w->videoTb.num, w->videoTb.den, INT32_MAX);
    AVDictionary* options = nullptr;
    // Options come as "name=value:name=value" and are handed to avcodec_open2 below.
    if (v->options) av_dict_parse_string(&options, v->options, "=", ":", 0);
    AVCodecContext* e = avcodec_alloc_context3(codec);
    if (!e) return 0;
    // Stored at once, so that the destructor frees it whichever later step fails.
    w->enc = e;
    e->width = v->width;
    e->height = v->height;
    e->pix_fmt = EncoderFormat(codec, SourceFormat(w->bits));
    e->time_base = w->videoTb;
    e->framerate = fps;
    e->sample_aspect_ratio = AVRational{1, 1};
    e->thread_count = 0;
    e->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (v->key_frame_every > 0) e->gop_size = v->key_frame_every;
    // A data rate takes precedence over quality; with neither, the encoder's own default rate
    // applies.
    if (v->bytes_per_sec > 0) {
        e->bit_rate = int64_t(v->bytes_per_sec) * 8;
    } else if (v->quality >= 0 && c && c->quality) {
        // Quality 10000 is the finest quantiser, 0 the coarsest.
        const int q = 31 - int(int64_t(std::min(v->quality, 10000)) * 30 / 10000);
        // Quality 7500 gives q = 31 - 22 = 9, 10000 gives 1 and 0 gives 31. The flag holds that
        // quantiser fixed, and FF_QP2LAMBDA converts it to the lambda units global_quality is in.
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * q;
    }
    if (w->out->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(e, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        report("AVI video encoder: " + avError(rc));
        return 0;
    }
    AVStream* st = avformat_new_stream(w->out, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, e) < 0) return 0;
    // The FourCC asked for replaces the encoder's own tag, which is how one encoder serves XVID,
    // DIVX and others. For full frames 0 leaves the choice to the muxer.
    st->codecpar->codec_tag = w->fullFrames ? 0 : v->fourcc;
    st->time_base = w->videoTb;
    st->avg_frame_rate = fps;
    w->videoStream = st;
    w->frame = av_frame_alloc();
    if (!w->frame) return 0;
    w->frame->format = e->pix_fmt;
    w->frame->width = e->width;
    w->frame->height = e->height;
    // The buffer is laid out from the format, width and height, so these must be set first.
    if (av_frame_get_buffer(w->frame, 0) < 0) return 0;
    return 1;
}

// The sound arrives already coded, or as PCM, so no encoder is opened: the stream is described
// from the wave format alone.
extern "C" int32_t tessel_avi_add_sound(TesselAviWriter* w, const TesselWaveFormat* f, const uint8_t* extra) {
    if (!w || !f || w->soundStream || w->headerDone) return 0;
    if (f->channels < 1 || f->samples_per_sec < 1 || f->avg_bytes_per_sec < 1 || f->block_align < 1) return 0;
    const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tags, f->format_tag);
    // Tag 1 is PCM, where the codec depends on the sample size as well: 8-bit samples are
    // unsigned, the others are taken as signed 16-bit, little-endian.
    if (f->format_tag == 1)
        id = av_get_pcm_codec(f->bits_per_sample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, 0);
    if (id == AV_CODEC_ID_NONE) {
        report("AVI: unknown wave format tag");
        return 0;
    }
    AVStream* st = avformat_new_stream(w->out, nullptr);
    if (!st) return 0;
    AVCodecParameters* p = st->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = id;
    p->codec_tag = f->format_tag;
    p->sample_rate = int(f->samples_per_sec);
    av_channel_layout_default(&p->ch_layout, f->channels);
    p->bit_rate = int64_t(f->avg_bytes_per_sec) * 8;
    p->block_align = f->block_align;
    p->bits_per_coded_sample = f->bits_per_sample;
    // MPEG audio is stored a frame per chunk with no fixed sample size, so the chunks count frames.
    if (id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_MP2) p->block_align = 0;
    // A layer 3 frame holds 1152 samples at the MPEG-1 rates, 32000 Hz and up, and half as many at
    // the lower ones.
    if (id == AV_CODEC_ID_MP3) p->frame_size = f->samples_per_sec >= 32000 ? 1152 : 576;
    if (id == AV_CODEC_ID_MP2) p->frame_size = 1152;
    if (id == AV_CODEC_ID_AC3) p->frame_size = 1536;
    if (f->extra_size > 0 && extra && id != AV_CODEC_ID_MP3) {
        // The zeroed padding is required by libavcodec, whose bit readers may run past the end of
        // the data. The stream's parameters own the block and free it with the stream.
        p->extradata = static_cast<uint8_t*>(av_mallocz(f->extra_size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p->extradata) return 0;
        std::memcpy(p->extradata, extra, f->extra_size);
        p->extradata_size = f->extra_size;
    }
    // MPEG audio goes in one frame per chunk, as players time it by the frame.
    if (id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_MP2) {
        w->parser = av_parser_init(id);
        w->parserCodec = avcodec_alloc_context3(nullptr);
        if (!w->parser || !w->parserCodec) return 0;
    }
    // One unit is one sample, for both ways of timing in PutSound.
    w->soundTb = AVRational{1, int(f->samples_per_sec)};
    st->time_base = w->soundTb;
    // Set only when nothing more can fail, since Ready and tessel_avi_write_sound take this
    // pointer as the sign of a usable stream.
    w->soundStream = st;
    w->soundBytesPerSec = f->avg_bytes_per_sec;
    w->soundRate = int32_t(f->samples_per_sec);
    return 1;
}

extern "C" int64_t tessel_avi_write_video(TesselAviWriter* w, const uint8_t* pixels) {
    if (!w || !w->enc || !pixels) return -1;
    // The encoder may still hold the previous picture's buffer. This gives the frame a buffer of
    // its own in that case, so that writing the new picture cannot alter the old one.
    if (av_frame_make_writable(w->frame) < 0) return -1;
    const AVPixelFormat src = SourceFormat(w->bits);
    const uint8_t* srcData[4] = {pixels, nullptr, nullptr, nullptr};
    // Rows are expected tightly packed, with no padding to four bytes: 101 pixels at 24 bits are
    // 303 bytes. The pixels carry no size of their own, so height times this must be readable.
    int srcStride[4] = {w->width * ((w->bits + 7) / 8), 0, 0, 0};
    uint32_t pal[256];
    if (src == AV_PIX_FMT_PAL8) {
        // The stored palette has blue first, then green and red; libavutil wants opaque 0xAARRGGBB
        // words. Blue 1, green 2, red 3 becomes 0xFF030201.
        for (int i = 0; i < 256; ++i)
            pal[i] = 0xFF000000u | uint32_t(w->palette[i * 3 + 2]) << 16 |
                     uint32_t(w->palette[i * 3 + 1]) << 8 | w->palette[i * 3];
        srcData[1] = reinterpret_cast<const uint8_t*>(pal);
    }
    if (AVPixelFormat(w->frame->format) == src) {
        av_image_copy(w->frame->data, w->frame->linesize, srcData, srcStride, src, w->width, w->height);
        // For palette pictures the colours are the second plane, and each frame carries them.
        if (src == AV_PIX_FMT_PAL8) std::memcpy(w->frame->data[1], pal, sizeof pal);
    } else {
        // The context is kept between frames and rebuilt only if its parameters change. The
        // returned pointer must replace the old one, which may have been freed.
        w->sws =
            sws_getCachedContext(w->sws, w->width, w->height, src, w->width, w->height,
                                 AVPixelFormat(w->frame->format), SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!w->sws) return -1;
        sws_scale(w->sws, srcData, srcStride, 0, w->height, w->frame->data, w->frame->linesize);
    }
    w->frame->pts = w->framesIn++;
    return Encode(w, w->frame);
}

namespace {

// One chunk of coded sound; its time comes from the samples before it (frames of the parser's length)
// or from the bytes before it at the format's byte rate.
bool PutSound(TesselAviWriter* w, const uint8_t* data, int32_t bytes, int64_t samples) {
    // The packet gets its own padded buffer, because it may wait in the queue long after the
    // caller's data is gone.
    if (av_new_packet(w->pkt, bytes) < 0) return false;
    std::memcpy(w->pkt->data, data, size_t(bytes));
    w->pkt->stream_index = w->soundStream->index;
    // By bytes, at 44100 Hz and 176400 bytes per second, a chunk after 88200 bytes starts at
    // sample 22050, half a second in. Both counters are raised only afterwards, so they stand for
    // the sound before this chunk.
    w->pkt->pts = w->pkt->dts =
        samples > 0 ? w->soundSamples : av_rescale(w->soundBytes, w->soundRate, w->soundBytesPerSec);
    // Coded sound is marked as a key frame throughout, so that a reader may start at any chunk.
    w->pkt->flags |= AV_PKT_FLAG_KEY;
    w->soundBytes += bytes;
    w->soundSamples += samples;
    return Put(w, w->pkt, w->soundTb);
}

// Cuts a run of bytes into whole frames, whatever the caller's block sizes. Null data with 0 bytes
// is the end: the loop body still runs once and the parser gives up the frame it was keeping.
bool ParseSound(TesselAviWriter* w, const uint8_t* data, int32_t bytes) {
    int32_t used = 0;
    do {
        uint8_t* frame = nullptr;
        int size = 0;
        const int n = av_parser_parse2(w->parser, w->parserCodec, &frame, &size, data ? data + used : nullptr,
                                       bytes - used, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (n < 0) return false;
        used += n;
        // The parser reports a frame's length in samples; 1152 stands in when it reports none. A
        // positive number also makes PutSound time the chunk by samples.
        const int64_t samples = w->parser->duration > 0 ? w->parser->duration : 1152;
        if (size > 0 && !PutSound(w, frame, size, samples)) return false;
        // Neither input used nor a frame produced means that another round would change nothing,
        // so the loop ends here.
        if (n == 0 && size == 0) break;
    } while (used < bytes);
    return true;
}

}  // namespace

// The result is the number of bytes taken, not written: part of them may stay in the parser or in
// the waiting queue.
extern "C" int64_t tessel_avi_write_sound(TesselAviWriter* w, const uint8_t* data, int32_t bytes) {
    if (!w || !w->soundStream || !data || bytes < 0) return -1;
    // An empty block must not reach the parser, which would take it as the end of the sound.
    if (bytes == 0) return 0;
    // A parser keeps a partial frame for the next call, or for the end.
    const bool ok = w->parser ? ParseSound(w, data, bytes) : PutSound(w, data, bytes, 0);
    return ok ? bytes : -1;
}

// The writer is deleted whatever the outcome, so the handle must not be used afterwards, not even
// when the result is 0.
extern "C" int32_t tessel_avi_close(TesselAviWriter* w) {
    if (!w) return 0;
    bool ok = true;
    // The encoder and then the parser are emptied before the trailer, since both may still yield
    // packets.
    if (w->enc && Encode(w, nullptr) < 0) ok = false;
    if (ok && w->parser && w->soundStream) ok = ParseSound(w, nullptr, 0);
    // A short file can get here with all its packets still waiting; this opens the file and writes
    // them.
    if (ok && !w->headerDone) ok = WriteHeader(w);
    if (ok && w->headerDone) {
        // The trailer completes the index and the lengths in the header, so it comes after the
        // last packet.
        if (int rc = av_write_trailer(w->out); rc < 0) {
            report("AVI trailer: " + avError(rc));
            ok = false;
        }
    }
    // Output is buffered, and a failed write may show only in the context's stored error, for
    // instance when the disk fills up.
    if (ok && w->out->pb && w->out->pb->error < 0) {
        report("AVI write: " + avError(w->out->pb->error));
        ok = false;
    }
    delete w;
    return ok ? 1 : 0;
}

// Gives up without emptying the encoder or writing a trailer. A file already opened is closed but
// stays on disk, unfinished. Null is allowed.
extern "C" void tessel_avi_abandon(TesselAviWriter* w) {
    delete w;
}
