// PCX pictures (Zsoft Paintbrush): one 8-bit plane with a palette or three planes, run-length coded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Reads and writes PCX by way of a header record and a line buffer. PCXOpen_ turns the header into
// a Pcx, from which PCXInfo reports without decoding and PCXLoad_ decodes. Loading checks the
// form, the sides and the file length before it allocates, then expands line by line with a
// decoder that keeps its state in between. Saving splits each line into planes and codes every
// plane by itself. Colours are red first in the file and blue first in memory, so pixels and
// palette are swapped both ways.
constexpr int64_t kHeader = 128;
constexpr int64_t kPalette = 768;
// The count shares its byte with the marker 192, so the largest count byte is 192 + 63 = 255.
constexpr int32_t kMaxRun = 63;

struct Pcx : ImgFile {
    int32_t planes = 0;
    int32_t bitsPerPlane = 0;
    int64_t lineBytes = 0;  // one plane of one line
};

void PCXOpen_(Pcx* p, const char* name) {
    TagScope tag("ConForm.PCXOpen_");
    uint8_t h[kHeader];
    if (StillOpen(p, name, h, kHeader) < kHeader || h[0] != 10) FFFail(MonClass::Image, 2, __LINE__);
    p->bitsPerPlane = h[3];
    p->planes = h[65];
    // The header stores the first and last column, both included: 0 and 639 make 640. Swapped
    // corners can give zero or less, hence the guard on dataBytes below and the size test in
    // PCXInfo.
    p->width = int32_t(Le16(h + 8)) - int32_t(Le16(h + 4)) + 1;
    p->height = int32_t(Le16(h + 10)) - int32_t(Le16(h + 6)) + 1;
    // Other layouts are only marked here, not refused, so that PCXInfo can still describe them;
    // PCXLoad_ refuses them.
    p->supported = p->bitsPerPlane == 8 && (p->planes == 1 || p->planes == 3) && h[2] == 1;
    p->bpp = p->planes * 8;
    p->bytesPerPixel = p->planes;
    p->compressed = true;
    // The line length the header gives; a line never holds fewer bytes than the picture is wide.
    p->lineBytes = Le16(h + 66);
    p->rowBytes = p->lineBytes * p->planes;
    p->dataOffset = kHeader;
    if (p->planes == 1) {
        // The palette is found from the end of the file, as the length of the coded data is not
        // stored.
        p->colourOffset = p->fileSize - kPalette;
        p->colourBytes = kPalette;
    }
    p->dataBytes = p->rowBytes * std::max(p->height, 0);
}

// Run-length decoding that carries a run over from one line to the next.
struct PCXunCmps_ {
    const uint8_t* s;
    const uint8_t* end;
    int64_t pending = 0;  // bytes of the current run still to give
    uint8_t value = 0;

    // Fills `size` bytes; false when the data ends first.
    bool fill(uint8_t* d, int64_t size) {
        uint8_t* full = d + size;
        while (d < full) {
            if (pending) {
                // Takes only what the line still has room for. A run of 10 with 4 bytes left
                // writes 4 and leaves 6 pending for the next call.
                const int64_t n = std::min(pending, int64_t(full - d));
                std::memset(d, value, size_t(n));
                d += n;
                pending -= n;
                continue;
            }
            if (s >= end) return false;
            const uint8_t c = *s++;
            if (c < 192) {
                *d++ = c;
                continue;
            }
            if (s >= end) return false;
            // 197 means five times the next byte. A count byte of exactly 192 gives an empty run:
            // its value byte is consumed and nothing is written.
            pending = c - 192;
            value = *s++;
        }
        return true;
    }
};

// Red, green and blue planes of one line into pixels of blue, green, red.
void PCX24Fix_(const uint8_t* line, int64_t lineBytes, int32_t width, uint8_t* row) {
    for (int32_t x = 0; x < width; ++x) {
        // The planes lie lineBytes apart, padding included. With lineBytes 4, pixel 1 takes blue
        // from byte 9, green from 5 and red from 1.
        row[3 * x] = line[2 * lineBytes + x];
        row[3 * x + 1] = line[lineBytes + x];
        row[3 * x + 2] = line[x];
    }
}

void PCXLoad_(const char* name, Qimg* img) {
    TagScope tag("ConForm.PCXLoad_");
    Pcx p;
    PCXOpen_(&p, name);
    if (!p.supported) FFFail(MonClass::Image, 1, __LINE__);
    StillCheckSides(&p);
    // The copy of each line reads width bytes from every plane, which a shorter plane would not
    // have.
    if (p.lineBytes < p.width) FFFail(MonClass::Image, 9, __LINE__);
    // Before anything is allocated: the file holds what the header declares. Two bytes give at most 63
    // decoded bytes.
    const int64_t tail = p.planes == 1 ? kPalette + 1 : 0;
    // For 6300 decoded bytes that is 100 pairs, so 200 bytes, plus 769 for the palette and the
    // byte before it when there is one plane.
    StillNeed(&p, p.dataOffset, (p.dataBytes + kMaxRun - 1) / kMaxRun * 2 + tail);
    Qimg loaded{};
    ImgAlloc(&loaded, p.width, p.height, p.bpp, __LINE__, "ConForm.PCXLoad_.ih");
    GetCmpsData_(&p);
    const uint8_t* end = p.cmpsData + p.cmpsSize;
    if (p.planes == 1) {
        // Stops the decoder short of the palette, which it would otherwise take for picture data.
        // end[0] is now the byte before the palette and the colours start at end[1].
        end -= kPalette + 1;
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) loaded.palette[3 * i + c] = end[1 + 3 * i + 2 - c];
    }
    std::vector<uint8_t> line(size_t(p.rowBytes));
    PCXunCmps_ decoder{p.cmpsData, end};
    // Image rows are packed without padding, so they can be shorter than the decoded line.
    const int64_t imgRow = int64_t(p.width) * p.planes;
    for (int32_t y = 0; y < p.height; ++y) {
        if (!decoder.fill(line.data(), p.rowBytes)) FFFail(MonClass::Image, 3, __LINE__);
        uint8_t* row = loaded.pixPtr + y * imgRow;
        if (p.planes == 1) {
            std::memcpy(row, line.data(), size_t(p.width));
        } else {
            PCX24Fix_(line.data(), p.lineBytes, p.width, row);
        }
    }
    StillClose(&p);
    StillDeliver(&loaded, img);
}

