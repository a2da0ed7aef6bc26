// Sun raster pictures: 8-bit with a colour map, 24 and 32 bits, plain or byte-run coded, rows from the top
// padded to an even length.
#include "librok/formats/fmt_ras.h"

#include <algorithm>
#include <cstring>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_io.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Loads, saves and describes Sun raster pictures. One parser turns the eight big-endian header
// words into fields for both loading and describing. Loading then checks the declared sizes
// against the file, allocates the picture, fills the palette from the colour map and copies the
// rows without their padding. Run-length data is unpacked for the whole picture first and split
// into rows afterwards, while saving packs each row by itself. Pixel bytes are reordered last on
// loading and before packing on saving, since 32-bit pixels carry their extra byte in front in the
// file.
constexpr uint32_t kMagic = 0x59A66A95;
constexpr size_t kHeaderBytes = 32;
constexpr uint8_t kEscape = 128;
constexpr uint32_t kTypeRle = 2, kTypeRgb = 3;

struct RasFile {
    int64_t fileSize;
    bool loadable;
    uint32_t magic, width, height, depth, length, type, mapType, mapLength;
};

RasFile RASParse_(const uint8_t* p, size_t n, int64_t fileSize) {
    if (n < kHeaderBytes) FFFail(MonClass::File, 3, __LINE__);
    RasFile r{};
    r.fileSize = fileSize;
    // The order of the pointers is the order of the words in the file, and the loop below depends
    // on it.
    uint32_t* const words[8] = {&r.magic,  &r.width, &r.height,  &r.depth,
                                &r.length, &r.type,  &r.mapType, &r.mapLength};
    for (size_t i = 0; i < 8; ++i) *words[i] = Be32(p + 4 * i);
    if (r.magic != kMagic) FFFail(MonClass::Image, 2, __LINE__);
    // Types 0 and 1 are both read as plain rows. A file outside these types and depths can still
    // be described, as only RASLoad refuses it.
    r.loadable = r.type <= 3 && (r.depth == 8 || r.depth == 24 || r.depth == 32);
    return r;
}

RasFile RASOpen_(const char* name) {
    const int32_t h = FOpen(name ? name : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    uint8_t head[kHeaderBytes];
    const int64_t got = FReadUpTo(h, head, int64_t(kHeaderBytes));
    const int64_t size = FSize(h);
    FClose(h);
    return RASParse_(head, size_t(got), size);
}

}  // namespace

// A byte other than 128 stands for itself, 128 0 is a single 128, and 128 c v is c + 1 copies of
// v, so 128 4 7 gives five 7s. When the stream ends early the rest of out is left as it was;
// RASLoad passes a zeroed buffer, so missing rows come out zero.
void RASDecode(const uint8_t* in, size_t n, uint8_t* out, size_t outLen) {
    size_t i = 0, o = 0;
    while (i < n && o < outLen) {
        const uint8_t b = in[i++];
        if (b != kEscape) {
            out[o++] = b;
            continue;
        }
        if (i >= n) FFFail(MonClass::Image, 3, __LINE__);
        const size_t count = in[i++];
        if (count == 0) {
            out[o++] = kEscape;
            continue;
        }
        if (i >= n) FFFail(MonClass::Image, 3, __LINE__);
        const size_t run = std::min(count + 1, outLen - o);  // a run is cut at the end of the picture
        std::memset(out + o, in[i++], run);
        o += run;
    }
}

// Runs stop at 256 because the count byte holds the run less one: 300 equal bytes v become 128 255
// v, then 128 43 v. The worst case is a lone 128, which takes two bytes, hence the room out must
// have.
size_t RASEncode(const uint8_t* in, size_t n, uint8_t* out) {
    size_t i = 0, o = 0;
    while (i < n) {
        size_t j = i + 1;
        while (j < n && in[j] == in[i] && j - i < 256) ++j;
        const size_t run = j - i;
        // The count written here is never 0, which would read as a lone 128. Runs of 128 take this
        // path too: two of them give 128 1 128.
        if (run >= 2) {
            out[o++] = kEscape;
            out[o++] = uint8_t(run - 1);
            out[o++] = in[i];
        } else if (in[i] == kEscape) {
            out[o++] = kEscape;
            out[o++] = 0;
        } else {
            out[o++] = in[i];
        }
        i = j;
    }
    return o;
}

void RASLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_RAS.RASLoad");
    const std::vector<uint8_t> data = StillReadAll(fileName, int64_t(1) << 32);
    const RasFile r = RASParse_(data.data(), data.size(), int64_t(data.size()));
    if (!r.loadable) FFFail(MonClass::Image, 1, __LINE__);
    if (r.width == 0 || r.height == 0 || r.width > uint32_t(kImgMaxSide) || r.height > uint32_t(kImgMaxSide))
        FFFail(MonClass::Image, 2, __LINE__);
    size_t start = kHeaderBytes;
    if (r.mapType == 1) {
        if (r.mapLength > data.size() - kHeaderBytes) FFFail(MonClass::File, 3, __LINE__);
        start += r.mapLength;
    }
    const size_t rowBytes = size_t(r.width) * r.depth / 8;
    const size_t padded = rowBytes + (rowBytes & 1);
    const size_t avail = data.size() - start;
    // Declared sizes against the file before the picture is allocated: plain rows must all be there, and
    // run-length data cannot give more than 256 bytes for every 3 it holds.
    if (r.type != kTypeRle && avail < rowBytes * r.height) FFFail(MonClass::File, 3, __LINE__);
    // The + 1 covers a partial group: 10 bytes of data allow up to (3 + 1) * 256 = 1024 bytes of
    // rows.
    if (r.type == kTypeRle && padded * r.height > (avail / 3 + 1) * 256) FFFail(MonClass::Image, 3, __LINE__);
    ImgAlloc(img, int32_t(r.width), int32_t(r.height), int32_t(r.depth), __LINE__, "FF_RAS.RASLoad.img");
    std::memset(img->palette, 0, sizeof img->palette);
    if (r.mapType == 1) {
        const uint8_t* map = data.data() + kHeaderBytes;
        // The map holds n reds, then n greens, then n blues, while the palette keeps blue, green,
        // red for each entry. A map of more than 256 colours still has its planes n bytes apart;
        // the extra colours are dropped.
        const size_t n = r.mapLength / 3;
        for (size_t i = 0; i < n && i < 256; ++i) {
            img->palette[3 * i + 2] = map[i];
            img->palette[3 * i + 1] = map[n + i];
            img->palette[3 * i] = map[2 * n + i];
        }
    }
    const uint8_t* src = data.data() + start;
    if (r.type == kTypeRle) {
        // A run may cross the end of a row, and padding bytes are part of the stream, so rows can
        // be cut out only after everything is unpacked.
        std::vector<uint8_t> rows(padded * r.height);
        RASDecode(src, avail, rows.data(), rows.size());
        for (size_t y = 0; y < r.height; ++y)
            std::memcpy(img->pixPtr + y * rowBytes, rows.data() + y * padded, rowBytes);
    } else {
        // Rows without padding are accepted: 3 by 2 pixels at 8 bits take 8 bytes padded, but with
        // only 6 present the rows are read 3 bytes apart.
        const size_t stride = avail < padded * r.height ? rowBytes : padded;
        for (size_t y = 0; y < r.height; ++y)
            std::memcpy(img->pixPtr + y * rowBytes, src + y * stride, rowBytes);
    }
    // 32-bit pixels move their pad byte last; type 3 holds red first.
    const size_t pixels = size_t(r.width) * r.height, step = r.depth / 8;
    const bool swap = r.type == kTypeRgb;
    if (r.depth == 32 || (swap && r.depth == 24)) {
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* p = img->pixPtr + step * i;
            if (r.depth == 32) {
                // The file has pad, blue, green, red, or pad, red, green, blue for type 3. The
                // move must come before the swap, which expects the colours in bytes 0 to 2.
                const uint8_t pad = p[0];
                p[0] = p[1];
                p[1] = p[2];
                p[2] = p[3];
                p[3] = pad;
            }
            if (swap) std::swap(p[0], p[2]);
        }
    }
}

