// SGI pictures (Silicon Graphics Image): one to four 8-bit planes, verbatim or run-length coded, rows
// from the bottom up.
#include "librok/formats/fmt_sgi.h"

#include <cstring>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_io.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Loads, saves and describes SGI pictures, whose files keep each channel as a separate plane.
// Loading gathers one row from all planes into a buffer, interleaves it into pixels and stores it
// from the bottom of the picture upwards. Run-length files carry two tables after the header, the
// starts and the lengths of the lines, and both loading and saving number a line as channel times
// height plus row. Saving sets these tables aside first and fills in each entry as its line is
// appended.
constexpr uint32_t kMagic = 474;
constexpr size_t kHeaderBytes = 512;
constexpr int32_t kMaxRun = 126, kMaxLiteral = 125;
constexpr const char* kRleName = "Run Length Encoding (RLE)";

// Header fields in host order, with the dimension rule applied.
struct SgiFile {
    int64_t fileSize;
    bool loadable;
    uint32_t storage, bytesPerChannel, dimension, xSize, ySize, zSize, colourMap;
};

SgiFile SGIParse_(const std::vector<uint8_t>& data) {
    if (data.size() < 108) FFFail(MonClass::File, 3, __LINE__);
    const uint8_t* p = data.data();
    if (Be16(p) != kMagic) FFFail(MonClass::Image, 2, __LINE__);
    SgiFile s{};
    s.fileSize = int64_t(data.size());
    s.storage = p[2];
    s.bytesPerChannel = p[3];
    s.dimension = Be16(p + 4);
    s.xSize = Be16(p + 6);
    s.ySize = Be16(p + 8);
    s.zSize = Be16(p + 10);
    s.colourMap = Be32(p + 104);
    // The dimension decides which sizes count: 1 forces height and channels to 1, 2 forces
    // channels to 1, and anything outside 1 to 3 makes zSize 0, which leaves the file not
    // loadable.
    if (s.dimension == 1) s.ySize = s.zSize = 1;
    if (s.dimension == 2) s.zSize = 1;
    if (s.dimension < 1 || s.dimension > 3) s.zSize = 0;
    s.loadable = s.bytesPerChannel == 1 && s.storage <= 1 && s.zSize >= 1 && s.zSize <= 4 && s.colourMap == 0;
    return s;
}

// The header alone: the information routine needs no more.
SgiFile SGIOpen_(const char* name, std::vector<uint8_t>* whole) {
    if (whole) {
        *whole = StillReadAll(name, int64_t(1) << 32);
        return SGIParse_(*whole);
    }
    const int32_t h = FOpen(name ? name : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    std::vector<uint8_t> head(108);
    const int64_t got = FReadUpTo(h, head.data(), 108);
    const int64_t size = FSize(h);
    FClose(h);
    // Cut to the bytes really read, so that SGIParse_ refuses a short file rather than parsing
    // zeros.
    head.resize(size_t(got));
    SgiFile s = SGIParse_(head);
    s.fileSize = size;
    return s;
}

// One run-length line into `out` (x size bytes); false when a packet reads past the line's bytes.
bool decodeLine(const uint8_t* in, size_t inLen, uint8_t* out, size_t outLen) {
    size_t i = 0, o = 0;
    while (i < inLen && o < outLen) {
        const uint8_t v = in[i++];
        // The low seven bits are the count and the high bit marks literal bytes: 3 5 129 9 0 gives
        // 5 5 5 9, and the 0 ends the line. A line that ends early still returns true; SGILoad has
        // cleared its buffer, so the rest stays zero.
        size_t n = v & 0x7F;
        if (n == 0) break;
        if (n > outLen - o) n = outLen - o;  // a packet is cut at the end of its line
        if (v & 0x80) {
            if (n > inLen - i) return false;
            std::memcpy(out + o, in + i, n);
            i += n;
        } else {
            if (i >= inLen) return false;
            std::memset(out + o, in[i++], n);
        }
        o += n;
    }
    return true;
}

// Planar row (channel after channel) into the picture's pixel order: blue, green, red, alpha; two
// channels are grey and alpha.
void interleave(const uint8_t* planar, uint8_t* row, uint32_t x, uint32_t z) {
    const uint8_t* c0 = planar;
    const uint8_t* c1 = planar + x;
    const uint8_t* c2 = planar + 2 * size_t(x);
    const uint8_t* c3 = planar + 3 * size_t(x);
    for (uint32_t i = 0; i < x; ++i) {
        // z is 2, 3 or 4 here, as SGILoad copies single-channel rows directly; two channels widen
        // to four bytes.
        uint8_t* px = row + size_t(i) * (z == 3 ? 3 : 4);
        if (z == 2) {
            px[0] = px[1] = px[2] = c0[i];
            px[3] = c1[i];
        } else {
            px[0] = c2[i];
            px[1] = c1[i];
            px[2] = c0[i];
            if (z == 4) px[3] = c3[i];
        }
    }
}

}  // namespace

void SGILoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_SGI.SGILoad");
    std::vector<uint8_t> data;
    const SgiFile s = SGIOpen_(fileName, &data);
    if (!s.loadable) FFFail(MonClass::Image, 1, __LINE__);
    const uint32_t x = s.xSize, y = s.ySize, z = s.zSize;
    if (x == 0 || y == 0) FFFail(MonClass::Image, 2, __LINE__);
    const size_t lines = size_t(y) * z;
    // Declared sizes against the file before the picture is allocated.
    if (s.storage == 0 && int64_t(kHeaderBytes + size_t(x) * lines) > s.fileSize)
        FFFail(MonClass::File, 3, __LINE__);
    if (s.storage == 1 && int64_t(kHeaderBytes + 8 * lines) > s.fileSize) FFFail(MonClass::File, 3, __LINE__);
    // Two channels become grey with alpha.
    const int32_t bits = z == 2 ? 32 : int32_t(8 * z);
    ImgAlloc(img, int32_t(x), int32_t(y), bits, __LINE__, "FF_SGI.SGILoad.img");
    std::vector<uint8_t> planar(size_t(x) * z);
    const uint8_t* base = data.data();
    const size_t rowBytes = size_t(img->resX) * size_t(img->bytesPerPixel);
    for (uint32_t r = 0; r < y; ++r) {
        for (uint32_t c = 0; c < z; ++c) {
            uint8_t* dst = planar.data() + size_t(c) * x;
            const size_t line = size_t(c) * y + r;
            if (s.storage == 0) {
                std::memcpy(dst, base + kHeaderBytes + line * x, x);
                continue;
            }
            const uint32_t start = Be32(base + kHeaderBytes + 4 * line);
            const uint32_t length = Be32(base + kHeaderBytes + 4 * lines + 4 * line);
            // start is tested first, so that data.size() - start cannot wrap when length is
            // compared with it.
            if (start > data.size() || length > data.size() - start || length > 2 * planar.size() + 2)
                FFFail(MonClass::Image, 3, __LINE__);
            std::memset(dst, 0, x);
            if (!decodeLine(base + start, length, dst, x)) FFFail(MonClass::Image, 3, __LINE__);
        }
        uint8_t* row = img->pixPtr + size_t(y - 1 - r) * rowBytes;
        if (z == 1)
            std::memcpy(row, planar.data(), x);
        else
            interleave(planar.data(), row, x, z);
    }
    if (z == 1) ImgGreyPalette(img);
}

// One line in run-length packets, closed by a zero byte; returns the bytes written at `out`.
size_t SGIEncodeLine(const uint8_t* in, size_t n, uint8_t* out) {
    // countAt is the place of the open literal packet's count byte, and literal the bytes in it so
    // far, 0 when none is open. 5 5 5 9 becomes 3 5, then 129 9, then 0.
    size_t i = 0, o = 0, countAt = 0, literal = 0;
    while (i < n) {
        size_t j = i + 1;
        while (j < n && in[j] == in[i] && j - i < size_t(kMaxRun)) ++j;
        if (j - i >= 2) {
            literal = 0;
            out[o++] = uint8_t(j - i);
            out[o++] = in[i];
            i = j;
            continue;
        }
        // After a run or a full packet, the next lone byte reserves a new count byte. The count is
        // rewritten with each byte added, so the packet needs no closing step when a run or the
        // end of the line follows.
        if (literal == 0 || literal == size_t(kMaxLiteral)) {
            countAt = o++;
            literal = 0;
        }
        out[o++] = in[i++];
        out[countAt] = uint8_t(0x80 + ++literal);
    }
    out[o++] = 0;
    return o;
}

