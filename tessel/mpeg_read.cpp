// MPEG reading: stream information, frame-exact sequential decoding and seeking to 24-bit pictures.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tessel/mpeg_common.h"
#include "tessel/mpeg_headers.h"

using namespace tessel;

namespace {

// Reports what an MPEG file holds and decodes its pictures, in order or from a chosen frame, into
// packed 24-bit BGR. The information call walks through every packet and parses headers without
// decoding a picture, whereas the type query only opens the container. Decoding goes through a
// reader that keeps its decoder, its last frame and a display position between calls. Seeking and
// fetching share that position: a seek decodes up to its target and leaves the picture waiting,
// and the next fetch hands it out. There is no index, so going back means opening the file again
// and counting from zero.
constexpr int kMaxSide = 4096;

// Names are compared whole, except for MP4: libavformat gives that demuxer one comma-separated
// list of names, so its beginning is matched.
int streamType(const AVFormatContext* in) {
    const std::string name = in->iformat->name;
    if (name == "mpeg") return TESSEL_STREAM_PROGRAM;
    if (name == "mpegvideo" || name == "m4v" || name == "h261") return TESSEL_STREAM_VIDEO_ES;
    if (name == "mp3" || name == "ac3" || name == "eac3") return TESSEL_STREAM_AUDIO_ES;
    if (name == "mpegts") return TESSEL_STREAM_TRANSPORT;
    if (name.rfind("mov,mp4,", 0) == 0) return TESSEL_STREAM_MP4;
    return TESSEL_STREAM_OTHER;
}

// Gives 0 when the file cannot be examined, which turns off the progress calls within scanVideo's
// loop.
int64_t fileSize(const char* file) {
    struct stat st {};
    return stat(file, &st) == 0 ? int64_t(st.st_size) : 0;
}

}  // namespace

namespace tessel {

// Scans every video packet of FILE; false on failure, ABORTED set when PROGRESS stopped it.
bool scanVideo(const char* file, VideoHeaders& h, TesselMpegInfo* info, tessel_progress_fn progress,
               void* user, bool& aborted) {
    aborted = false;
    Input in = openInput(file);
    if (!in) return false;
    int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return report(std::string("No video stream in ") + file + "."), false;
    const AVCodecParameters* par = in->streams[index]->codecpar;
    const bool mpeg12 = par->codec_id == AV_CODEC_ID_MPEG1VIDEO || par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    const int64_t size = fileSize(file);
    Packet pkt(av_packet_alloc());
    if (!pkt) return report("Out of memory."), false;
    int64_t packets = 0;
    for (;;) {
        int rc = av_read_frame(in.get(), pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return report(std::string("Cannot read ") + file + ": " + avError(rc)), false;
        if (pkt->stream_index == index) {
            ++packets;
            if (mpeg12) scanVideoPacket(h, pkt->data, size_t(pkt->size));
        }
        av_packet_unref(pkt.get());
        // Only video packets move the count, so packets of other streams read while it stands on a
        // multiple of 32 report progress too.
        if (progress && size > 0 && (packets & 31) == 0) {
            double done = double(avio_tell(in->pb)) / double(size);
            if (progress(done < 0 ? 0 : done > 1 ? 1 : done, user)) return aborted = true, false;
        }
    }
    // Filled only once the whole file has been read; a read error or an abort inside the loop
    // leaves the caller's structure as it was.
    if (info) {
        *info = TesselMpegInfo{};
        info->stream_type = streamType(in.get());
        info->has_sound = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
        info->width = h.seen ? h.width : par->width;
        info->height = h.seen ? h.height : par->height;
        // Pictures are counted from the headers for MPEG-1/2; for other codings each video packet
        // counts as one frame.
        info->frames = int32_t(std::min<int64_t>(mpeg12 ? h.pictures : packets, INT32_MAX));
        AVRational fr = in->streams[index]->avg_frame_rate;
        info->frame_rate_code = h.seen ? h.rateCode : (fr.num ? mpegRateCode(av_q2d(fr)) : 0);
        info->bit_rate = int32_t(std::min<int64_t>(h.seen ? h.bitRate : par->bit_rate, INT32_MAX));
        info->mpeg2 = h.mpeg2;
        info->aspect_code = h.aspectCode;
        info->vbv_bytes = h.vbvBytes;
        // Without the first test a stream with no GOP header would count as closed, since 0 equals
        // 0.
        info->closed_gops = h.gops > 0 && h.closedGops == h.gops;
        const bool tvRate = h.rateCode == 3 || h.rateCode == 4;
        info->vcd_compatible = tvRate && h.vbvBytes <= (h.mpeg2 ? 224 : 40) * 1024;
        info->constrained =
            h.mpeg2 ? (!h.escape && (h.profile == 4 || h.profile == 5) && (h.level == 8 || h.level == 10))
                    : h.constrainedFlag;
    }
    // The last report can still abort, and by then the information is already filled in.
    if (progress && progress(1.0, user)) return aborted = true, false;
    return true;
}

}  // namespace tessel

struct TesselMpegReader {
    std::string file;
    StreamDecoder decoder;
    Frame frame;
    SwsContext* sws = nullptr;
    int width = 0, height = 0;
    int64_t next = 0;      // display index of the frame the next decode gives
    bool pending = false;  // r.frame holds the picture a seek landed on

