// What the WAV tests share: whole files in and out, and sounds written and read through the WAV unit.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "librok/formats/fmt_wav.h"
#include "tests/librok/formats/format_test_support.h"

namespace rok::test::wav {

using Bytes = std::vector<uint8_t>;

inline Bytes fileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void putFile(const std::string& name, const Bytes& b) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Writes the sounds (all of format F) to NAME, coded to TARGET when given.
inline MonStatus writeWav(const std::string& name, const WaveFmt& f, const std::vector<Bytes>& sounds,
                          const WaveFmt* target = nullptr) {
    WavRec w;
    return runMonitored([&] {
        WAVCreate(&w, name.c_str(), target);
        for (const Bytes& b : sounds) {
            if (b.empty()) continue;
            RokSound s{};
            SndAlloc(&s, int64_t(b.size()), __LINE__, "test.snd");
            std::memcpy(s.sndData, b.data(), b.size());
            s.waveFmt = f;
            s.numOfSamples = int32_t(b.size() / f.blockAlign);
            WAVSave(&w, &s);
            SndFree(&s);
        }
        WAVClose(&w);
    });
}

struct Read {
    MonStatus st;
    WaveFmt fmt{};
    int64_t samples = 0;
    Bytes data;
};

// Opens NAME and loads every sample in pieces of PIECE frames.
inline Read readWav(const std::string& name, int32_t piece = 10000) {
    Read r;
    WavRec w;
    r.st = runMonitored([&] {
        WAVOpen(&w, name.c_str());
        r.fmt = w.ls.outFormat;
        r.samples = w.outSamples;
        for (int i = 0; i < 100000; ++i) {
            RokSound s{};
            WAVLoad(&w, &s, w.pos, piece, kWavLoadContinue);
            const int64_t n = SndBytesInUse(&s);
            r.data.insert(r.data.end(), s.sndData, s.sndData + n);
            SndFree(&s);
            if (n < int64_t(piece) * r.fmt.blockAlign) break;  // the end: one more load is refused
        }
        WAVClose(&w);
    });
    return r;
}

}  // namespace rok::test::wav
