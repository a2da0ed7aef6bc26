// Song decoding for the player: FFmpeg reads and decodes, swresample brings every song to one format.
#include "app/music/audio_decode.h"

#include "app/music/av_helpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>

namespace music {
namespace {

// The decoder of one audio stream and the converter to the playing format.
struct SongReader {
    // Members are destroyed in reverse order: the converter first, then the decoder, and the file
    // last.
    AvPtr<AVFormatContext> fmt;
    AvPtr<AVCodecContext> dec;
    AvPtr<SwrContext> swr;
    int stream = -1;

    bool open(const std::string& path, std::string* error) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
            return FailWith(error, "cannot open the file");
        // Ownership is taken only after success, because avformat_open_input frees the context
        // itself when it fails.
        fmt.reset(raw);
        if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return FailWith(error, "not a sound file");
        const AVCodec* codec = nullptr;
        // Picks one audio stream together with its decoder; packets of other streams, such as a
        // cover picture, are dropped by DecodeSong().
        stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0 || !codec) return FailWith(error, "no sound in the file");
        dec.reset(avcodec_alloc_context3(codec));
        // The stream's parameters must be in the context before it is opened, since some decoders
        // need the setup data stored in the header.
        if (!dec || avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0 ||
            avcodec_open2(dec.get(), codec, nullptr) < 0)
            return FailWith(error, "cannot decode the sound");
        return true;
    }

    // The converter follows the decoded frames, whose format may differ from the stream header.
    bool convert(AVFrame* frame, DecodedSong& out) {
        // Made from the first decoded frame and kept for the following ones, because a resampler
        // carries samples over from one frame to the next.
        if (!swr) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            SwrContext* s = nullptr;
            if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_S16, kPlayRate,
                                    const_cast<AVChannelLayout*>(&frame->ch_layout),
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                    nullptr) < 0)
                return false;
            swr.reset(s);
            if (swr_init(swr.get()) < 0) return false;
        }
        // Sample frames still allowed under the cap. A full song is no failure: the rest of the
        // sound is left out and the result stays usable.
        const int64_t room = kMaxPlayFrames - out.frames();
        if (room <= 0) return true;
        // An upper bound, not the exact count: 1152 samples at 48000 Hz become about 1058 at 44100
        // Hz, plus whatever the converter still holds.
        const int capacity = swr_get_out_samples(swr.get(), frame->nb_samples);
        if (capacity <= 0) return true;
        const size_t at = out.samples.size();
        // The vector grows to the bound so that the converter can write straight into it; the
        // surplus is cut off below. The pointer is taken after the resize, which may move the
        // samples.
        out.samples.resize(at + static_cast<size_t>(capacity) * kPlayChannels);
        auto* dst = reinterpret_cast<uint8_t*>(out.samples.data() + at);
        const int got = swr_convert(swr.get(), &dst, capacity,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        // A negative result is an error and keeps nothing, which brings the vector back to its old
        // length; a result larger than the room is cut at the cap. The clamp needs room > 0,
        // ensured above.
        const int64_t kept = std::clamp<int64_t>(got, 0, room);
        out.samples.resize(at + static_cast<size_t>(kept) * kPlayChannels);
        return got >= 0;
    }
};

}  // namespace

int64_t DecodedSong::filePositionAt(int64_t frame) const {
    if (frame >= frames() || filePositions.empty()) return fileSize;
    // Pairing the frame with INT64_MAX puts the search behind every entry starting at that same
    // frame, so the one before it is the last entry starting at or before the frame. With entries
    // (0, 100), (1152, 517) and (2304, 935), frame 1152 finds the third entry and steps back to
    // 517.
    auto it = std::upper_bound(filePositions.begin(), filePositions.end(), std::make_pair(frame, INT64_MAX));
    if (it == filePositions.begin()) return 0;
    return std::clamp<int64_t>(std::prev(it)->second, 0, fileSize);
}

bool DecodeSong(const std::string& path, DecodedSong& out, std::string* error) {
    out = DecodedSong{};
    SongReader reader;
    if (!reader.open(path, error)) return false;
    // avio_size is negative when the size is unknown; it is stored as 0, which also keeps the
    // clamp in filePositionAt() valid.
    out.fileSize = std::max<int64_t>(avio_size(reader.fmt->pb), 0);
    AvPtr<AVPacket> pkt(av_packet_alloc());
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!pkt || !frame) return FailWith(error, "out of memory");
    // Offset of the latest packet that had one. FFmpeg marks an unknown position with a negative
    // number, and the previous offset then stays in use.
    int64_t packetPos = 0;
    bool converted = true;
    // One packet may yield several frames or none, so frames are fetched until the decoder has no
    // more. The position is noted before converting, while out.frames() is still the index of the
    // first sample this frame will add.
    auto drain = [&] {
        while (converted && avcodec_receive_frame(reader.dec.get(), frame.get()) == 0) {
            out.filePositions.emplace_back(out.frames(), packetPos);
            converted = reader.convert(frame.get(), out);
            av_frame_unref(frame.get());
        }
    };
    // A read error ends the loop just as the end of the file does, and the sound decoded so far is
    // kept.
    while (converted && out.frames() < kMaxPlayFrames && av_read_frame(reader.fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == reader.stream) {
            if (pkt->pos >= 0) packetPos = pkt->pos;
            // A packet the decoder rejects is skipped, so a damaged spot does not end the song.
            if (avcodec_send_packet(reader.dec.get(), pkt.get()) >= 0) drain();
        }
        // Needed for packets of other streams too, as each one read holds a reference to its data.
        av_packet_unref(pkt.get());
    }
    // The null packet tells the decoder that the input has ended, so it hands out the frames it
    // was holding back; without it the end of the song could be missing.
    avcodec_send_packet(reader.dec.get(), nullptr);
    drain();
    if (!converted) return FailWith(error, "cannot convert the sound");
    if (out.frames() == 0) return FailWith(error, "no decodable sound");
    return true;
}

}  // namespace music
