// Fixtures for the MPEG tests: pictures, tones, a full encode-and-multiplex run.
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fixtures {

namespace {
// Makes MPEG streams out of computed pictures and tones, and runs outside commands and the decoder
// to examine them. encodeMovie writes and closes the video, then the sound, and only then
// multiplexes the two files. When a step fails it returns early with an empty output, and error
// messages the library reported meanwhile wait in g_messages for takeMessages. The streams lie in
// a TempDir, so they last only as long as that object.
std::string g_messages;
void collect(const char* message) {
    g_messages += std::string(message) + "\n";
}
// The comma expression registers the collector during static initialisation. It has to stay below
// g_messages, since variables in one file are initialised in order and collect appends to that
// string.
const bool g_installed = (MOSLErrorFuncSet(collect), true);
}  // namespace

std::string takeMessages() {
    (void)g_installed;
    std::string out;
    // Swapping empties the store, so the next call returns only messages that came later.
    out.swap(g_messages);
    return out;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // On failure dir_ is empty, which tells the destructor that there is nothing to delete.
    dir_ = mkdtemp(buf.data()) ? buf.data() : "";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which matters in a destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::vector<uint8_t> picture(int width, int height, int index) {
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x + index * 6);
            p[1] = uint8_t(y * 2 + index * 3);
            // The exclusive or gives 16-pixel blocks: at (20, 40) it is 1 ^ 2 = 3, so 72 before
            // the index is added. The casts wrap sums past 255.
            p[2] = uint8_t(((x / 16) ^ (y / 16)) * 24 + index * 9);
        }
    return bgr;
}

std::vector<int16_t> tone(int rate, int64_t first, int count) {
    std::vector<int16_t> pcm(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        // Time counts from the start of the stream, not of the block, so consecutive blocks join
        // without a jump in the wave.
        double t = double(first + i) / rate;
        pcm[2 * i] = int16_t(9000 * std::sin(2 * M_PI * 440 * t));
        pcm[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * 660 * t));
    }
    return pcm;
}

Encoded encodeMovie(const TempDir& dir, int codec, int width, int height, bool ntsc, int frames,
                    bool highQuality, int audioRate, int hold, const std::vector<int>& gopStarts) {
    Encoded e{dir.path("video.$$$"), dir.path("audio.$$$"), ""};
    const double rate = ntsc ? 30000.0 / 1001 : 25.0;
    tessel_video_handle v = highQuality ? bbmpeg_create(e.video.c_str(), width, height, ntsc ? 4 : 3, codec)
                                        : ffmpeg_video_create(e.video.c_str(), width, height, rate, codec);
    if (!v) return e;
    for (int i = 0; i < frames; ++i) {
        // With hold 40, frames 0 to 39 show picture 0 and frames 40 to 79 picture 1; twelve
        // pictures then repeat. The max keeps a hold of 0 from dividing by zero.
        std::vector<uint8_t> pic = picture(width, height, i / std::max(hold, 1) % 12);
        // The request goes in before the frame is written, so that frame is the one to open the
        // new GOP.
        if (std::find(gopStarts.begin(), gopStarts.end(), i) != gopStarts.end() &&
            !(highQuality ? bbmpeg_begin_gop(v) : ffmpeg_video_begin_gop(v)))
            return e;
        int64_t n = highQuality ? bbmpeg_write(v, pic.data(), pic.size())
                                : ffmpeg_video_write_bgr24(v, pic.data(), pic.size());
        if (n < 0) return e;
    }
    if (!(highQuality ? bbmpeg_close(v) : ffmpeg_video_close(v))) return e;
    tessel_audio_enc_handle a = ffmpeg_audio_create(
        e.audio.c_str(), audioRate, 2, codec == TESSEL_CODEC_DVD ? TESSEL_AUDIO_AC3 : TESSEL_AUDIO_MP2);
    if (!a) return e;
    // 50 PAL frames at 44100 Hz last 2 seconds and need 88200 samples per channel: 21 blocks of
    // 4096 and a last one of 2184.
    const int64_t total = int64_t(frames / rate * audioRate);
    for (int64_t s = 0; s < total; s += 4096) {
        int n = int(std::min<int64_t>(4096, total - s));
        std::vector<int16_t> pcm = tone(audioRate, s, n);
        if (ffmpeg_audio_write(a, pcm.data(), n) < 1) return e;
    }
    if (!ffmpeg_audio_close(a)) return e;
    const bool cbr = codec == TESSEL_CODEC_VCD;
    std::string out = dir.path("out.mpg");
    if (mpg_mplex(out.c_str(), e.video.c_str(), e.audio.c_str(), 0, codec, cbr)) e.output = out;
    return e;
}

int run(const std::string& command, std::string* output) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (output) *output = text;
    // -1 also stands for a command ended by a signal, and cannot be confused with an exit status,
    // which is never negative.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int decodedFrames(const std::string& file) {
    tessel_mpeg_handle h = OpenMPEG(file.c_str());
    if (!h) return -1;
    int32_t w = 0, hgt = 0;
    // Only the size is needed here, to allocate the buffer for the counting loop; the picture
    // itself is freed unread.
    uint8_t* first = GetMPEGFrameFirst(file.c_str(), &w, &hgt);
    if (!first) return CloseMPEG(h), -1;
    GetMPEGFrameFirstFree(first);
    std::vector<uint8_t> buf(size_t(w) * hgt * 3);
    int count = 0;
    while (GetMPEGFrame(h, buf.data(), buf.size())) ++count;
    CloseMPEG(h);
    return count;
}

}  // namespace fixtures
