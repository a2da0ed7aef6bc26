// BMP and DIB pictures: Windows and OS/2 headers, 1 to 32 bits, run-length coding and bit fields.
#include <algorithm>
#include <bit>
#include <cstring>

#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Reads BMP files into pictures of 8 to 32 bits and writes them uncompressed. DIBOpen_ parses the
// headers into a Bmp and lets chooseLayout settle the delivered depth; DIBInfo stops there and
// only reports. DIBLoad_ goes on to check the sides and the file length, allocates, reads the
// colour table, and then either runs decodeRle or streams the rows through a converter picked by
// the layout. DIBSave_ is separate: it builds the whole header in memory and writes it ahead of
// the rows.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6;
constexpr int64_t kFileHeader = 14;
constexpr int64_t kMaxInfoHeader = 124;  // the fifth version, the longest in use

// AsStored rows need no converter; each other value selects one in DIBLoad_.
enum class Layout { AsStored, Bits1, Bits4, Masked };

// bits is the depth in the file, while the inherited bpp is the depth delivered: a 4-bit file has
// bits 4 and bpp 8. unmask casts its ImgFile back to this type, so it may only be given a Bmp.
struct Bmp : ImgFile {
    int32_t bits = 0;  // as stored
    uint32_t compression = kBiRgb;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    int32_t colours = 0;     // colour table entries
    Layout layout = Layout::AsStored;
};

// Leaves the alpha mask out; callers that care test masks[3] themselves.
bool masksAre(const Bmp& b, uint32_t r, uint32_t g, uint32_t bl) {
    return b.masks[0] == r && b.masks[1] == g && b.masks[2] == bl;
}

// The depth delivered for the stored bits and masks, and how stored rows become image rows.
void chooseLayout(Bmp& b) {
    const bool fields = b.compression == kBiBitFields || b.compression == kBiAlphaBitFields;
    b.layout = b.bits == 1 ? Layout::Bits1 : b.bits == 4 ? Layout::Bits4 : Layout::AsStored;
    b.bpp = b.bits <= 8 ? 8 : b.bits;
    // Plain 16-bit data counts as 5-5-5 and is delivered as 15 bits. Only the exact 5-6-5 masks
    // give 16, and other masks, or any alpha mask, send the rows through unmask.
    if (b.bits == 16) {
        b.bpp = 15;
        if (fields && masksAre(b, 0xF800, 0x07E0, 0x001F) && !b.masks[3])
            b.bpp = 16;
        else if (fields && !(masksAre(b, 0x7C00, 0x03E0, 0x001F) && !b.masks[3]))
            b.layout = Layout::Masked;
    }
    if (b.bits == 32 && fields && !masksAre(b, 0xFF0000, 0xFF00, 0xFF)) b.layout = Layout::Masked;
    if (b.bits == 32 && fields && b.masks[3] && b.masks[3] != 0xFF000000u) b.layout = Layout::Masked;
    // Unmasked rows hold whole bytes per component. 16-bit pixels with masks for 4-4-4 become 24
    // bits, with an added alpha mask 32. bytesPerPixel is derived last because it depends on this
    // final depth.
    if (b.layout == Layout::Masked) b.bpp = b.masks[3] || b.bits == 32 ? 32 : 24;
    b.bytesPerPixel = ImgBytesPerPixel(b.bpp);
}

bool compressionFits(uint32_t compression, int32_t bits) {
    switch (compression) {
        case kBiRgb:
            return true;
        case kBiRle8:
            return bits == 8;
        case kBiRle4:
            return bits == 4;
        case kBiBitFields:
        case kBiAlphaBitFields:
            return bits == 16 || bits == 32;
        default:
            return false;
    }
}

