// Multiplexing: mpg_mplex joins a video and a sound stream into the target's program stream.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tessel/audio_coder.h"
#include "tessel/mpeg_headers.h"

using namespace tessel;

namespace {

// A private folder beside OUTPUT holding the result until it is renamed over OUTPUT.
class SideFolder {
  public:
    explicit SideFolder(const std::string& output) {
        std::filesystem::path out(output);
        std::string dir = out.parent_path().empty() ? "." : out.parent_path().string();
        std::string pattern = dir + "/.mplex-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            folder_ = buf.data();
        else
            error_ = errno;
    }
    ~SideFolder() {
        if (!folder_.empty()) {
            ::unlink(file().c_str());
            ::rmdir(folder_.c_str());
        }
    }
    bool ok() const { return !folder_.empty(); }
    int error() const { return error_; }
    std::string file() const { return folder_ + "/result"; }

  private:
    std::string folder_;
    int error_ = 0;
};

// Where the sound packets come from: the input as it is, or decoded and coded again.
struct SoundSource {
    Input in;
    int index = -1;
    bool recode = false;
    tessel_audio_handle reader = nullptr;
    AudioCoder coder;
    std::deque<AVPacket*> queue;
    bool done = false;
    std::vector<int16_t> pcm;
    int channels = 0;

    ~SoundSource() {
        mpg_audio_close(reader);
        for (AVPacket* p : queue) av_packet_free(&p);
    }
    AVRational timeBase() const { return recode ? coder.ctx()->time_base : in->streams[index]->time_base; }
    // Next packet (owned by the caller), null at the end; FAILED set on errors.
    AVPacket* next(bool& failed);
};

AVPacket* SoundSource::next(bool& failed) {
    if (!recode) {
        Packet pkt(av_packet_alloc());
        while (pkt) {
            int rc = av_read_frame(in.get(), pkt.get());
            if (rc == AVERROR_EOF) return nullptr;
            if (rc < 0) return failed = true, report("Cannot read the sound stream: " + avError(rc)), nullptr;
            if (pkt->stream_index == index) return pkt.release();
            av_packet_unref(pkt.get());
        }
        return failed = true, nullptr;
    }
    auto sink = [this](AVPacket* p) {
        AVPacket* copy = av_packet_clone(p);
        if (copy) queue.push_back(copy);
        return copy != nullptr;
    };
    while (queue.empty() && !done) {
        const int block = 4096;
        pcm.resize(size_t(block) * channels);
        int got = mpg_audio_read(reader, pcm.data(), block);
        if (got < 0) return failed = true, nullptr;
        bool ok = got > 0 ? coder.push(pcm.data(), got, sink) : coder.flush(sink);
        if (!ok) return failed = true, nullptr;
        done = got == 0;
    }
    if (queue.empty()) return nullptr;
    AVPacket* p = queue.front();
    queue.pop_front();
    return p;
}

// Coded silence that carries the sound stream on to the end of the video. The program-stream
// muxer holds back every stream while one of them has less than a pack of data, so a sound that
// ends early would keep the whole rest of the video in memory until the trailer.
class SilenceTail {
  public:
    // Prepares one silent frame in the sound stream's coding; false when that coding cannot be made.
    bool open(const AVCodecParameters* par, AVRational tb) {
        if (par->codec_id != AV_CODEC_ID_MP2 && par->codec_id != AV_CODEC_ID_AC3) return false;
        const int channels = par->ch_layout.nb_channels;
        if (par->sample_rate <= 0 || channels < 1 || channels > 2) return false;
        AudioCoder coder;
        if (!coder.open(par->codec_id, par->sample_rate, channels, par->sample_rate, channels, par->bit_rate))
            return false;
        const int samples = coder.ctx()->frame_size;
        std::vector<int16_t> zeros(size_t(samples) * channels, 0);
        auto keep = [this](AVPacket* p) {
            if (!frame_) frame_.reset(av_packet_clone(p));
            return true;
        };
        if (!coder.push(zeros.data(), samples, keep) || !coder.flush(keep) || !frame_) return false;
        step_ = av_rescale_q(samples, AVRational{1, par->sample_rate}, tb);
        return step_ > 0;
    }
    // The next silent frame, starting at PTS (the sound's time base); null when out of memory.
    AVPacket* at(int64_t pts) const {
        AVPacket* p = av_packet_clone(frame_.get());
        if (!p) return nullptr;
        p->pts = p->dts = pts;
        p->duration = step_;
        return p;
    }
    int64_t step() const { return step_; }

