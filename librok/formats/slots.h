// The settings of one output format (a slot of the output object), filled by the format's descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "librok/imaging/snd_basic.h"

namespace rok {

// Settings of one video output format.
struct QffVideo {
    int32_t format = 0;
    int32_t codec = 0;  // a FourCC for AVI, a small code for the other formats
    std::vector<uint8_t> codecData;
    double frameRate = 0;
    int32_t keepDuration = 0;
    int32_t bitRate = 0;  // kbit/s
    int32_t maxBitRate = 0;
    int32_t minBitRate = 0;
    int32_t keyFrameEvery = 0;
    double quality = 0;
    int32_t aspectRatio = 0;
    int32_t width = 0, height = 0, bpp = 0;
    bool hasDialog = false;
};

// Settings of one audio output format.
struct QffAudio {
    int32_t format = 0;
    int32_t codec = 0;  // a wave format tag for AVI
    std::optional<WaveFmt> outFormat;
    int32_t bitRate = 0;  // kbit/s
    double quality = 0;
    bool hasDialog = false;
    WaveFmt inputPcm = {};  // the input the output format was chosen for
};

}  // namespace rok