// Reads and checks the headers.
void DIBOpen_(Bmp* b, const char* name) {
    TagScope tag("ConForm.DIBOpen_");
    uint8_t h[kFileHeader + kMaxInfoHeader + 16];
    const int64_t got = StillOpen(b, name, h, sizeof h);
    // The shortest file accepted has the 14-byte file header and the 12-byte OS/2 header.
    if (got < kFileHeader + 12 || h[0] != 'B' || h[1] != 'M') FFFail(MonClass::Image, 2, __LINE__);
    const int64_t headerSize = Le32(h + 14);
    b->dataOffset = Le32(h + 10);
    int64_t width = 0, height = 0;
    int64_t afterHeader = kFileHeader + headerSize;
    // This header has 16-bit sides, no compression field and no sign for the row order, so
    // compression keeps its default and the rows count as bottom-up.
    if (headerSize == 12) {
        b->os2 = true;
        width = Le16(h + 18);
        height = Le16(h + 20);
        b->bits = int32_t(Le16(h + 24));
    } else {
        // Sixteen bytes are just enough to reach the end of the bit depth at file offset 30.
        if (headerSize < 16 || headerSize > b->fileSize) FFFail(MonClass::Image, 2, __LINE__);
        // Fields beyond the declared header must read as zero, not as the masks, colours or pixels
        // that follow it. With a 16-byte header the compression field is cleared this way and
        // becomes kBiRgb.
        if (headerSize < kMaxInfoHeader) std::memset(h + afterHeader, 0, size_t(kMaxInfoHeader - headerSize));
        width = int32_t(Le32(h + 18));
        height = int32_t(Le32(h + 22));
        b->bits = int32_t(Le16(h + 28));
        b->compression = Le32(h + 30);
        if (b->compression == kBiBitFields || b->compression == kBiAlphaBitFields) {
            if (headerSize >= 52) {
                for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i) b->masks[i] = Le32(h + 54 + 4 * i);
            } else {
                // The masks follow a short header.
                const int n = b->compression == kBiAlphaBitFields ? 4 : 3;
                uint8_t m[16] = {};
                // The masks have to be read from the file again, because the clearing above has
                // wiped them from h.
                FSeek(b->file, afterHeader);
                if (FReadUpTo(b->file, m, 4 * n) < 4 * n) FFFail(MonClass::Image, 9, __LINE__);
                for (int i = 0; i < n; ++i) b->masks[i] = Le32(m + 4 * i);
                // The colour table begins after the masks: with a 40-byte header and three masks,
                // at 54 + 12 = 66.
                afterHeader += 4 * n;
            }
        }
    }
    // A negative height marks rows stored from the top down. The sign is removed in 64 bits
    // because the smallest 32-bit value has no positive counterpart in 32 bits.
    b->bottomUp = height >= 0;
    height = height < 0 ? -height : height;
    b->width = int32_t(std::min<int64_t>(width, INT32_MAX));
    b->height = int32_t(std::min<int64_t>(height, INT32_MAX));
    b->compressed = b->compression == kBiRle8 || b->compression == kBiRle4;
    // Recorded rather than failed on, so that DIBInfo can still describe a file DIBLoad_ will
    // refuse.
    b->supported =
        (b->bits == 1 || b->bits == 4 || b->bits == 8 || b->bits == 16 || b->bits == 24 || b->bits == 32) &&
        compressionFits(b->compression, b->bits) && b->width > 0 && b->height > 0;
    chooseLayout(*b);
    b->colourOffset = afterHeader;
    b->colourEntryBytes = b->os2 ? 3 : 4;
    // The table size is taken from the gap before the pixel data, not from the header's colour
    // count. With data at 118 and the table at 54, 64 bytes make 16 entries. A data offset before
    // the table gives 0.
    b->colourBytes = std::clamp<int64_t>(b->dataOffset - afterHeader, 0, 256 * b->colourEntryBytes);
    b->colours = int32_t(b->colourBytes / b->colourEntryBytes);
    if (b->supported) {
        b->rowBytes = StoredRowBytes(b->width, b->bits);
        // The height has not been checked against the limit yet, so it is capped here to keep the
        // product bounded.
        b->dataBytes = b->rowBytes * std::min(b->height, kImgMaxSide);
    }
}

int64_t rowPadding(int64_t rowBytes) {
    // A row of 10 bytes needs 2 more. The outer remainder turns the 4 that a row of 12 would get
    // into 0.
    return (4 - rowBytes % 4) % 4;
}

