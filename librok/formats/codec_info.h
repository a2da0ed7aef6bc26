// Small helpers the formats use to fill their codec list entries.
#pragma once

#include <cstdint>
#include <cstring>

#include "librok/frame/rok.h"

namespace rok {

// Fills the name, quality and bit rate fields of a codec list entry; a longer name is cut so that
// a zero byte still ends it, and the adjustable flags are set to -1 for yes.
inline void CodecSetName(RokCodecInfo* info, const char* name) {
    std::memset(info->name, 0, sizeof info->name);
    std::strncpy(info->name, name, sizeof info->name - 1);
}

inline void CodecQuality(RokCodecInfo* i, int32_t def, int32_t min, int32_t max) {
    i->qualityAdjustable = -1;
    i->qualityDefault = def;
    i->qualityMin = min;
    i->qualityMax = max;
}

inline void CodecBitRate(RokCodecInfo* i, int32_t def, int32_t min, int32_t max) {
    i->bitRateAdjustable = -1;
    i->bitRateDefault = def;
    i->bitRateMin = min;
    i->bitRateMax = max;
}

}  // namespace rok
