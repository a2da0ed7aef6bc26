// TGA pictures (Truevision Targa): colour-mapped, true-colour and grey, plain and run-length coded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/geom_core.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Reads and writes TGA pictures through the still-file helpers. TGAOpen_ turns the 18-byte header
// into the offsets, sizes and flags of a Tga, and both the load and the info probe start from it.
// A load checks those sizes against the file before it allocates, decodes into a private image,
// turns the rows into normal order and hands the result over as its last step. A save goes the
// other way: FFInit supplies a picture to write, the header and palette go out first, and the rows
// follow from the bottom up, plain or packed by encodeRow.
constexpr int64_t kHeader = 18;
// The low seven bits of a packet's first byte hold its length less one, so neither a run nor a
// literal packet can be longer than this.
constexpr int64_t kMaxRun = 128;

struct Tga : ImgFile {
    int32_t type = 0;
    int32_t mapType = 0;
    int32_t mapLength = 0;
    int32_t mapEntryBits = 0;
    int32_t depth = 0;  // as stored
    bool rightToLeft = false;
};

bool colourMapped(const Tga& t) {
    return t.type == 1 || t.type == 9;
}

bool grey(const Tga& t) {
    return t.type == 3 || t.type == 11;
}

void TGAOpen_(Tga* t, const char* name) {
    TagScope tag("ConForm.TGAOpen_");
    uint8_t h[kHeader];
    if (StillOpen(t, name, h, kHeader) < kHeader) FFFail(MonClass::Image, 2, __LINE__);
    t->type = h[2];
    if (t->type != 1 && t->type != 2 && t->type != 3 && t->type != 9 && t->type != 10 && t->type != 11)
        FFFail(MonClass::Image, 2, __LINE__);
    t->mapType = h[1];
    t->colourFirst = int32_t(Le16(h + 3));
    t->mapLength = int32_t(Le16(h + 5));
    t->mapEntryBits = h[7];
    t->width = int32_t(Le16(h + 12));
    t->height = int32_t(Le16(h + 14));
    t->depth = h[16];
    // The top bit of a 16-bit pixel is not colour, so the picture counts as 15-bit. The depth
    // field keeps the stored 16 for TGAInfo to report.
    t->bpp = t->depth == 16 ? 15 : t->depth;
    t->bytesPerPixel = ImgBytesPerPixel(t->bpp);
    // Colour-mapped pixels are palette indexes of one byte; grey pixels are one byte of grey.
    t->supported = t->bytesPerPixel >= 1 && t->bytesPerPixel <= 4 &&
                   (!(colourMapped(*t) || grey(*t)) || t->depth == 8) && ImgValidDepth(t->bpp);
    t->bottomUp = !(h[17] & 0x20);
    t->rightToLeft = h[17] & 0x10;
    t->compressed = t->type >= 9;
    // A free-form field of h[0] bytes sits between header and colour map. With h[0] = 26 and a map
    // of 256 three-byte entries, the map starts at 44 and the pixels at 44 + 768 = 812.
    t->colourOffset = kHeader + h[0];
    t->colourEntryBytes = (t->mapEntryBits + 7) / 8;
    t->colourBytes = int64_t(t->mapLength) * t->colourEntryBytes;
    t->dataOffset = t->colourOffset + (t->mapType ? t->colourBytes : 0);
    t->rowBytes = int64_t(t->width) * t->bytesPerPixel;
    t->dataBytes = t->rowBytes * t->height;
}

// Colour map entries into the palette from the first index on, as many as fit.
int32_t readColourMap(Tga& t, Qimg* img) {
    if (!t.mapType || t.mapLength == 0) return 0;
    if (t.colourEntryBytes != 2 && t.colourEntryBytes != 3 && t.colourEntryBytes != 4)
        FFFail(MonClass::Image, 1, __LINE__);
    // The palette has 256 places. A map of 100 entries from index 200 gives 56, and one that
    // starts at 300 gives 0 instead of a negative count.
    const int32_t count = std::clamp(256 - t.colourFirst, 0, t.mapLength);
    std::vector<uint8_t> map(size_t(count) * size_t(t.colourEntryBytes));
    FSeek(t.file, t.colourOffset);
    FRead(t.file, map.data(), int64_t(map.size()));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = map.data() + i * t.colourEntryBytes;
        uint8_t* p = img->palette + 3 * (t.colourFirst + i);
        // Two-byte entries hold five bits a colour, lowest bits first in the palette's byte order.
        // The shift leaves the low three bits zero, so a full 31 becomes 248.
        if (t.colourEntryBytes == 2) {
            const uint32_t w = Le16(e);
            p[0] = uint8_t((w & 31) << 3);
            p[1] = uint8_t(((w >> 5) & 31) << 3);
            p[2] = uint8_t(((w >> 10) & 31) << 3);
        } else {
            std::memcpy(p, e, 3);
        }
    }
    return count;
}

