// Times the DVD path of libtessel: a static picture encoded N times, one MP3 decoded and coded, multiplexed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tessel/tessel_mpeg.h"

namespace {

using Clock = std::chrono::steady_clock;
// Produces a DVD stream in three timed stages: one picture is encoded again and again into a
// temporary video file, an MP3 is decoded and coded as AC3 into a second file, and both are
// multiplexed into the output. Each stage reads what the earlier ones closed, so their order
// matters. A failing library call ends the run with code 1.
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}
void onError(const char* message) {
    fprintf(stderr, "tessel: %s\n", message);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: tessel_dvd_bench PICTURE.bgr(720x576) SONG.mp3 OUT.mpg [FRAMES] [hq]\n");
        return 2;
    }
    MOSLErrorFuncSet(onError);
    // 950 frames make 38 seconds at 25 frames a second.
    const int frames = argc > 4 ? atoi(argv[4]) : 950;
    const bool hq = argc > 5 && std::string(argv[5]) == "hq";
    const int w = 720, h = 576;
    std::vector<uint8_t> pic(size_t(w) * h * 3);
    std::ifstream(argv[1], std::ios::binary)
        .read(reinterpret_cast<char*>(pic.data()), std::streamsize(pic.size()));
    const std::string dir = tessel_temp_folder() ? tessel_temp_folder() : "/tmp/";
    const std::string video = dir + "mpv-bench.$$$", audio = dir + "mpa-bench.$$$";
    const auto start = Clock::now();

    // Both encoders share one handle type, so the compiler cannot catch a mix-up: each later call
    // must test hq again and stay with the family that created v.
    tessel_video_handle v = hq ? bbmpeg_create(video.c_str(), w, h, 3, TESSEL_CODEC_DVD)
                               : ffmpeg_video_create(video.c_str(), w, h, 25.0, TESSEL_CODEC_DVD);
    if (!v) return 1;
    (hq ? bbmpeg_set_bitrate : ffmpeg_video_set_bitrate)(v, 6000000, 2500000, 8000000);
    for (int i = 0; i < frames; ++i)
        if ((hq ? bbmpeg_write(v, pic.data(), pic.size())
                : ffmpeg_video_write_bgr24(v, pic.data(), pic.size())) < 0)
            return 1;
    // Closed inside the timed span, so finishing the file counts as video time.
    if (!(hq ? bbmpeg_close(v) : ffmpeg_video_close(v))) return 1;
    const double videoSeconds = since(start);

    const auto soundStart = Clock::now();
    TesselAudioInfo info{};
    tessel_audio_handle in = mpg_audio_open(argv[2]);
    if (!in || !mpg_audio_info(argv[2], &info, nullptr, nullptr)) return 1;
    tessel_audio_enc_handle a =
        ffmpeg_audio_create(audio.c_str(), info.sample_rate, info.channels, TESSEL_AUDIO_AC3);
    if (!a) return 1;
    // Room for 4096 samples per channel, which is 8192 values in stereo; the read and write calls
    // count per channel.
    std::vector<int16_t> pcm(size_t(4096) * info.channels);
    for (int n; (n = mpg_audio_read(in, pcm.data(), 4096)) > 0;)
        if (ffmpeg_audio_write(a, pcm.data(), n) < 1) return 1;
    mpg_audio_close(in);
    if (!ffmpeg_audio_close(a)) return 1;
    const double soundSeconds = since(soundStart);

    const auto muxStart = Clock::now();
    if (!mpg_mplex(argv[3], video.c_str(), audio.c_str(), 0, TESSEL_CODEC_DVD, 0)) return 1;
    const double muxSeconds = since(muxStart);
    // The song's length is samples over rate: 13230000 at 44100 Hz is 300 s. The total runs from
    // the start of the video stage.
    printf("tessel dvd%s: %d frames video %.2f s, sound %.2f s (%.1f s of song), mux %.2f s, total %.2f s\n",
           hq ? " (high quality)" : "", frames, videoSeconds, soundSeconds,
           double(info.samples) / info.sample_rate, muxSeconds, since(start));
    return 0;
}
