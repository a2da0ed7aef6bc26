// One timed WAV read or write with the library, in seconds.
// Usage: wav_bench read FILE | wav_bench write RAW RATE CHANNELS BITS OUT.wav
// Reading loads every sample through the reader in one-second pieces; writing reads the raw samples
// and writes them as a WAV in one-second sounds, as a converter would hand them over.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "librok/formats/fmt_wav.h"
#include "librok/frame/monitor.h"

using namespace rok;

namespace {

template <class F>
void timed(F&& body) {
    const auto t0 = std::chrono::steady_clock::now();
    Monitored(body, true);
    if (MonGetError().isSet()) {
        std::fprintf(stderr, "failed: %s\n", MonCurrentErrorText().c_str());
        std::exit(1);
    }
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

void readAll(const char* name) {
    WavRec w;
    WAVOpen(&w, name);
    const int32_t piece = int32_t(w.ls.outFormat.samplesPerSec);
    RokSound s{};
    for (;;) {
        WAVLoad(&w, &s, w.pos, piece, kWavLoadContinue);
        if (s.numOfSamples < piece) break;
    }
    SndFree(&s);
    WAVClose(&w);
}

void writeAll(const char* raw, const WaveFmt& f, const char* out) {
    FILE* in = std::fopen(raw, "rb");
    if (!in) std::exit(1);
    WavRec w;
    WAVCreate(&w, out);
    RokSound s{};
    const int64_t piece = int64_t(f.samplesPerSec) * f.blockAlign;
    SndAlloc(&s, piece, __LINE__, "bench.snd");
    s.waveFmt = f;
    for (size_t got; (got = std::fread(s.sndData, 1, size_t(piece), in)) > 0;) {
        s.numOfSamples = int32_t(got / f.blockAlign);
        WAVSave(&w, &s);
    }
    std::fclose(in);
    SndFree(&s);
    WAVClose(&w);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        timed([&] { readAll(argv[2]); });
        return 0;
    }
    if (argc == 7 && std::strcmp(argv[1], "write") == 0) {
        const WaveFmt f = SndWaveFmtMakePCM(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        timed([&] { writeAll(argv[2], f, argv[6]); });
        return 0;
    }
    std::fprintf(stderr, "usage: wav_bench read FILE | wav_bench write RAW RATE CHANNELS BITS OUT.wav\n");
    return 2;
}