  private:
    Packet frame_;
    int64_t step_ = 0;
};

bool soundSuits(const AVCodecParameters* par, const DiscTarget& t) {
    const bool mpa = par->codec_id == AV_CODEC_ID_MP2 || par->codec_id == AV_CODEC_ID_MP1;
    const bool ac3 = par->codec_id == AV_CODEC_ID_AC3;
    switch (t.codec) {
        case TESSEL_CODEC_MPEG4:
            return mpa || ac3 || par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_AAC;
        case TESSEL_CODEC_H264:
            return par->codec_id == AV_CODEC_ID_AAC;
        case TESSEL_CODEC_MPEG1:
        case TESSEL_CODEC_MPEG2:
            return mpa || par->codec_id == AV_CODEC_ID_MP3 || (ac3 && t.ac3Allowed);
        default:  // disc targets: stereo at the disc's rate, layer II at the disc's bit rate or AC-3
            if (par->ch_layout.nb_channels != 2 || par->sample_rate != t.audioRate) return false;
            if (ac3) return t.ac3Allowed;
            return par->codec_id == AV_CODEC_ID_MP2 && (!t.audioBitRate || par->bit_rate == t.audioBitRate);
    }
}

bool openSound(SoundSource& s, const char* file, const DiscTarget& t) {
    s.in = openInput(file);
    if (!s.in) return false;
    s.index = av_find_best_stream(s.in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s.index < 0) return report(std::string("No sound stream in ") + file + "."), false;
    const AVCodecParameters* par = s.in->streams[s.index]->codecpar;
    if (soundSuits(par, t)) return true;
    // Coded again for the target: AC-3 stays AC-3 where allowed, all else becomes layer II (AAC beside
    // H.264).
    s.recode = true;
    s.reader = mpg_audio_open(file);
    if (!s.reader) return false;
    TesselAudioInfo info{};
    if (!mpg_audio_info(file, &info, nullptr, nullptr)) return false;
    s.channels = info.channels;
    const bool aac = t.video == AV_CODEC_ID_H264;
    bool ac3 = par->codec_id == AV_CODEC_ID_AC3 && t.ac3Allowed && !aac;
    int rate = t.audioRate ? t.audioRate : AudioCoder::codedRate(info.sample_rate);
    int64_t bitRate = ac3 || aac ? 192000 : (t.audioBitRate ? t.audioBitRate : 224000);
    const AVCodecID id = aac ? AV_CODEC_ID_AAC : ac3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2;
    return s.coder.open(id, info.sample_rate, info.channels, rate, t.disc ? 2 : 0, bitRate);
}

// Video packets as the program-stream muxer needs them. The muxer gives a PES packet the time of
// the first packet whose first byte lies in it, which is right when each packet is one access unit:
// a picture with the sequence and GOP headers in front of it, as the demuxer splits them. Each
// packet must carry its own picture's time: the demuxer leaves most pictures without one, and
// their decoding time is a frame early.
//
// On a DVD the muxer begins a VOBU at a key picture at least 0.4 s after the last one began. A GOP
// cut short because the next one had to begin at a given picture (a chapter) would take that VOBU
// start from it; such a GOP joins the VOBU before it instead, while that VOBU stays within 1 s.
class VideoShaper {
  public:
    // Other codings than MPEG-1/2 video (ON false) pass as they are.
    VideoShaper(bool on, AVRational timeBase, AVRational frameRate, bool dvd)
        : on_(on), timeBase_(timeBase), frameRate_(frameRate), dvd_(dvd) {}
    ~VideoShaper() {
        for (AVPacket* p : gop_) av_packet_free(&p);
        for (AVPacket* p : ready_) av_packet_free(&p);
    }
    VideoShaper(const VideoShaper&) = delete;
    VideoShaper& operator=(const VideoShaper&) = delete;