void RASSave(const char* fileName, Qimg* img, int32_t option) {
    TagScope tag("FF_RAS.RASSave");
    Qimg temp{};
    Qimg* use = FFInit(kFmtRAS, img, 1, &temp);
    const bool rle = option != 0;
    const size_t rowBytes = size_t(use->resX) * size_t(use->bytesPerPixel);
    const size_t padded = rowBytes + (rowBytes & 1);
    // An all-zero palette counts as no map, and the header then gives map type 0 and length 0.
    const bool map =
        use->bpp == 8 && std::any_of(use->palette, use->palette + 768, [](uint8_t v) { return v; });
    std::vector<uint8_t> out(kHeaderBytes);
    const uint32_t words[8] = {kMagic,
                               uint32_t(use->resX),
                               uint32_t(use->resY),
                               uint32_t(use->bpp),
                               0,  // the length of the data, once written
                               rle ? kTypeRle : 1u,
                               map ? 1u : 0u,
                               map ? 768u : 0u};
    for (size_t i = 0; i < 8; ++i) PutBe32(out.data() + 4 * i, words[i]);
    if (map)
        for (int32_t plane = 2; plane >= 0; --plane)
            for (size_t i = 0; i < 256; ++i) out.push_back(use->palette[3 * i + size_t(plane)]);
    const size_t dataStart = out.size();
    out.reserve(out.size() + (rle ? 2 * padded : padded) * size_t(use->resY));
    std::vector<uint8_t> row(rowBytes), packed(2 * rowBytes);
    for (int32_t y = 0; y < use->resY; ++y) {
        const uint8_t* src = use->pixPtr + size_t(y) * rowBytes;
        // The reverse of the move in RASLoad, done in a separate row so that the source picture
        // stays unchanged.
        if (use->bpp == 32) {
            for (size_t i = 0; i < rowBytes; i += 4) {
                row[i] = src[i + 3];
                row[i + 1] = src[i];
                row[i + 2] = src[i + 1];
                row[i + 3] = src[i + 2];
            }
            src = row.data();
        }
        if (rle) {
            const size_t n = RASEncode(src, rowBytes, packed.data());
            out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(n));
        } else {
            out.insert(out.end(), src, src + rowBytes);
        }
        // The pad byte goes in after packing; being 0 and not 128, it decodes as itself, so one
        // line serves both codings.
        if (rowBytes & 1) out.push_back(0);
    }
    if (use == &temp) ImgFree(&temp);
    // Other readers take run-length data only as far as this word says.
    PutBe32(out.data() + 16, uint32_t(std::min<size_t>(out.size() - dataStart, UINT32_MAX)));
    StillWriteAll(fileName, out);
}

void RASInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_RAS.RASInfo");
    const RasFile r = RASOpen_(fileName);
    rec->format = kFmtRAS;
    rec->fileSize = double(r.fileSize);
    rec->width = int32_t(std::min<uint32_t>(r.width, INT32_MAX));
    rec->height = int32_t(std::min<uint32_t>(r.height, INT32_MAX));
    // The cut to 1024 also keeps the + 7 from wrapping. Depth 1 gives 1 byte, depth 24 gives 3.
    rec->bytesPerPixel = int32_t((std::min<uint32_t>(r.depth, 1024) + 7) / 8);
    rec->bitsPerPixel = rec->bitsStored = int32_t(std::min<uint32_t>(r.depth, 1024));
    rec->compression = int32_t(std::min<uint32_t>(r.type, INT32_MAX));
    if (r.type == kTypeRle) rec->compressionName = "Run Length Encoding (RLE)";
    rec->frameCount = 1;
    rec->hasVideo = rec->width > 0;
    rec->videoDecodable = r.loadable;
}

namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".ras.sun.im1.rast", "RGB", "Sun Raster Image",
                           "RAS, Sun Raster Image"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".ras.sun.im1", "RGB", "Sun Raster Image",
                            "RAS, Sun Raster Image"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 1;  // run-length encoded
    slot->hasDialog = true;
}

bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    return DlgChooseValue("RAS Video Codec", {{"RLE Compressed", 1}, {"Uncompressed", 0}}, slot->codec);
}

int32_t videoCodecCount() {
    return 2;
}

void info(const char* name, FFInfoRec* rec, const FFScan*) {
    RASInfo(name, rec);
}

void save(const char* name, Qimg* img, double, int32_t codec) {
    RASSave(name, img, codec);
}

}  // namespace

// Without extern this const would have internal linkage, and other files could not link to it.
extern const FormatDesc kRasFormat = {
    .id = kFmtRAS,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoDialog = videoDialog,
    .info = info,
    .load = RASLoad,
    .save = save,
};

}  // namespace rok