// Packets into the pixel memory, cut at the end of the picture; false when the data ends first.
bool decodeRle(const Tga& t, Qimg* img) {
    const int64_t px = t.bytesPerPixel;
    const uint8_t* p = t.cmpsData;
    const uint8_t* end = p + t.cmpsSize;
    uint8_t* d = img->pixPtr;
    uint8_t* full = d + img->totalBytes;
    while (d < full) {
        if (p >= end) return false;
        const uint32_t h = *p++;
        // A first byte of 200 is a run of 73 pixels and one of 5 is six literal pixels. The count
        // is cut to the pixels still free, so an overlong last packet cannot write past the
        // picture. The picture is filled as one stretch of memory, so a packet may cross the end
        // of a row.
        const int64_t n = std::min<int64_t>(h >= 128 ? h - 127 : h + 1, (full - d) / px);
        if (h >= 128) {
            if (end - p < px) return false;
            for (int64_t i = 0; i < n; ++i, d += px) std::memcpy(d, p, size_t(px));
            p += px;
        } else {
            if (end - p < n * px) return false;
            std::memcpy(d, p, size_t(n * px));
            d += n * px;
            p += std::min<int64_t>((h + 1) * px, end - p);
        }
    }
    return true;
}

void TGALoad_(const char* name, Qimg* img) {
    TagScope tag("ConForm.TGALoad_");
    Tga t;
    TGAOpen_(&t, name);
    if (!t.supported) FFFail(MonClass::Image, 1, __LINE__);
    StillCheckSides(&t);
    StillNeed(&t, t.colourOffset, t.mapType ? t.colourBytes : 0);
    // Before anything is allocated: the file holds what the header declares. A run packet of one pixel
    // gives at most 128 pixels.
    const int64_t pixels = int64_t(t.width) * t.height;
    if (t.compressed) {
        // For 1000 pixels of three bytes this asks for 8 packets of 4 bytes, 32 bytes in all, the
        // least that could describe the picture.
        StillNeed(&t, t.dataOffset, (pixels + kMaxRun - 1) / kMaxRun * (1 + t.bytesPerPixel));
    } else {
        StillNeed(&t, t.dataOffset, t.dataBytes);
    }
    Qimg loaded{};
    ImgAlloc(&loaded, t.width, t.height, t.bpp, __LINE__, "ConForm.TGALoad_.ih");
    const int32_t colours = grey(t) ? 0 : readColourMap(t, &loaded);
    if (grey(t)) ImgGreyPalette(&loaded);
    const GeomPlane plane{loaded.pixPtr, t.width, t.height, t.bytesPerPixel};
    if (t.compressed) {
        GetCmpsData_(&t);
        if (!decodeRle(t, &loaded)) FFFail(MonClass::Image, 3, __LINE__);
        // decodeRle leaves the rows in file order, so a bottom-up picture is turned over here, in
        // place. The uncompressed path passes the whole Tga to Dsk2Mem_ and has no flip of its
        // own.
        if (t.bottomUp) GeomFlipV(plane, plane);
    } else {
        Dsk2Mem_(&t, &loaded, 0);
    }
    if (t.rightToLeft) GeomFlipH(plane, plane);
    if (colourMapped(t)) StillCheckIndexes(&loaded, t.colourFirst, colours);
    StillClose(&t);
    // Nothing touches the caller's image before this call, so a load that fails earlier leaves it
    // as it was.
    StillDeliver(&loaded, img);
}

