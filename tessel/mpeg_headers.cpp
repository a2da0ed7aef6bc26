// Reads MPEG-1/2 video start-code headers; every field read is bounds-checked against the packet.
#include "tessel/mpeg_headers.h"

#include <algorithm>

namespace tessel {

// Gathers statistics on an MPEG-1/2 video stream from its start-code headers, without decoding
// pictures. scanVideoPacket walks one packet and passes sequence headers and extensions to the
// helpers, which add to the caller's VideoHeaders. The same object must be passed for all packets
// of a stream, in order, since the GOP length and field pairing carry over between calls. Fields
// are read with headerBits by their bit position after the start code.
uint32_t headerBits(const uint8_t* data, size_t size, size_t pos, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++pos) {
        size_t byte = pos >> 3;
        uint32_t b = byte < size ? (data[byte] >> (7 - (pos & 7))) & 1 : 0;
        v = (v << 1) | b;
    }
    return v;
}

namespace {

void sequenceHeader(VideoHeaders& h, const uint8_t* p, size_t n) {
    if (n < 8) return;
    // Size, aspect and rate come from the first sequence header only; bit rate and VBV size keep
    // the largest value of all.
    if (!h.seen) {
        h.width = int(headerBits(p, n, 0, 12));
        h.height = int(headerBits(p, n, 12, 12));
        h.aspectCode = int(headerBits(p, n, 24, 4));
        h.rateCode = int(headerBits(p, n, 28, 4));
        h.constrainedFlag = headerBits(p, n, 61, 1) != 0;
        h.seen = true;
    }
    h.bitRate = std::max<int64_t>(h.bitRate, int64_t(headerBits(p, n, 32, 18)) * 400);
    // The field counts units of 2048 bytes: 112 gives 229376.
    h.vbvBytes = std::max(h.vbvBytes, int(headerBits(p, n, 51, 10)) * 2048);
}

// A field picture pair is one frame: the second field's picture header is not counted.
void pictureCoding(VideoHeaders& h, const uint8_t* p, size_t n) {
    const bool field = headerBits(p, n, 22, 2) != 3;
    if (field && h.secondField) {
        // scanVideoPacket counted this field at its picture header, before the extension showed it
        // to be a second field.
        --h.pictures;
        --h.picturesInGop;
    }
    h.secondField = field && !h.secondField;
}

void extension(VideoHeaders& h, const uint8_t* p, size_t n) {
    if (n >= 4 && headerBits(p, n, 0, 4) == kPictureCodingExtension) return pictureCoding(h, p, n);
    if (n < 6 || headerBits(p, n, 0, 4) != kSequenceExtension) return;  // sequence extension only
    h.mpeg2 = true;
    h.escape = headerBits(p, n, 4, 1) != 0;
    h.profile = int(headerBits(p, n, 5, 3));
    h.level = int(headerBits(p, n, 8, 4));
    int64_t rateExt = headerBits(p, n, 19, 12);
    int vbvExt = int(headerBits(p, n, 32, 8));
    if (rateExt) h.bitRate = std::max<int64_t>(h.bitRate, rateExt << 18 | (h.bitRate / 400 & 0x3FFFF));
    // The extension holds the bits above the header's 10: 1 with a stored 112 gives 1136 units.
    if (vbvExt) h.vbvBytes = std::max(h.vbvBytes, (vbvExt << 10 | (h.vbvBytes / 2048 & 0x3FF)) * 2048);
}

}  // namespace

void scanVideoPacket(VideoHeaders& h, const uint8_t* data, size_t size) {
    h.codedBytes += int64_t(size);
    bool sequenceBefore = false, intra = false;
    forEachStartCode(data, size, [&](uint8_t code, const uint8_t* p, size_t n, size_t) {
        if (code == kSequenceHeader) {
            sequenceHeader(h, p, n);
            sequenceBefore = true;
        } else if (code == kExtensionStart) {
            extension(h, p, n);
        } else if (code == kGopStart && n >= 4) {
            ++h.gops;
            if (headerBits(p, n, 25, 1)) ++h.closedGops;
            // sequenceBefore starts false in each call, so the sequence header must be in the same
            // packet.
            if (sequenceBefore) ++h.gopsAfterSequence;
            h.maxGopLength = std::max<int>(h.maxGopLength, int(h.picturesInGop));
            h.picturesInGop = 0;
        } else if (code == kPictureStart && n >= 2) {
            ++h.pictures;
            ++h.picturesInGop;
            // A second field is left out here, so an intra pair counts once.
            intra = headerBits(p, n, 10, 3) == 1 && !h.secondField;
            if (intra) ++h.intraPictures;
        } else if (code == kUserData && intra && n >= 2 && p[0] == 0x10 && p[1] == 0x0E) {
            ++h.intraWithScanOffsets;
            // Further matching user data in the same picture is not counted again.
            intra = false;
        }
        return true;
    });
    // The last GOP has no following header to close it, so the running count is compared after
    // every packet.
    h.maxGopLength = std::max<int>(h.maxGopLength, int(h.picturesInGop));
}

}  // namespace tessel
