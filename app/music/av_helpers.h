// Owning pointers for FFmpeg's objects, FFmpeg's error codes as text, and the failure of a step.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

namespace music {

struct AvDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(SwrContext* s) const { swr_free(&s); }
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
template <class T>
using AvPtr = std::unique_ptr<T, AvDeleter>;

inline std::string AvErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// False, with the reason in `error` when the caller wants one.
inline bool FailWith(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace music
