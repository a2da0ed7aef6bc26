// Internal helpers shared by the MPEG families: messages, exclusive files, disc targets.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <string>

#include "tessel/tessel_mpeg.h"

namespace tessel {

// Sends one line to the installed handler (MOSLErrorFuncSet).
void report(const std::string& message);
// "what: FFmpeg error text" for a negative libav* result.
std::string avError(int code);

// Owners for the libav* objects, so every early return frees them.
struct CodecCtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct InputFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using CodecCtx = std::unique_ptr<AVCodecContext, CodecCtxFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Input = std::unique_ptr<AVFormatContext, InputFree>;

// Opens FILE for demuxing and reads its stream info; reports and returns null on failure.
Input openInput(const char* file);

// One stream of a file, demuxed and decoded in order. Damaged packets are skipped, as players do.
class StreamDecoder {
  public:
    // Opens the best stream of TYPE in FILE; false (reported) on failure.
    bool open(const std::string& file, AVMediaType type);
    AVFormatContext* input() const { return in_.get(); }
    int index() const { return index_; }
    const AVCodecParameters* params() const { return in_->streams[index_]->codecpar; }
    // Decodes the next frame into FRAME: 1, 0 at the end, -1 on failure.
    int next(AVFrame* frame);

  private:
    std::string file_;
    Input in_;
    int index_ = -1;
    CodecCtx dec_;
    Packet pkt_;
    bool inputDone_ = false;
};

// A new reader R (with members file and frame) of FILE, opened by OPEN; null (reported) on failure.
template <class R, class Open>
R* newReader(const char* file, Open open) {
    if (!file || !*file) return report("No file name given."), nullptr;
    auto r = std::make_unique<R>();
    r->file = file;
    r->frame.reset(av_frame_alloc());
    if (!r->frame) return report("Out of memory."), nullptr;
    return open(*r) ? r.release() : nullptr;
}

// A libavformat output writing into a file created with O_EXCL (no link following).
class ExclusiveOutput {
  public:
    ExclusiveOutput() = default;
    ExclusiveOutput(const ExclusiveOutput&) = delete;
    ExclusiveOutput& operator=(const ExclusiveOutput&) = delete;
    ~ExclusiveOutput();
    // Creates PATH and an output context of FORMAT on it; messages name SHOWNAS when given (the file
    // the user knows, for a file that is renamed to it at the end).
    bool open(const std::string& path, const char* format, const std::string& shownAs = {});
    // "no space left on device: PATH" once a write has failed, else OTHERWISE.
    std::string whyFailed(const std::string& otherwise) const;
    AVFormatContext* ctx() const { return fmt_; }
    // Writes the trailer and closes; true when every write succeeded.
    bool finish();
    // Closes without a trailer and removes the file.
    void discard();

  private:
    static int writePacket(void* opaque, uint8_t* buf, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    void freeContext();
    int fd_ = -1;
    int writeErrno_ = 0;  // of the first failed write
    bool headerWritten_ = false;
    std::string path_, shown_;
    AVFormatContext* fmt_ = nullptr;

  public:
    // Writes the header with OPTIONS (left entries are unused options); reports failure.
    bool writeHeader(AVDictionary** options);
};

// The encoding and multiplexing parameters of one target (codec code + TV norm).
struct DiscTarget {
    int codec = 0;              // TESSEL_CODEC_*
    bool ntsc = false;          // 525-line variant
    bool disc = false;          // VCD, SVCD or DVD
    int width = 0, height = 0;  // required frame size (disc targets)
    int ntscHeight = 0;         // the 525-line height (table rows only)
    AVCodecID video = AV_CODEC_ID_MPEG1VIDEO;
    int64_t bitRate = 0, minRate = 0, maxRate = 0;  // bit/s defaults and ceiling
    int vbvBits = 0;
    int gop = 15;
    bool closedGop = false;
    bool scanOffset = false;
    const char* muxer = "mpeg";
    int packetSize = 0;
    int64_t muxRate = 0;  // bit/s, 0 = computed by the muxer
    int preloadUs = 500000;
    // Sound the target accepts.
    int audioRate = 0;         // 0 = any legal rate
    int64_t audioBitRate = 0;  // required bit rate of layer II (0 = any)
    bool ac3Allowed = true;
    // An MP4 file rather than an MPEG stream.
    bool iso() const { return video == AV_CODEC_ID_MPEG4 || video == AV_CODEC_ID_H264; }
};

// Parameters for CODEC at frame rate RATE (frames/s; 29.97 selects NTSC).
DiscTarget discTarget(int codec, double rate);
// Same with the norm given directly.
DiscTarget discTarget(int codec, bool ntsc);

// The MPEG frame rate table (index 1..8) and the code nearest to RATE.
AVRational mpegFrameRate(int code);
int mpegRateCode(double rate);

}  // namespace tessel