void SGISave(const char* fileName, Qimg* img, int32_t option) {
    TagScope tag("FF_SGI.SGISave");
    Qimg temp{};
    Qimg* use = FFInit(kFmtSGI, img, 1, &temp);
    const uint32_t w = uint32_t(use->resX), h = uint32_t(use->resY), z = uint32_t(use->bytesPerPixel);
    const bool rle = option != 0;
    const size_t lines = size_t(h) * z;
    // The vector starts as zeros, so the colour map word at 104 is 0, as SGIParse_ demands of a
    // loadable file. The line tables must have their room now, because packed lines are appended
    // after them.
    std::vector<uint8_t> out(kHeaderBytes + (rle ? 8 * lines : 0));
    // head is used only until the reserve below, which can move the buffer; later writes take
    // out.data() afresh.
    uint8_t* head = out.data();
    PutBe16(head, kMagic);
    head[2] = rle ? 1 : 0;
    head[3] = 1;
    PutBe16(head + 4, 3);
    PutBe16(head + 6, w);
    PutBe16(head + 8, h);
    PutBe16(head + 10, z);
    PutBe32(head + 16, 255);
    out.reserve(out.size() + (rle ? lines * (2 * size_t(w) + 2) : lines * w));
    // Twice the width plus 2 holds the worst line: a lone byte takes at most two bytes, a run
    // takes two for at least two, and the closing zero adds one.
    std::vector<uint8_t> line(w), packed(2 * size_t(w) + 2);
    // These offsets hold for pixels of 3 or 4 bytes, the sizes kDepth lists.
    static constexpr int32_t kChannelByte[4] = {2, 1, 0, 3};  // red, green, blue, alpha
    for (uint32_t c = 0; c < z; ++c) {
        for (uint32_t r = 0; r < h; ++r) {
            const uint8_t* src = use->pixPtr + size_t(h - 1 - r) * w * z + size_t(kChannelByte[c]);
            for (uint32_t i = 0; i < w; ++i) line[i] = src[size_t(i) * z];
            if (!rle) {
                out.insert(out.end(), line.begin(), line.end());
                continue;
            }
            const size_t n = SGIEncodeLine(line.data(), w, packed.data());
            const size_t at = size_t(c) * h + r;
            // The start is out.size() before the line is appended, so it must be stored ahead of
            // the insert.
            PutBe32(out.data() + kHeaderBytes + 4 * at, uint32_t(out.size()));
            PutBe32(out.data() + kHeaderBytes + 4 * (lines + at), uint32_t(n));
            out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(n));
        }
    }
    if (use == &temp) ImgFree(&temp);
    StillWriteAll(fileName, out);
}

void SGIInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_SGI.SGIInfo");
    const SgiFile s = SGIOpen_(fileName, nullptr);
    rec->format = kFmtSGI;
    rec->fileSize = double(s.fileSize);
    rec->width = int32_t(s.xSize);
    rec->height = int32_t(s.ySize);
    // Channels as the file has them: a two-channel file reports 2, though SGILoad turns it into a
    // 32-bit picture.
    rec->bytesPerPixel = int32_t(s.zSize);
    rec->bitsPerPixel = rec->bitsStored = int32_t(s.zSize * s.bytesPerChannel * 8);
    rec->compression = int32_t(s.storage);
    if (s.storage != 0) rec->compressionName = kRleName;
    rec->frameCount = 1;
    rec->hasVideo = s.xSize > 0;
    rec->videoDecodable = s.loadable;
}

namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".rgb.rgba.bw.sgi", "SGI", "Silicon Graphics Image",
                           "RGB, Silicon Graphics Image"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".rgb.sgi", "SGI", "Silicon Graphics Image",
                            "RGB, Silicon Graphics Image"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 1;  // run-length encoded
    slot->hasDialog = true;
}

bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    return DlgChooseValue("SGI Video Codec", {{"RLE Compressed", 1}, {"Uncompressed", 0}}, slot->codec);
}

int32_t videoCodecCount() {
    return 2;
}

void info(const char* name, FFInfoRec* rec, const FFScan*) {
    SGIInfo(name, rec);
}

// The double is unused. A codec of 0 writes plain planes, any other value packed lines.
void save(const char* name, Qimg* img, double, int32_t codec) {
    SGISave(name, img, codec);
}

}  // namespace

// extern gives this const table external linkage; a new member must be added at its place in
// FormatDesc's order.
extern const FormatDesc kSgiFormat = {
    .id = kFmtSGI,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoDialog = videoDialog,
    .info = info,
    .load = SGILoad,
    .save = save,
};

}  // namespace rok