    // Takes PKT over.
    void push(AVPacket* pkt) {
        if (!on_) return ready_.push_back(pkt);
        stamp(pkt);
        if (!dvd_) return ready_.push_back(pkt);
        if ((pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE) endGop(ticks(pkt->pts));
        gop_.push_back(pkt);
    }
    // The input has ended: every packet held becomes ready.
    void finish() { endGop(AV_NOPTS_VALUE); }
    // The next finished packet (owned by the caller), or null.
    AVPacket* pop() {
        if (ready_.empty()) return nullptr;
        AVPacket* p = ready_.front();
        ready_.pop_front();
        return p;
    }

  private:
    int64_t ticks(int64_t pts) const { return av_rescale_q(pts, timeBase_, AVRational{1, 90000}); }
    // The GOP held ends where the next one begins, at NEXT (90 kHz; AV_NOPTS_VALUE at the end).
    void endGop(int64_t next) {
        if (!gop_.empty() && (gop_.front()->flags & AV_PKT_FLAG_KEY) && gop_.front()->pts != AV_NOPTS_VALUE) {
            const int64_t begin = ticks(gop_.front()->pts);
            const bool first = vobuStart_ == AV_NOPTS_VALUE;
            const bool opensVobu = first || begin - vobuStart_ >= kMinVobu;
            const bool shortGop = next != AV_NOPTS_VALUE && next - begin < kMinVobu;
            if (opensVobu && shortGop && !first && next - vobuStart_ <= kMaxVobu)
                gop_.front()->flags &= ~AV_PKT_FLAG_KEY;
            else if (opensVobu)
                vobuStart_ = begin;
        }
        ready_.insert(ready_.end(), gop_.begin(), gop_.end());
        gop_.clear();
    }
    // Display order from the temporal reference, which counts from the first picture of each GOP.
    void stamp(AVPacket* p) {
        int picture = -1;
        forEachStartCode(p->data, size_t(p->size), [&](uint8_t code, const uint8_t* d, size_t n, size_t) {
            if (code == kGopStart) {
                gopBase_ += gopLength_;
                gopLength_ = 0;
            } else if (code == kPictureStart && n >= 2) {
                picture = int(headerBits(d, n, 0, 10));
            }
            return picture < 0;
        });
        if (picture < 0) return;
        gopLength_ = std::max<int64_t>(gopLength_, picture + 1);
        const int64_t index = gopBase_ + picture;
        const AVRational frame = av_inv_q(frameRate_);
        if (anchorPts_ == AV_NOPTS_VALUE) {
            // The first picture's time. The demuxer's guesses for later ones are not kept: an
            // elementary stream has decoding times only, and its first guesses ignore B pictures.
            // A decoding time a frame ahead is never too early for the first picture.
            if (p->dts != AV_NOPTS_VALUE) {
                const int64_t earliest = p->dts + av_rescale_q(1, frame, timeBase_);
                anchorPts_ = p->pts == AV_NOPTS_VALUE ? earliest : std::max(p->pts, earliest);
            } else {
                anchorPts_ = p->pts;
            }
            anchorIndex_ = index;
        }
        if (anchorPts_ != AV_NOPTS_VALUE)
            p->pts = anchorPts_ + av_rescale_q(index - anchorIndex_, frame, timeBase_);
    }

    static constexpr int64_t kMinVobu = 36000, kMaxVobu = 90000;  // 0.4 s and 1 s
    bool on_;
    AVRational timeBase_, frameRate_;
    bool dvd_;
    std::deque<AVPacket*> gop_, ready_;
    int64_t gopBase_ = 0, gopLength_ = 0;
    int64_t anchorPts_ = AV_NOPTS_VALUE, anchorIndex_ = 0;
    int64_t vobuStart_ = AV_NOPTS_VALUE;
};

// The video's rate control figures for the muxer's buffer sizes and mux rate.
void addBufferInfo(AVStream* st, const DiscTarget& t, const AVCodecParameters* par) {
    size_t size = 0;
    AVCPBProperties* props = av_cpb_properties_alloc(&size);
    if (!props) return;
    props->max_bitrate = t.maxRate ? t.maxRate : par->bit_rate;
    props->avg_bitrate = par->bit_rate;
    props->buffer_size = t.vbvBits;
    if (av_stream_add_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, reinterpret_cast<uint8_t*>(props), size) < 0)
        av_free(props);
}

struct Mux {
    ExclusiveOutput out;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    AVRational videoIn{1, 90000}, soundIn{1, 90000};
    int64_t videoStart = AV_NOPTS_VALUE, soundStart = AV_NOPTS_VALUE;

