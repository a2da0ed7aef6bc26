// Internal: reads MPEG-1/2 video headers (sequence, extension, GOP, user data) out of coded pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessel/tessel_mpeg.h"

namespace tessel {

// What a scan of the coded pictures of one stream found.
struct VideoHeaders {
    bool seen = false;  // a sequence header was found
    int width = 0, height = 0;
    int aspectCode = 0, rateCode = 0;
    int64_t bitRate = 0;  // bit/s, largest of all sequence headers (0x3FFFF = variable)
    int vbvBytes = 0;     // largest VBV size
    bool constrainedFlag = false;
    bool mpeg2 = false;
    int profile = 0, level = 0;  // from the sequence extension
    bool escape = false;
    int64_t pictures = 0;
    int64_t codedBytes = 0;  // all video packets together
    int64_t gops = 0, closedGops = 0, gopsAfterSequence = 0;
    int64_t intraPictures = 0, intraWithScanOffsets = 0;
    int maxGopLength = 0;       // pictures between GOP headers, the longest seen
    int64_t picturesInGop = 0;  // running count
    bool secondField = false;   // the next field picture completes a frame
};

// Adds the headers found in one coded picture (one packet as demuxed).
void scanVideoPacket(VideoHeaders& h, const uint8_t* data, size_t size);

// Demuxes every video packet of FILE into H and fills INFO (may be null); false on failure,
// with ABORTED set when PROGRESS asked to stop.
bool scanVideo(const char* file, VideoHeaders& h, TesselMpegInfo* info, tessel_progress_fn progress,
               void* user, bool& aborted);

}  // namespace tessel