// One plane line: runs of 2 to 63 equal bytes, single bytes below 192 as themselves, others after 193.
int64_t encodeLine(const uint8_t* s, int64_t n, uint8_t* out) {
    uint8_t* o = out;
    for (int64_t i = 0; i < n;) {
        int64_t run = 1;
        while (i + run < n && run < kMaxRun && s[i + run] == s[i]) ++run;
        // A lone byte of 192 or more needs a count of one, or the decoder would read it as a
        // count. So 200 becomes 193, 200, three times 200 becomes 195, 200, and a lone 5 stays 5.
        if (run >= 2 || s[i] >= 192) *o++ = uint8_t(192 + run);
        *o++ = s[i];
        i += run;
    }
    return o - out;
}

void PCXSave_(const char* name, Qimg* img) {
    TagScope tag("ConForm.PCXSave_");
    Qimg temp{};
    Qimg* use = FFInit(kFmtPCX, img, 1, &temp);
    const int32_t planes = use->bytesPerPixel;
    // Rounds up to an even length: 5 becomes 6, and 6 stays.
    const int64_t lineBytes = (int64_t(use->resX) + 1) / 2 * 2;
    // The remaining bytes are zero, which puts the first column and row at 0; the last ones are
    // therefore the size less one.
    uint8_t h[kHeader] = {10, 5, 1, 8};
    PutLe16(h + 8, uint32_t(use->resX - 1));
    PutLe16(h + 10, uint32_t(use->resY - 1));
    PutLe16(h + 12, uint32_t(use->resX));
    PutLe16(h + 14, uint32_t(use->resY));
    h[65] = uint8_t(planes);
    PutLe16(h + 66, uint32_t(lineBytes));
    const int32_t file = StillCreate(name);
    FWrite(file, h, kHeader);
    // Starts as zeros and only resX bytes of each plane are ever set, so the padding byte is
    // written as 0.
    std::vector<uint8_t> line(size_t(lineBytes) * size_t(planes), 0);
    uint8_t* buf = nullptr;
    // Enough for the worst line, where each byte is a lone value of 192 or more and takes two.
    MemNew(buf, 2 * lineBytes * planes, "ConForm.PCXSave_.imgf.CmpsData");
    for (int32_t y = 0; y < use->resY; ++y) {
        const uint8_t* row = use->pixPtr + int64_t(y) * use->resX * planes;
        for (int32_t x = 0; x < use->resX; ++x)
            for (int32_t c = 0; c < planes; ++c)
                line[size_t(c * lineBytes + x)] = row[x * planes + planes - 1 - c];
        int64_t n = 0;
        // n is both the bytes written so far and the place where the next plane starts.
        for (int32_t c = 0; c < planes; ++c) n += encodeLine(line.data() + c * lineBytes, lineBytes, buf + n);
        FWrite(file, buf, n);
    }
    MemRelease(buf);
    if (planes == 1) {
        // The byte 12 announces the palette and makes the block 769 bytes, the same tail PCXLoad_
        // takes off.
        uint8_t pal[kPalette + 1] = {12};
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) pal[1 + 3 * i + c] = use->palette[3 * i + 2 - c];
        FWrite(file, pal, sizeof pal);
    }
    FClose(file);
    if (use == &temp) ImgFree(&temp);
}

void PCXInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("ConForm.PCXInfo");
    Pcx p;
    PCXOpen_(&p, name);
    StillClose(&p);
    StillInfo(&p, kFmtPCX, p.bitsPerPlane * p.planes, 0, rec);
    rec->hasVideo = p.width > 0 && p.height > 0;
    rec->videoDecodable = rec->hasVideo && p.supported;
}

// Drops the quality and level of the common save signature, since run-length coding has no
// setting.
void pcxSave(const char* name, Qimg* img, double, int32_t) {
    PCXSave_(name, img);
}

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".pcx", "PCX", "Zsoft Paintbrush",
                           "PCX, Zsoft Paintbrush"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".pcx", "PCX", "Zsoft Paintbrush",
                            "PCX, Zsoft Paintbrush"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Run length encoded (RLE)");
}

}  // namespace

extern const FormatDesc kPcxFormat = {
    .id = kFmtPCX,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .info = PCXInfo,
    .load = PCXLoad_,
    .save = pcxSave,
};

}  // namespace rok
