// Internal: reads MPEG-1/2 video headers (sequence, extension, GOP, user data) out of coded pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessel/tessel_mpeg.h"

namespace tessel {

// Start codes (00 00 01 CODE) of MPEG-1/2 video; slices are 0x01 to kLastSlice, one per row.
enum StartCode : uint8_t {
    kPictureStart = 0x00,
    kLastSlice = 0xAF,
    kUserData = 0xB2,
    kSequenceHeader = 0xB3,
    kExtensionStart = 0xB5,
    kGopStart = 0xB8,
};

// The first four bits after an extension start code.
enum ExtensionId : uint32_t { kSequenceExtension = 1, kPictureCodingExtension = 8 };

// Bits of DATA from bit position POS, most significant first; zero past the end.
uint32_t headerBits(const uint8_t* data, size_t size, size_t pos, int count);

// Calls VISIT(code, payload, payloadSize, offset) for each start code in DATA, in order, until VISIT
// returns false. BYTE is uint8_t or const uint8_t.
template <class Byte, class Visit>
void forEachStartCode(Byte* data, size_t size, Visit visit) {
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] || data[i + 1] || data[i + 2] != 1) continue;
        if (!visit(data[i + 3], data + i + 4, size - i - 4, i)) return;
        i += 3;
    }
}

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