    bool write(AVPacket* p, AVStream* st, AVRational tb, int64_t& start) {
        if (p->pts == AV_NOPTS_VALUE) p->pts = p->dts;
        if (start == AV_NOPTS_VALUE) start = p->pts != AV_NOPTS_VALUE ? p->pts : 0;
        if (p->pts != AV_NOPTS_VALUE) p->pts -= start;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= start;
        av_packet_rescale_ts(p, tb, st->time_base);
        p->stream_index = st->index;
        p->pos = -1;
        int rc = av_interleaved_write_frame(out.ctx(), p);
        if (rc < 0) report(out.whyFailed("Multiplexing failed: " + avError(rc)));
        return rc >= 0;
    }
};

// Seconds from the stream's first packet, for feeding the interleaver in order.
double seconds(const AVPacket* p, AVRational tb, int64_t start) {
    int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (t == AV_NOPTS_VALUE) return 0;
    return (t - (start == AV_NOPTS_VALUE ? t : start)) * av_q2d(tb);
}

// Writes TARGET, which becomes OUTPUT (the name messages give) once it is complete.
bool run(const std::string& target, const std::string& output, const char* videoFile, const char* audioFile,
         int codec) {
    Input vin = openInput(videoFile);
    if (!vin) return false;
    int vIndex = av_find_best_stream(vin.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vIndex < 0) return report(std::string("No video stream in ") + videoFile + "."), false;
    AVStream* vst = vin->streams[vIndex];
    AVRational fr = vst->avg_frame_rate.num ? vst->avg_frame_rate : vst->r_frame_rate;
    DiscTarget t = discTarget(codec, fr.num ? av_q2d(fr) : 25.0);
    SoundSource sound;
    if (audioFile && *audioFile && !openSound(sound, audioFile, t)) return false;

    Mux mux;
    if (!mux.out.open(target, t.muxer, output)) return false;
    AVFormatContext* oc = mux.out.ctx();
    mux.video = avformat_new_stream(oc, nullptr);
    if (!mux.video || avcodec_parameters_copy(mux.video->codecpar, vst->codecpar) < 0) return false;
    mux.video->codecpar->codec_tag = 0;
    mux.video->time_base = vst->time_base;
    mux.video->avg_frame_rate = fr;
    mux.videoIn = vst->time_base;
    if (!t.iso()) addBufferInfo(mux.video, t, vst->codecpar);
    if (sound.index >= 0) {
        mux.sound = avformat_new_stream(oc, nullptr);
        if (!mux.sound) return false;
        if (sound.recode)
            avcodec_parameters_from_context(mux.sound->codecpar, sound.coder.ctx());
        else
            avcodec_parameters_copy(mux.sound->codecpar, sound.in->streams[sound.index]->codecpar);
        mux.sound->codecpar->codec_tag = 0;
        mux.soundIn = sound.timeBase();
        mux.sound->time_base = mux.soundIn;
    }
    AVDictionary* opts = nullptr;
    if (t.video == AV_CODEC_ID_H264) {
        // The index goes in front, so that the file plays while it downloads. The muxer reads the file
        // back by name for that.
        av_dict_set(&opts, "movflags", "+faststart", 0);
        av_freep(&oc->url);
        oc->url = av_strdup(("file:" + target).c_str());
        if (!oc->url) return report("Out of memory."), false;
    } else if (!t.iso()) {
        if (t.packetSize) av_dict_set_int(&opts, "packetsize", t.packetSize, 0);
        if (t.muxRate) av_dict_set_int(&opts, "muxrate", t.muxRate, 0);
        av_dict_set_int(&opts, "preload", t.preloadUs, 0);
        oc->max_delay = 700000;
    }
    bool ok = mux.out.writeHeader(&opts);
    av_dict_free(&opts);
    if (!ok) return false;

    bool failed = false;
    const AVCodecID coding = vst->codecpar->codec_id;
    const bool programStream =
        !t.iso() && (coding == AV_CODEC_ID_MPEG1VIDEO || coding == AV_CODEC_ID_MPEG2VIDEO);
    VideoShaper shaper(programStream, vst->time_base, fr.num ? fr : AVRational{25, 1},
                       t.codec == TESSEL_CODEC_DVD);
    Packet vp;
    bool videoLeft = true, videoEnded = false;
    // The next video packet as the muxer takes it, into VP; false at the end or on failure.
    auto nextVideo = [&]() -> bool {
        for (;;) {
            if (AVPacket* ready = shaper.pop()) {
                vp.reset(ready);
                return true;
            }
            if (videoEnded) return false;
            Packet raw(av_packet_alloc());
            if (!raw) return failed = true, report("Out of memory."), false;
            int rc = av_read_frame(vin.get(), raw.get());
            if (rc < 0 && rc != AVERROR_EOF)
                return failed = true, report("Cannot read the video stream: " + avError(rc)), false;
            if (rc == AVERROR_EOF) {
                videoEnded = true;
                shaper.finish();
            } else if (raw->stream_index == vIndex) {
                shaper.push(raw.release());
            }
        }
    };
    videoLeft = nextVideo();
    AVPacket* ap = sound.index >= 0 ? sound.next(failed) : nullptr;
    SilenceTail silence;
    bool silenceReady = false, silenceTried = false;
    // The last sound packet written, in the sound's time base; the silence goes on from its end.
    int64_t lastSound = AV_NOPTS_VALUE, lastSoundLength = 0;
    auto noteSound = [&](const AVPacket* p) {
        const int64_t when = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (when == AV_NOPTS_VALUE) return;
        lastSound = when;
        lastSoundLength = std::max<int64_t>(p->duration, 0);
    };
    while (!failed && (videoLeft || ap)) {
        if (!ap && videoLeft && mux.sound) {
            if (!silenceTried) {
                silenceTried = true;
                silenceReady = silence.open(mux.sound->codecpar, mux.soundIn);
            }
            if (silenceReady) {
                const int64_t length = lastSoundLength > 0 ? lastSoundLength : silence.step();
                ap = silence.at(lastSound == AV_NOPTS_VALUE ? 0 : lastSound + length);
                if (!ap) {
                    failed = true;
                    report("Out of memory.");
                    break;
                }
            }
        }
        const bool takeVideo = videoLeft && (!ap || seconds(vp.get(), mux.videoIn, mux.videoStart) <=
                                                        seconds(ap, mux.soundIn, mux.soundStart));
        if (takeVideo) {
            if (!mux.write(vp.get(), mux.video, mux.videoIn, mux.videoStart)) failed = true;
            vp.reset();
            videoLeft = !failed && nextVideo();
        } else {
            noteSound(ap);
            if (!mux.write(ap, mux.sound, mux.soundIn, mux.soundStart)) failed = true;
            av_packet_free(&ap);
            ap = failed || silenceTried ? nullptr : sound.next(failed);
        }
    }
    if (ap) av_packet_free(&ap);
    if (failed || mux.videoStart == AV_NOPTS_VALUE) {
        if (!failed) report("The video stream holds no pictures.");
        mux.out.discard();
        return false;
    }
    return mux.out.finish();
}

}  // namespace

extern "C" int32_t mpg_mplex(const char* output, const char* video, const char* audio, int32_t reserved,
                             int32_t codec, int32_t cbr) {
    if (!output || !*output || !video || !*video) return report("No file name given."), 0;
    if (codec < TESSEL_CODEC_MPEG1 || codec > TESSEL_CODEC_H264) {
        report("Unknown MPEG codec code " + std::to_string(codec) + ".");
        return 0;
    }
    SideFolder side(output);
    if (!side.ok())
        return report(std::string("Cannot write beside ") + output + ": " + std::strerror(side.error()) +
                      "."),
               0;
    if (!run(side.file(), output, video, audio, codec)) return 0;
    if (::rename(side.file().c_str(), output) != 0) {
        report(std::string("Cannot replace ") + output + ".");
        return 0;
    }
    return 1;
}