// One row as packets: runs of two or more equal pixels, other pixels in literal packets.
int64_t encodeRow(const uint8_t* s, int64_t n, int64_t px, uint8_t* out) {
    uint8_t* o = out;
    int64_t i = 0, literal = 0;  // pending literal pixels end at i
    // Must run before i moves past a run, because the first pending pixel is found as i - literal.
    // More than 128 pending pixels go out as several packets.
    auto flush = [&] {
        for (int64_t start = i - literal; literal > 0;) {
            const int64_t k = std::min(literal, kMaxRun);
            *o++ = uint8_t(k - 1);
            std::memcpy(o, s + start * px, size_t(k * px));
            o += k * px;
            start += k;
            literal -= k;
        }
    };
    while (i < n) {
        int64_t run = 1;
        while (i + run < n && run < kMaxRun && std::memcmp(s + i * px, s + (i + run) * px, size_t(px)) == 0)
            ++run;
        // The pixels A A A B C become 130, A, 1, B, C: a run of three, then a literal packet of
        // two that the last flush writes.
        if (run >= 2) {
            flush();
            *o++ = uint8_t(128 + run - 1);
            std::memcpy(o, s + i * px, size_t(px));
            o += px;
            i += run;
        } else {
            ++i;
            ++literal;
        }
    }
    flush();
    return o - out;
}

void TGASave_(const char* name, Qimg* img, bool compress) {
    TagScope tag("ConForm.TGASave_");
    Qimg temp{};
    // The result is either the caller's picture or the converted copy in temp, and just the copy
    // is freed at the end.
    Qimg* use = FFInit(kFmtTGA, img, 1, &temp);
    const bool mapped = use->bpp == 8;
    uint8_t h[kHeader + 768] = {};
    h[2] = uint8_t((mapped ? 1 : 2) + (compress ? 8 : 0));
    if (mapped) {
        h[1] = 1;
        PutLe16(h + 5, 256);
        h[7] = 24;
        std::memcpy(h + kHeader, use->palette, 768);
    }
    PutLe16(h + 12, uint32_t(use->resX));
    PutLe16(h + 14, uint32_t(use->resY));
    h[16] = uint8_t(use->bytesPerPixel * 8);
    h[17] = use->bpp == 32 ? 8 : 0;  // alpha bits; bottom-left origin
    const int32_t file = StillCreate(name);
    FWrite(file, h, kHeader + (mapped ? 768 : 0));
    if (!compress) {
        Mem2Dsk_(file, use, 0);
    } else {
        const int64_t rowBytes = int64_t(use->resX) * use->bytesPerPixel;
        uint8_t* buf = nullptr;
        // The worst case is a packet byte for each pixel, and a pixel has at least one byte, so
        // twice the row is enough.
        MemNew(buf, 2 * rowBytes + 2, "ConForm.TGASave_.imgf.CmpsData");
        // Rows go out last to first to match the bottom-left origin set in h[17]. Each is packed
        // alone, so no packet crosses a row end.
        for (int32_t y = use->resY - 1; y >= 0; --y) {
            const int64_t n = encodeRow(use->pixPtr + y * rowBytes, use->resX, use->bytesPerPixel, buf);
            FWrite(file, buf, n);
        }
        MemRelease(buf);
    }
    FClose(file);
    if (use == &temp) ImgFree(&temp);
}

void TGAInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("ConForm.TGAInfo");
    Tga t;
    TGAOpen_(&t, name);
    StillClose(&t);
    StillInfo(&t, kFmtTGA, t.depth, 1, rec);
    // Colour-mapped pixels of 16 bits show the difference between the two flags: the depth is in
    // range, so hasVideo is set, but they are not supported, so videoDecodable stays false.
    rec->hasVideo = t.depth >= 1 && t.depth <= 32;
    rec->videoDecodable = rec->hasVideo && t.supported && t.width > 0 && t.height > 0;
}

void tgaSave(const char* name, Qimg* img, double, int32_t codec) {
    TGASave_(name, img, codec != 0);
}

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".tga.targa", "TGA", "Truevision Targa",
                           "TGA, Truevision Targa"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".tga", "TGA", "Truevision Targa",
                            "TGA, Truevision Targa"};
constexpr FFDepthRow kDepth = {{8, 15, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 1;  // run-length encoded
    slot->hasDialog = true;
}

int32_t videoCodecCount() {
    return 2;
}

bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    return DlgChooseValue("TGA Video Codec", {{"RLE Compressed", 1}, {"Uncompressed", 0}}, slot->codec);
}

}  // namespace

// A const object at namespace scope is private to its source file by default, and extern makes
// this one visible to others.
extern const FormatDesc kTgaFormat = {
    .id = kFmtTGA,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoDialog = videoDialog,
    .info = TGAInfo,
    .load = TGALoad_,
    .save = tgaSave,
};

}  // namespace rok