void expand1(const ImgFile* f, const uint8_t* s, uint8_t* d) {
    // The leftmost pixel is the top bit, so pixel 9 comes from bit 6 of the second byte.
    for (int32_t x = 0; x < f->width; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
}

void expand4(const ImgFile* f, const uint8_t* s, uint8_t* d) {
    for (int32_t x = 0; x < f->width; ++x) d[x] = x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4;
}

// One component under a mask, scaled to 0..255; `absent` when the mask is empty.
uint8_t component(uint32_t v, uint32_t mask, uint8_t absent) {
    if (!mask) return absent;
    // The largest value the mask can hold is the scale, and half of it is added for rounding.
    // Under 0x7C00 the maximum is 31, so 16 becomes (16 × 255 + 15) / 31 = 132. The product is
    // formed in 64 bits because a mask may be up to 32 bits wide.
    const uint32_t max = mask >> std::countr_zero(mask);
    return uint8_t((uint64_t((v & mask) >> std::countr_zero(mask)) * 255 + max / 2) / max);
}

void unmask(const ImgFile* f, const uint8_t* s, uint8_t* d) {
    const Bmp* b = static_cast<const Bmp*>(f);
    const int32_t step = b->bits / 8;
    for (int32_t x = 0; x < f->width; ++x, s += step, d += f->bytesPerPixel) {
        const uint32_t v = step == 2 ? Le16(s) : Le32(s);
        // Pixels are written blue first, while masks[] starts with red, hence the reversed
        // indexes.
        d[0] = component(v, b->masks[2], 0);
        d[1] = component(v, b->masks[1], 0);
        d[2] = component(v, b->masks[0], 0);
        if (f->bytesPerPixel == 4) d[3] = component(v, b->masks[3], 255);
    }
}

// Run-length codes of 8 or 4 bits into the picture; false when a code writes below the last row, jumps
// out of the picture or runs past the data. Pixels past a row's end (writers that code the row padding)
// are dropped.
bool decodeRle(const Bmp& b, Qimg* img) {
    const bool four = b.compression == kBiRle4;
    const int64_t w = b.width, h = b.height;
    const uint8_t* p = b.cmpsData;
    const uint8_t* end = p + b.cmpsSize;
    int64_t x = 0, y = 0;
    // Writes n pixels from x on, each given by pixel(i), as far as the row goes.
    auto put = [&](int64_t n, auto pixel) {
        // The row address is formed before any bounds test, so callers must make sure that y < h.
        // x may already lie past the row, in which case nothing is written but x still advances.
        uint8_t* d = img->pixPtr + (b.bottomUp ? h - 1 - y : y) * w;
        for (int64_t i = 0; i < n && x + i < w; ++i) d[x + i] = pixel(i);
        x += n;
    };
    while (end - p >= 2) {
        const uint32_t count = p[0], value = p[1];
        p += 2;
        if (count) {
            if (y >= h) return false;
            // A 4-bit run alternates the two halves of the byte: count 5 with value 0x12 gives 1 2
            // 1 2 1.
            put(count, [&](int64_t i) { return uint8_t(!four ? value : i & 1 ? value & 15 : value >> 4); });
        } else if (value == 0) {
            x = 0;
            // y may reach h, since an end-of-row code can follow the last row. Pixel codes after
            // that are refused.
            if (++y > h) return false;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - p < 2) return false;
            x += p[0];
            y += p[1];
            p += 2;
            // Landing exactly on the right or lower edge is allowed, as no pixel is written by the
            // jump itself.
            if (x > w || y > h) return false;
        } else {
            // Literal pixels in 4 bits are packed two to a byte, so 5 pixels take 3 bytes, and the
            // code is then padded to an even 4.
            const int64_t bytes = four ? (value + 1) / 2 : value;
            if (end - p < bytes || y >= h) return false;
            const uint8_t* s = p;
            put(value, [&](int64_t i) {
                return uint8_t(!four ? s[i] : i & 1 ? s[i >> 1] & 15 : s[i >> 1] >> 4);
            });
            // The limit keeps p from passing end when the final padding byte is absent.
            p += std::min<int64_t>(bytes + (bytes & 1), end - p);
        }
    }
    // Data that stops without an end code is accepted; the pixels it did not reach keep the value
    // DIBLoad_ gave them.
    return true;
}

