// MPEG sound reading: sample-exact decoding and seeking of MP1/MP2/MP3/AC-3 to 16-bit PCM.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswresample/swresample.h>
}

#include "tessel/mpeg_common.h"

using namespace tessel;

// Decodes a sound file front to back into a buffer of interleaved 16-bit samples and serves reads,
// seeks and length counts from it. openStreams sets or resets the state, refill pulls frames from
// the decoder until samples are buffered, and appendFrame converts them. Reading and skipping both
// consume the buffer by moving bufferPos and position together. Sample counts are per channel, so
// they are multiplied by `channels` wherever the buffer is indexed.
struct TesselAudioReader {
    std::string file;
    StreamDecoder decoder;
    Frame frame;
    SwrContext* swr = nullptr;
    int channels = 0;
    std::vector<int16_t> buffer;  // decoded samples not yet handed out
    size_t bufferPos = 0;         // in samples
    int64_t position = 0;         // sample index of buffer[bufferPos]
    bool ended = false;

    ~TesselAudioReader() { swr_free(&swr); }
    // Divides by `channels`, so it may be called only after openStreams has succeeded.
    size_t buffered() const { return buffer.size() / channels - bufferPos; }
};

namespace {

// Serves both the first open and the return to the start in mpg_audio_seek, so it clears
// everything left from earlier decoding. Freeing the converter sets it to null, which makes
// appendFrame build a new one.
bool openStreams(TesselAudioReader& r) {
    swr_free(&r.swr);
    r.buffer.clear();
    r.bufferPos = 0;
    r.position = 0;
    r.ended = false;
    if (!r.decoder.open(r.file, AVMEDIA_TYPE_AUDIO)) return false;
    const AVCodecParameters* par = r.decoder.params();
    if (par->ch_layout.nb_channels < 1 || par->ch_layout.nb_channels > 8 || par->sample_rate < 1000)
        return report("Unsupported sound format in " + r.file + "."), false;
    r.channels = par->ch_layout.nb_channels;
    return true;
}

// Appends the samples of a decoded frame, in the stream's own rate and channel count.
bool appendFrame(TesselAudioReader& r) {
    AVFrame* f = r.frame.get();
    if (f->ch_layout.nb_channels != r.channels)
        return report("The sound changes its channels midway."), false;
    // Set up from the first decoded frame, when the decoder's sample format is known. Rate and
    // channel layout are equal on both sides, so only the sample format changes and the count is
    // kept.
    if (!r.swr) {
        if (swr_alloc_set_opts2(&r.swr, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(r.swr) < 0)
            return report("Cannot convert the decoded sound."), false;
    }
    // Removes the samples already handed out, so the buffer does not grow with the length of the
    // file.
    if (r.bufferPos > 0) {
        r.buffer.erase(r.buffer.begin(), r.buffer.begin() + r.bufferPos * r.channels);
        r.bufferPos = 0;
    }
    size_t old = r.buffer.size();
    r.buffer.resize(old + size_t(f->nb_samples) * r.channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(r.buffer.data() + old)};
    int got =
        swr_convert(r.swr, out, f->nb_samples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return report("Cannot convert the decoded sound."), false;
    // The buffer was enlarged for the full frame; this cuts it to what was really converted, so no
    // unset samples are handed out.
    r.buffer.resize(old + size_t(got) * r.channels);
    return true;
}

// Decodes until samples are buffered; false at the end or on failure (FAILED tells which).
bool refill(TesselAudioReader& r, bool& failed) {
    failed = false;
    // A loop, because a frame may add no samples.
    while (r.buffered() == 0) {
        if (r.ended) return false;
        int rc = r.decoder.next(r.frame.get());
        if (rc <= 0) {
            r.ended = true;
            failed = rc < 0;
            return false;
        }
        bool ok = appendFrame(r);
        av_frame_unref(r.frame.get());
        if (!ok) return failed = true, false;
    }
    return true;
}

// Drops COUNT samples; false when the stream ends first.
bool skip(TesselAudioReader& r, int64_t count) {
    bool failed = false;
    while (count > 0) {
        if (!refill(r, failed)) return false;
        size_t n = size_t(std::min<int64_t>(count, int64_t(r.buffered())));
        r.bufferPos += n;
        r.position += int64_t(n);
        count -= int64_t(n);
    }
    return true;
}

void describe(const AVFormatContext* in, int index, TesselAudioInfo* info) {
    const AVCodecParameters* par = in->streams[index]->codecpar;
    info->sample_rate = par->sample_rate;
    info->channels = par->ch_layout.nb_channels;
    info->bits = 16;
    info->ac3 = par->codec_id == AV_CODEC_ID_AC3 || par->codec_id == AV_CODEC_ID_EAC3;
    info->layer = par->codec_id == AV_CODEC_ID_MP1   ? 1
                  : par->codec_id == AV_CODEC_ID_MP2 ? 2
                  : par->codec_id == AV_CODEC_ID_MP3 ? 3
                                                     : 0;
    // The version follows from the sample rate: 44100 gives 1, 22050 gives 2 and 11025 gives 3,
    // which stands for MPEG 2.5. AC-3 leaves the field alone.
    if (!info->ac3 && info->layer)
        info->mpeg_version = par->sample_rate >= 32000 ? 1 : par->sample_rate >= 16000 ? 2 : 3;
    // Falls back to the rate of the whole file when the stream has none. The result is in
    // thousands, so 128000 becomes 128.
    int64_t rate = par->bit_rate ? par->bit_rate : in->bit_rate;
    info->bit_rate = int32_t(std::min<int64_t>(rate / 1000, INT32_MAX));
}

}  // namespace

extern "C" {

// The caller owns the handle and must give it to mpg_audio_close.
tessel_audio_handle mpg_audio_open(const char* file) {
    return newReader<TesselAudioReader>(file, openStreams);
}

// Finds the exact length by decoding the whole file, so it takes time on long ones. Returns 1 on
// success, 0 on failure and TESSEL_ABORTED when the callback returns nonzero.
int32_t mpg_audio_info(const char* file, TesselAudioInfo* info, tessel_progress_fn progress, void* user) {
    if (!info) return 0;
    *info = TesselAudioInfo{};
    std::unique_ptr<TesselAudioReader> r(mpg_audio_open(file));
    if (!r) return 0;
    describe(r->decoder.input(), r->decoder.index(), info);
    struct stat st {};
    const int64_t size = stat(file, &st) == 0 ? int64_t(st.st_size) : 0;
    bool failed = false;
    int64_t total = 0;
    for (int step = 0; refill(*r, failed); ++step) {
        total += int64_t(r->buffered());
        // Marks the whole buffer as used, so the next refill decodes a new frame. Without it the
        // loop would count the same samples for ever.
        r->bufferPos = r->buffer.size() / r->channels;
        // Reports every 64th round, the first included. The share done is the input position over
        // the file size; if the size is unknown, only the final 1.0 is reported.
        if (progress && size > 0 && (step & 63) == 0) {
            double done = double(avio_tell(r->decoder.input()->pb)) / double(size);
            if (progress(std::clamp(done, 0.0, 1.0), user)) return TESSEL_ABORTED;
        }
    }
    if (failed) return 0;
    info->samples = total;
    if (progress && progress(1.0, user)) return TESSEL_ABORTED;
    return 1;
}

int32_t mpg_audio_seek(tessel_audio_handle h, int64_t sample) {
    if (!h || sample < 0) return 0;
    // Going back means decoding from the start: from 50000 to 48000 the file is reopened, position
    // becomes 0 and 48000 samples are dropped. Going forward drops only the difference.
    if (sample < h->position && !openStreams(*h)) return 0;
    return skip(*h, sample - h->position) ? 1 : 0;
}

int32_t mpg_audio_format(tessel_audio_handle h, int32_t* sample_rate, int32_t* channels) {
    if (!h || h->channels < 1) return 0;
    if (sample_rate) *sample_rate = h->decoder.params()->sample_rate;
    if (channels) *channels = h->channels;
    return 1;
}

// Fills up to `count` samples per channel, so `pcm` needs room for count times channels values.
// Fewer are returned when the stream ends first, and 0 at its end.
int32_t mpg_audio_read(tessel_audio_handle h, int16_t* pcm, int32_t count) {
    if (!h || !pcm || count < 0) return -1;
    int32_t done = 0;
    bool failed = false;
    while (done < count && refill(*h, failed)) {
        size_t n = std::min<size_t>(size_t(count - done), h->buffered());
        memcpy(pcm + size_t(done) * h->channels, h->buffer.data() + h->bufferPos * h->channels,
               n * h->channels * sizeof(int16_t));
        h->bufferPos += n;
        h->position += int64_t(n);
        done += int32_t(n);
    }
    // Samples decoded before a failure are still delivered; -1 is returned only when there are
    // none.
    return failed && done == 0 ? -1 : done;
}

void mpg_audio_close(tessel_audio_handle h) {
    delete h;
}

}  // extern "C"
