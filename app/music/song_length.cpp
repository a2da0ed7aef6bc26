// Song length by decoding the whole stream with FFmpeg, so that VBR files are measured, not estimated.
#include "app/music/song_length.h"

#include "app/music/av_helpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace music {
bool GetSongLength(const std::string& fileName, double& seconds, std::string* error) {
    // FFmpeg would wait for a writer on a pipe and read a device without end.
    struct stat st;
    if (stat(fileName.c_str(), &st) != 0)
        return FailWith(error, std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return FailWith(error, "not a file");
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, fileName.c_str(), nullptr, nullptr);
    if (rc < 0) return FailWith(error, "not a sound file: " + AvErrorText(rc));
    AvPtr<AVFormatContext> fmt(raw);
    if ((rc = avformat_find_stream_info(fmt.get(), nullptr)) < 0)
        return FailWith(error, "not a sound file: " + AvErrorText(rc));
    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return FailWith(error, "no audio stream");
    AvPtr<AVCodecContext> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0)
        return FailWith(error, "cannot set up the decoder");
    if ((rc = avcodec_open2(dec.get(), codec, nullptr)) < 0) return FailWith(error, AvErrorText(rc));
    AvPtr<AVPacket> pkt(av_packet_alloc());
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!pkt || !frame) return FailWith(error, "out of memory");

    // Samples are counted at each frame's own rate, in case the rate changes mid-stream.
    double total = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            if (frame->sample_rate > 0) total += static_cast<double>(frame->nb_samples) / frame->sample_rate;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec.get(), pkt.get()) >= 0) drain();
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    if (!(total > 0)) return FailWith(error, "no decodable sound");
    seconds = total;
    return true;
}

}  // namespace music