    ~TesselMpegReader() { sws_freeContext(sws); }
};

namespace {

// Serves both the first opening and the rewind in SeekMPEG, so it puts the position back to frame
// 0.
bool openStreams(TesselMpegReader& r) {
    r.next = 0;
    r.pending = false;
    if (!r.decoder.open(r.file, AVMEDIA_TYPE_VIDEO)) return false;
    const AVCodecParameters* par = r.decoder.params();
    if (par->width < 1 || par->height < 1 || par->width > kMaxSide || par->height > kMaxSide)
        return report("Unsupported picture size in " + r.file + "."), false;
    // The size of the first opening stays for the reader's life, because callers size their
    // buffers by it; a rewind must not change it.
    if (!r.width) r.width = par->width, r.height = par->height;
    return true;
}

// Decodes the next picture into r.frame; false at the end or on failure.
bool decodeNext(TesselMpegReader& r) {
    if (r.decoder.next(r.frame.get()) != 1) return false;
    ++r.next;
    return true;
}

bool toBgr(TesselMpegReader& r, uint8_t* bgr) {
    const AVFrame* f = r.frame.get();
    // The decoded frame is checked again, as its size can differ from what the container stated;
    // the scaler then brings it to the reader's fixed size.
    if (f->width < 1 || f->height < 1 || f->width > kMaxSide || f->height > kMaxSide) return false;
    r.sws = sws_getCachedContext(r.sws, f->width, f->height, AVPixelFormat(f->format), r.width, r.height,
                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!r.sws) return report("Cannot convert the decoded picture."), false;
    uint8_t* dst[1] = {bgr};
    // Rows are packed without padding: a width of 720 gives 2160 bytes a row, in line with the
    // size GetMPEGFrame demands.
    const int stride[1] = {r.width * 3};
    return sws_scale(r.sws, f->data, f->linesize, 0, f->height, dst, stride) > 0;
}

}  // namespace

extern "C" {

int32_t GetMPEGInfo(const char* file, TesselMpegInfo* info, tessel_progress_fn progress, void* user) {
    if (!info) return 0;
    *info = TesselMpegInfo{};
    VideoHeaders h;
    bool aborted = false;
    if (!scanVideo(file, h, info, progress, user, aborted)) return aborted ? TESSEL_ABORTED : 0;
    return 1;
}

tessel_mpeg_handle OpenMPEG(const char* file) {
    return newReader<TesselMpegReader>(file, openStreams);
}

// After a seek to 10, next is 11 and the picture waits, so seeking to 10 again returns at once.
// Seeking to 5 then reopens the file and decodes six pictures, 0 to 5.
int32_t SeekMPEG(tessel_mpeg_handle h, int32_t frame) {
    if (!h || frame < 0) return 0;
    // The frame the seek lands on is decoded now, so a seek past the end fails here.
    const int64_t current = h->pending ? h->next - 1 : h->next;
    if (frame < current && !openStreams(*h)) return 0;
    if (frame == current && h->pending) return 1;
    h->pending = false;
    while (h->next <= frame) {
        if (!decodeNext(*h)) return 0;
    }
    // Set only when the target was reached; after a failed seek no picture waits.
    h->pending = true;
    return 1;
}

int32_t GetMPEGFrame(tessel_mpeg_handle h, uint8_t* bgr, size_t size) {
    if (!h || !bgr || size < size_t(h->width) * h->height * 3) return 0;
    // A waiting picture is used without decoding, so a fetch after a seek to 10 gives frame 10 and
    // the one after it frame 11.
    const bool ready = h->pending || decodeNext(*h);
    h->pending = false;
    return ready && toBgr(*h, bgr) ? 1 : 0;
}

void CloseMPEG(tessel_mpeg_handle h) {
    delete h;
}

// The caller owns the block and releases it with GetMPEGFrameFirstFree. Width and height may be
// null and are written only on success.
uint8_t* GetMPEGFrameFirst(const char* file, int32_t* width, int32_t* height) {
    std::unique_ptr<TesselMpegReader> r(OpenMPEG(file));
    if (!r) return nullptr;
    size_t size = size_t(r->width) * r->height * 3;
    auto* block = static_cast<uint8_t*>(malloc(size));
    if (!block) return report("Out of memory."), nullptr;
    if (!GetMPEGFrame(r.get(), block, size)) {
        free(block);
        report(std::string("No picture could be decoded from ") + file + ".");
        return nullptr;
    }
    if (width) *width = r->width;
    if (height) *height = r->height;
    return block;
}

void GetMPEGFrameFirstFree(uint8_t* block) {
    free(block);
}

int32_t mpg_get_type(const char* file) {
    if (!file) return TESSEL_STREAM_UNKNOWN;
    // Only the readers of the MPEG family may read the header: another reader (WAV's, for one) can
    // allocate hundreds of megabytes for a hostile file that is not even ours.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "mpeg,mpegvideo,m4v,h261,mp3,ac3,eac3,mpegts,mov", 0);
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, file, nullptr, &options);
    // Opening leaves the options it did not use in the dictionary, so it is freed before any of
    // the returns below.
    av_dict_free(&options);
    if (rc == AVERROR(EINVAL)) return TESSEL_STREAM_OTHER;  // a container of another kind
    if (rc < 0) return TESSEL_STREAM_UNKNOWN;
    // Takes over the context so that it is closed on return, after streamType has read the name.
    Input in(raw);
    return streamType(raw);
}

}  // extern "C"