void DIBLoad_(const char* name, Qimg* img) {
    TagScope tag("ConForm.DIBLoad_");
    Bmp b;
    DIBOpen_(&b, name);
    // Files with a side of zero or less pass this test and are left to StillCheckSides.
    if (!b.supported && b.width > 0 && b.height > 0) FFFail(MonClass::Image, 1, __LINE__);
    StillCheckSides(&b);
    const int64_t padding = rowPadding(b.rowBytes);
    // Before anything is allocated: the file holds what the header declares.
    StillNeed(&b, b.dataOffset, b.compressed ? 0 : (b.rowBytes + padding) * (b.height - 1) + b.rowBytes);
    // Decoding goes into a local picture and img is touched only by StillDeliver at the end, so a
    // failure on the way leaves the caller's picture as it was.
    Qimg loaded{};
    ImgAlloc(&loaded, b.width, b.height, b.bpp, __LINE__, "ConForm.DIBLoad_.ih");
    if (b.bpp == 8) {
        uint8_t table[1024] = {};
        FSeek(b.file, b.colourOffset);
        // The count is reduced to the entries really read, since the index check further down
        // relies on it.
        b.colours = int32_t(FReadUpTo(b.file, table, b.colourBytes) / b.colourEntryBytes);
        for (int32_t i = 0; i < b.colours; ++i)
            std::memcpy(loaded.palette + 3 * i, table + i * b.colourEntryBytes, 3);
    }
    if (b.compressed) {
        // Jumps and early ends leave pixels unwritten, and these must come out as index 0.
        std::memset(loaded.pixPtr, 0, size_t(loaded.totalBytes));
        GetCmpsData_(&b);
        if (!decodeRle(b, &loaded)) FFFail(MonClass::Image, 3, __LINE__);
    } else {
        const RowConvert convert = b.layout == Layout::Bits1    ? expand1
                                   : b.layout == Layout::Bits4  ? expand4
                                   : b.layout == Layout::Masked ? unmask
                                                                : nullptr;
        Dsk2Mem_(&b, &loaded, padding, convert);
    }
    if (b.bpp == 8) StillCheckIndexes(&loaded, 0, b.colours);
    // Masked rows are excluded because unmask has already written 255 where there is no alpha
    // mask.
    if (b.bits == 32 && b.layout == Layout::AsStored && !b.masks[3]) {
        // Without an alpha mask the fourth byte is unused: in plain files all zero means opaque, else it is
        // taken as alpha; with bit fields it is never alpha.
        uint8_t any = 0;
        if (b.compression == kBiRgb)
            for (int64_t i = 3; i < loaded.totalBytes; i += 4) any |= loaded.pixPtr[i];
        if (!any)
            for (int64_t i = 3; i < loaded.totalBytes; i += 4) loaded.pixPtr[i] = 255;
    }
    StillClose(&b);
    StillDeliver(&loaded, img);
}

void DIBSave_(const char* name, Qimg* img) {
    TagScope tag("ConForm.DIBSave_");
    Qimg temp{};
    // The picture in use may be the caller's own or a converted one in temp, so everything below
    // works from use, and temp is freed only when it was the one chosen.
    Qimg* use = FFInit(kFmtBMP, img, 1, &temp);
    const int64_t rowBytes = int64_t(use->resX) * use->bytesPerPixel;
    const int64_t imageBytes = (rowBytes + rowPadding(rowBytes)) * use->resY;
    const int64_t table = use->bpp == 8 ? 1024 : 0;
    uint8_t h[54 + 1024] = {'B', 'M'};
    PutLe32(h + 2, uint32_t(54 + table + imageBytes));
    PutLe32(h + 10, uint32_t(54 + table));
    PutLe32(h + 14, 40);
    PutLe32(h + 18, uint32_t(use->resX));
    // The positive height declares bottom-up rows. The compression field at offset 30 stays zero,
    // which is kBiRgb.
    PutLe32(h + 22, uint32_t(use->resY));
    PutLe16(h + 26, 1);
    // Taken from the bytes per pixel, so a 15-bit picture is declared as 16.
    PutLe16(h + 28, uint32_t(use->bytesPerPixel * 8));
    PutLe32(h + 34, uint32_t(imageBytes));
    if (use->bpp == 8) {
        PutLe32(h + 46, 256);
        PutLe32(h + 50, 256);
        for (int i = 0; i < 256; ++i) std::memcpy(h + 54 + 4 * i, use->palette + 3 * i, 3);
    }
    const int32_t file = StillCreate(name);
    FWrite(file, h, 54 + table);
    Mem2Dsk_(file, use, rowPadding(rowBytes));
    FClose(file);
    if (use == &temp) ImgFree(&temp);
}

void DIBInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("ConForm.DIBInfo");
    Bmp b;
    DIBOpen_(&b, name);
    // All that is reported comes from the parsed headers, so the file can be closed at once.
    StillClose(&b);
    StillInfo(&b, kFmtBMP, b.bits, int32_t(b.compression), rec);
    rec->hasVideo = b.width > 0 && b.height > 0;
    rec->videoDecodable = rec->hasVideo && b.supported;
}

void bmpSave(const char* name, Qimg* img, double, int32_t) {
    DIBSave_(name, img);
}

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".bmp.dib.rle", "BMP",
                           "Windows Device Independent Bitmap", "BMP/DIB, Windows Device Independent Bitmap"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".bmp.dib", "BMP", "Windows Device Independent Bitmap",
                            "BMP/DIB, Windows Device Independent Bitmap"};
constexpr FFDepthRow kDepth = {{8, 15, 24, 24, 32, 24}};

void videoSlot(QffVideo*) {}

}  // namespace

extern const FormatDesc kBmpFormat = {
    .id = kFmtBMP,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .info = DIBInfo,
    .load = DIBLoad_,
    .save = bmpSave,
};

}  // namespace rok
