// Sound writing: ffmpeg_audio_* write a raw layer II, AC-3 or AAC (ADTS) stream file.
#include <algorithm>
#include <iterator>
#include <string>

#include "tessel/audio_coder.h"

using namespace tessel;

// Encodes 16-bit PCM into a sound file with one stream, behind a C handle. Creating the handle
// checks the format and creates the file at once, but the encoder and the header wait for the
// first write, so the bit rate can be set until then. Writes push samples through the coder, whose
// packets reach the muxer through writePacket. Once failed is set it stays set: later writes are
// refused and closing returns 0. The caller must close the handle even after a failure, because
// only that frees it.
struct TesselAudioEncoder {
    int rate = 0, channels = 0;
    AVCodecID codec = AV_CODEC_ID_MP2;
    int64_t bitRate = 0;
    bool started = false, failed = false;
    AudioCoder coder;
    ExclusiveOutput out;
    AVStream* stream = nullptr;
};

namespace {

bool writePacket(TesselAudioEncoder& e, AVPacket* pkt) {
    // The muxer may change the stream's time base while writing the header, so it is read for each
    // packet.
    av_packet_rescale_ts(pkt, e.coder.ctx()->time_base, e.stream->time_base);
    pkt->stream_index = 0;
    int rc = av_write_frame(e.out.ctx(), pkt);
    if (rc < 0) report(e.out.whyFailed("Cannot write to the sound stream: " + avError(rc)));
    return rc >= 0;
}

bool start(TesselAudioEncoder& e) {
    // The encoder has to be open first: the stream takes its parameters and time base from it.
    if (!e.coder.open(e.codec, e.rate, e.channels, 0, 0, e.bitRate)) return false;
    e.stream = avformat_new_stream(e.out.ctx(), nullptr);
    if (!e.stream) return report("Out of memory."), false;
    avcodec_parameters_from_context(e.stream->codecpar, e.coder.ctx());
    e.stream->time_base = e.coder.ctx()->time_base;
    if (!e.out.writeHeader(nullptr)) return false;
    e.started = true;
    return true;
}

}  // namespace

extern "C" {

tessel_audio_enc_handle ffmpeg_audio_create(const char* file, int32_t rate, int32_t channels, int32_t codec) {
    static const struct {
        int32_t code;
        AVCodecID id;
        const char* muxer;
    } kCodings[] = {{TESSEL_AUDIO_MP2, AV_CODEC_ID_MP2, "mp2"},
                    {TESSEL_AUDIO_AC3, AV_CODEC_ID_AC3, "ac3"},
                    {TESSEL_AUDIO_AAC, AV_CODEC_ID_AAC, "adts"}};
    const auto* coding = std::find_if(std::begin(kCodings), std::end(kCodings),
                                      [codec](const auto& c) { return c.code == codec; });
    if (coding == std::end(kCodings)) {
        report("Unknown sound codec code " + std::to_string(codec) + ".");
        return nullptr;
    }
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8) {
        report("Unsupported sound format for the MPEG audio encoder.");
        return nullptr;
    }
    auto e = std::make_unique<TesselAudioEncoder>();
    e->rate = rate;
    e->channels = channels;
    e->codec = coding->id;
    if (!file || !e->out.open(file, coding->muxer)) return nullptr;
    return e.release();
}

int32_t ffmpeg_audio_set_bitrate(tessel_audio_enc_handle h, int32_t bitRate) {
    if (!h || h->started || bitRate < 8000) return 0;
    h->bitRate = bitRate;
    return 1;
}

int32_t ffmpeg_audio_write(tessel_audio_enc_handle h, const int16_t* pcm, int32_t count) {
    if (!h || !pcm || count < 1 || h->failed) return 0;
    // Keeps the byte count returned below within int32_t: with 8 channels the limit is 134217727,
    // giving 2147483632 bytes. Such a call is refused without setting failed.
    if (count > INT32_MAX / 2 / h->channels) return 0;
    if (!h->started && !start(*h)) return h->failed = true, 0;
    if (!h->coder.push(pcm, count, [h](AVPacket* p) { return writePacket(*h, p); })) {
        h->failed = true;
        return 0;
    }
    return count * h->channels * 2;
}

int32_t ffmpeg_audio_close(tessel_audio_enc_handle h) {
    if (!h) return 0;
    std::unique_ptr<TesselAudioEncoder> owner(h);
    // The header was never written, so destroying owner discards the output, which also deletes
    // the file made at creation.
    if (!h->started) {
        report(h->failed ? "The sound stream is incomplete." : "No sound was written to the stream.");
        return 0;
    }
    bool ok = !h->failed && h->coder.flush([h](AVPacket* p) { return writePacket(*h, p); });
    // Runs even after a failure, so that the trailer is attempted and the file closed.
    if (!h->out.finish()) ok = false;
    return ok ? 1 : 0;
}

}  // extern "C"
