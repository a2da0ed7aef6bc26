// FLI and FLC animations: 8-bit frames stored as colour and pixel chunks, most of them as differences from
// the frame before. Reading decodes onto a frame buffer of its own, so every frame comes out right whatever
// picture the caller hands in; writing stores the first frame as byte runs, later frames as line
// differences and, at the end, a ring frame back to the first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

constexpr int64_t kHeaderSize = 128;
constexpr int64_t kChunkHeader = 16;
constexpr int64_t kSubHeader = 6;
constexpr uint32_t kMagicFli = 0xAF11, kMagicFlc = 0xAF12, kFrameChunk = 0xF1FA;
enum : uint32_t {
    kColour256 = 4,
    kWordDelta = 7,
    kColour64 = 11,
    kByteDelta = 12,
    kBlack = 13,
    kByteRun = 15,
    kCopy = 16,
};

struct Flc {
    uint8_t header[kHeaderSize] = {};
    int32_t file = 0;
    int64_t fileSize = 0;
    int32_t width = 0, height = 0;
    int32_t frames = 0;  // as the header counts them: the ring frame left out
    int32_t framesRead = 0;
    double fps = 0;
    // The frame the deltas build on: pixels and a blue, green, red palette.
    std::vector<uint8_t> pixels;
    uint8_t palette[768] = {};
    // writing
    bool writing = false;
    bool failed = false;  // a frame could not be written: the file is closed as it is
    // The file being written is the writer's own, not the monitor's: an error raised while a frame is
    // written must not close it under the writer, which still finishes the frames written before.
    int out = -1;
    int64_t outSize = 0;
    std::string name;
    double rate = 0;
    int32_t framesWritten = 0;  // the ring frame included once written
    std::vector<uint8_t> first, prev;
    uint8_t firstPalette[768] = {};
    uint8_t filePalette[768] = {};  // the palette a player has after the frames written so far

    Flc() = default;
    Flc(const Flc&) = delete;
    Flc& operator=(const Flc&) = delete;
    ~Flc() {
        if (file > 0) FClose(file);
        if (out >= 0) ::close(out);
    }
};

Flc* Rec(MviRec* m) {
    return static_cast<Flc*>(m->state);
}

[[noreturn]] void BadFile(int32_t line) {
    FFFail(MonClass::Image, 2, line);
}

[[noreturn]] void BadData(int32_t line) {
    FFFail(MonClass::Movie, 3, line);
}

void ReadAt(Flc* f, int64_t offset, void* into, int64_t bytes) {
    FSeek(f->file, offset);
    if (FReadUpTo(f->file, into, bytes) != bytes) BadFile(__LINE__);
}

void WriteAt(Flc* f, int64_t offset, const void* data, int64_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (int64_t done = 0; done < bytes;) {
        const ssize_t n = ::pwrite(f->out, p + done, size_t(bytes - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FFFail(MonClass::File, 4, __LINE__);
        done += n;
    }
    f->outSize = std::max(f->outSize, offset + bytes);
}

// ---- reading ----

// Frames per second for the stored speed: 1/70 s units in files named .fli, milliseconds otherwise, to a
// tenth of a frame.
double FrameRate(uint32_t speed, const std::string& name) {
    if (speed == 0) return 0;
    std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const double unit = ext == ".fli" ? 70.0 : 1000.0;
    return std::nearbyint(unit / speed * 10) * 0.1;
}

void FlcOpen(Flc* f, const char* name) {
    TagScope tag("FF_FLC.FLCOpen");
    f->file = FOpen(name ? name : "", kFileRead);
    if (!f->file) FFFail(MonClass::File, 1, __LINE__);
    f->fileSize = FSize(f->file);
    if (f->fileSize < kHeaderSize) BadFile(__LINE__);
    ReadAt(f, 0, f->header, kHeaderSize);
    const uint32_t magic = Le16(f->header + 4);
    if (magic != kMagicFli && magic != kMagicFlc) BadFile(__LINE__);
    f->frames = int32_t(Le16(f->header + 6));
    f->width = int32_t(Le16(f->header + 8));
    f->height = int32_t(Le16(f->header + 10));
    f->fps = FrameRate(Le32(f->header + 16), name ? name : "");
}

// Back to the first frame, which builds on a black frame of black colours.
void FlcRewind(Flc* f) {
    FSeek(f->file, kHeaderSize);
    f->framesRead = 0;
    std::fill(f->pixels.begin(), f->pixels.end(), uint8_t(0));
    std::memset(f->palette, 0, sizeof f->palette);
}

// Bytes of one subchunk, read in order; running out ends the decoding without a fault.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    bool have(int64_t n) const { return end - p >= n; }
    uint32_t byte() { return *p++; }
    uint32_t word() {
        const uint32_t v = Le16(p);
        p += 2;
        return v;
    }
};

// Colour packets: a skip and a count of entries (0 meaning 256) with their red, green, blue.
void GetPal(Flc* f, Cursor c, int32_t shift) {
    if (!c.have(2)) return;
    uint32_t packets = c.word();
    int32_t entry = 0;
    while (packets-- > 0 && c.have(2)) {
        entry += int32_t(c.byte());
        int32_t count = int32_t(c.byte());
        if (count == 0) count = 256;
        for (; count > 0 && c.have(3); --count, ++entry) {
            const uint8_t r = uint8_t(c.byte() << shift), g = uint8_t(c.byte() << shift),
                          b = uint8_t(c.byte() << shift);
            if (entry < 256) {
                f->palette[entry * 3] = b;
                f->palette[entry * 3 + 1] = g;
                f->palette[entry * 3 + 2] = r;
            }
        }
    }
}

// The destination of `n` pixels at (x, y): a packet reaching outside its row or the frame is a fault.
uint8_t* Span(Flc* f, int64_t x, int64_t y, int64_t n) {
    if (x < 0 || y < 0 || y >= f->height || n < 0 || x + n > f->width) BadData(__LINE__);
    return f->pixels.data() + y * f->width + x;
}

void ByteRun(Flc* f, Cursor c) {
    for (int32_t y = 0; y < f->height && c.have(1); ++y) {
        const uint32_t packets = c.byte();
        int64_t x = 0;
        // A count of 0 (or one too big for its byte) runs until the row is full.
        for (uint32_t k = 0; (packets == 0 ? x < f->width : k < packets) && c.have(1); ++k) {
            const int32_t n = int8_t(c.byte());
            if (n < 0) {
                if (!c.have(-n)) return;
                std::memcpy(Span(f, x, y, -n), c.p, size_t(-n));
                c.p += -n;
                x += -n;
            } else {
                if (!c.have(1)) return;
                std::memset(Span(f, x, y, n), int(c.byte()), size_t(n));
                x += n;
            }
        }
    }
}

void ByteDelta(Flc* f, Cursor c) {
    if (!c.have(4)) return;
    const int64_t first = c.word(), lines = c.word();
    if (first + lines > f->height) BadData(__LINE__);
    for (int64_t y = first; y < first + lines && c.have(1); ++y) {
        uint32_t packets = c.byte();
        int64_t x = 0;
        while (packets-- > 0 && c.have(2)) {
            x += c.byte();
            const int32_t n = int8_t(c.byte());
            if (n >= 0) {
                if (!c.have(n)) return;
                std::memcpy(Span(f, x, y, n), c.p, size_t(n));
                c.p += n;
                x += n;
            } else {
                if (!c.have(1)) return;
                std::memset(Span(f, x, y, -n), int(c.byte()), size_t(-n));
                x += -n;
            }
        }
    }
}

void WordDelta(Flc* f, Cursor c) {
    if (!c.have(2)) return;
    uint32_t lines = c.word();
    int64_t y = 0;
    while (lines > 0 && c.have(2)) {
        const uint32_t w = c.word();
        if ((w & 0xC000) == 0xC000) {
            y += 0x10000 - int64_t(w);  // lines skipped
            if (y > f->height) BadData(__LINE__);
            continue;
        }
        if (w & 0x8000) {
            // The last pixel of a row of odd width, which whole words cannot reach.
            *Span(f, f->width - 1, y, 1) = uint8_t(w);
            continue;
        }
        --lines;
        int64_t x = 0;
        for (uint32_t packets = w; packets > 0 && c.have(2); --packets) {
            x += c.byte();
            const int32_t n = int8_t(c.byte());
            if (n >= 0) {
                if (!c.have(2 * int64_t(n))) return;
                std::memcpy(Span(f, x, y, 2 * int64_t(n)), c.p, size_t(2 * n));
                c.p += 2 * n;
                x += 2 * n;
            } else {
                if (!c.have(2)) return;
                uint8_t* d = Span(f, x, y, -2 * int64_t(n));
                for (int32_t i = 0; i < -n; ++i) std::memcpy(d + 2 * i, c.p, 2);
                c.p += 2;
                x += -2 * int64_t(n);
            }
        }
        ++y;
    }
}

void UnCmps(Flc* f, uint32_t type, Cursor c) {
    switch (type) {
        case kByteRun:
            return ByteRun(f, c);
        case kByteDelta:
            return ByteDelta(f, c);
        case kWordDelta:
            return WordDelta(f, c);
        case kBlack:
            std::fill(f->pixels.begin(), f->pixels.end(), uint8_t(0));
            return;
        case kCopy:
            std::memcpy(f->pixels.data(), c.p,
                        size_t(std::min<int64_t>(c.end - c.p, int64_t(f->pixels.size()))));
            return;
        default:
            return;
    }
}

void DecodeNext(Flc* f);

// Decodes the next frame chunk onto the frame buffer. A frame that fails leaves the buffer half made: the
// reader starts again from the first frame for the next request.
void LoadNext(Flc* f) {
    TagScope tag("FF_FLC.FLCLoadNext");
    try {
        DecodeNext(f);
    } catch (...) {
        FlcRewind(f);
        throw;
    }
}

// Chunks other than frames are passed over.
void DecodeNext(Flc* f) {
    if (f->framesRead >= f->frames) FFFail(MonClass::Flic, 1, __LINE__);
    if (f->pixels.empty()) {
        if (f->width < 1 || f->height < 1 || f->width > kImgMaxSide || f->height > kImgMaxSide)
            FFFail(MonClass::Memory, 5, __LINE__);
        f->pixels.assign(size_t(f->width) * size_t(f->height), 0);
    }
    int64_t at = FSeek(f->file, 0, SEEK_CUR);
    uint8_t head[kChunkHeader];
    for (;;) {
        if (at < 0 || at + kChunkHeader > f->fileSize) BadFile(__LINE__);
        ReadAt(f, at, head, kChunkHeader);
        const int64_t size = Le32(head);
        if (size < kChunkHeader || size > f->fileSize - at) BadFile(__LINE__);
        if (Le16(head + 4) == kFrameChunk) break;
        at += size;
    }
    const int64_t size = Le32(head);
    std::vector<uint8_t> body(size_t(size - kChunkHeader));
    if (!body.empty()) ReadAt(f, at + kChunkHeader, body.data(), int64_t(body.size()));
    const uint8_t* p = body.data();
    const uint8_t* end = p + body.size();
    for (uint32_t n = Le16(head + 6); n > 0 && end - p >= kSubHeader; --n) {
        const int64_t subSize = Le32(p);
        if (subSize < kSubHeader || subSize > end - p) BadData(__LINE__);
        const uint32_t type = Le16(p + 4);
        const Cursor c{p + kSubHeader, p + subSize};
        if (type == kColour256 || type == kColour64)
            GetPal(f, c, type == kColour64 ? 2 : 0);
        else
            UnCmps(f, type, c);
        p += subSize;
    }
    FSeek(f->file, at + size);
    ++f->framesRead;
}

void FlcLoad(Flc* f, int32_t frame) {
    if (frame < 0 || frame > f->frames) FFFail(MonClass::Movie, 1, __LINE__);
    if (frame == 0 || frame == f->framesRead + 1) {
        LoadNext(f);
        return;
    }
    if (frame < f->framesRead) FlcRewind(f);
    while (f->framesRead < frame) LoadNext(f);
}

void FlcInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("FF_FLC.FLCInfo");
    Flc f;
    FlcOpen(&f, name);
    rec->format = kFmtFLIC;
    rec->fileSize = double(f.fileSize);
    rec->width = f.width;
    rec->height = f.height;
    rec->bytesPerPixel = 1;
    rec->bitsPerPixel = 8;
    rec->bitsStored = 8;
    rec->frameCount = f.frames;
    rec->fps = f.fps;
    rec->compressionName = "RLE + pixel difference from previous frame";
    rec->hasVideo = rec->videoDecodable = f.width > 0 && f.height > 0;
}

// ---- the reader through the container layer ----

void FlcClose(MviRec* m);

void FlcMviOpen(MviRec* m, const char* name, const FFScan*) {
    auto* f = new Flc;
    m->state = f;
    try {
        FlcOpen(f, name);
    } catch (...) {
        FlcClose(m);
        throw;
    }
    m->width = f->width;
    m->height = f->height;
    m->bpp = 8;
    m->bytesPerPixel = 1;
    m->frameCount = f->frames;
    m->fps = f->fps;
    m->hasVideo = f->width > 0 && f->height > 0;
    m->curFrame = 0;
}

void Deliver(MviRec* m, Flc* f, Qimg* img) {
    ImgAlloc(img, f->width, f->height, 8, __LINE__, "FF_FLC.FLCLoadNext.ih");
    std::memcpy(img->pixPtr, f->pixels.data(), f->pixels.size());
    std::memcpy(img->palette, f->palette, sizeof f->palette);
    std::memcpy(m->palette, f->palette, sizeof f->palette);
}

void FlcMviLoad(MviRec* m, Qimg* img, int32_t frame, int32_t) {
    Flc* f = Rec(m);
    if (!f || f->writing) FFFail(MonClass::Movie, 5, __LINE__);
    // The frame buffer already holds the current frame; the caller's picture need not.
    if (frame == 0 || frame != f->framesRead) FlcLoad(f, frame);
    m->curFrame = f->framesRead;
    m->atEnd = f->framesRead >= f->frames;
    Deliver(m, f, img);
}

// The next frame loaded is `frame`.
void FlcMviSetPos(MviRec* m, int32_t frame) {
    Flc* f = Rec(m);
    if (!f || f->writing || frame < 1 || frame > f->frames) return;
    if (frame - 1 < f->framesRead) FlcRewind(f);
    while (f->framesRead < frame - 1) LoadNext(f);
    m->curFrame = f->framesRead;
    m->atEnd = false;
}

// ---- writing ----

// One row as byte runs: a packet count, then runs of equal bytes (count, byte) and literals (-count,
// bytes). More packets than the count byte holds are written as 0, which runs to the end of the row.
void CmpsRLELine(const uint8_t* row, int32_t width, std::vector<uint8_t>& out) {
    const size_t countAt = out.size();
    out.push_back(0);
    int32_t packets = 0;
    for (int32_t x = 0; x < width; ++packets) {
        int32_t run = 1;
        while (x + run < width && run < 127 && row[x + run] == row[x]) ++run;
        if (run >= 3 || x + run == width) {
            out.push_back(uint8_t(run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        int32_t n = 0;
        while (x + n < width && n < 127) {
            const int32_t left = width - (x + n);
            if (left >= 3 && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]) break;
            ++n;
        }
        out.push_back(uint8_t(-n));
        out.insert(out.end(), row + x, row + x + n);
        x += n;
    }
    out[countAt] = packets > 255 ? 0 : uint8_t(packets);
}

void CmpsRLE(const Flc* f, const uint8_t* pixels, std::vector<uint8_t>& out) {
    for (int32_t y = 0; y < f->height; ++y) CmpsRLELine(pixels + int64_t(y) * f->width, f->width, out);
}

// One changed row against the previous one: packets of skipped bytes (at most 254) followed by a run
// (-count, byte) or a literal (count, bytes). With `skips` off the row is written whole. False when the
// packets do not fit their count byte.
bool DiffLine(const uint8_t* row, const uint8_t* old, int32_t width, bool skips, std::vector<uint8_t>& out) {
    const size_t countAt = out.size();
    out.push_back(0);
    int32_t packets = 0;
    int32_t x = 0;
    const auto same = [&](int32_t i) { return skips && row[i] == old[i]; };
    for (;;) {
        int32_t skip = 0;
        while (x < width && skip < 254 && same(x)) ++x, ++skip;
        if (x == width) break;
        ++packets;
        out.push_back(uint8_t(skip));
        int32_t run = 1;
        while (x + run < width && run < 127 && row[x + run] == row[x]) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(-run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        int32_t n = 1;  // the byte after a full skip goes as a literal even when unchanged
        while (x + n < width && n < 127) {
            const int32_t left = width - (x + n);
            if (left >= 3 && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]) break;
            if (left >= 2 && same(x + n) && same(x + n + 1)) break;
            if (left == 1 && same(x + n)) break;
            ++n;
        }
        out.push_back(uint8_t(n));
        out.insert(out.end(), row + x, row + x + n);
        x += n;
    }
    if (packets > 255) return false;
    out[countAt] = uint8_t(packets);
    return true;
}

// Byte differences: unchanged rows at the top counted in the first word, those at the bottom left out
// of the row count, an unchanged row in between written as no packets.
bool CmpsDiff(const Flc* f, const uint8_t* pixels, std::vector<uint8_t>& out) {
    const int64_t w = f->width;
    const auto changed = [&](int32_t y) {
        return std::memcmp(pixels + y * w, f->prev.data() + y * w, size_t(w)) != 0;
    };
    int32_t top = 0, bottom = f->height;
    while (top < bottom && !changed(top)) ++top;
    while (bottom > top && !changed(bottom - 1)) --bottom;
    if (top == bottom) top = bottom = 0;
    out.resize(4);
    PutLe16(out.data(), uint32_t(top));
    PutLe16(out.data() + 2, uint32_t(bottom - top));
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* row = pixels + y * w;
        const uint8_t* old = f->prev.data() + y * w;
        if (!changed(y)) {
            out.push_back(0);
            continue;
        }
        const size_t at = out.size();
        if (DiffLine(row, old, f->width, true, out)) continue;
        out.resize(at);
        if (!DiffLine(row, old, f->width, false, out)) return false;
    }
    return true;
}

void PutSub(std::vector<uint8_t>& frame, uint32_t type, const uint8_t* data, size_t bytes) {
    // Subchunks are kept at even sizes.
    const size_t size = kSubHeader + bytes + (bytes & 1);
    const size_t at = frame.size();
    frame.resize(at + size, 0);
    PutLe32(frame.data() + at, uint32_t(size));
    PutLe16(frame.data() + at + 4, type);
    if (bytes) std::memcpy(frame.data() + at + kSubHeader, data, bytes);
}

void PutColours(std::vector<uint8_t>& frame, const uint8_t* palette) {
    uint8_t colours[4 + 768];
    PutLe16(colours, 1);
    colours[2] = 0;
    colours[3] = 0;  // 256 entries
    for (int i = 0; i < 256; ++i) {
        colours[4 + i * 3] = palette[i * 3 + 2];
        colours[4 + i * 3 + 1] = palette[i * 3 + 1];
        colours[4 + i * 3 + 2] = palette[i * 3];
    }
    PutSub(frame, kColour256, colours, sizeof colours);
}

// Appends one frame: the colours when they differ from the palette in force, the pixels as runs (the
// first frame), as differences (the others) or raw when those would not be smaller.
int64_t SaveFrame(Flc* f, const uint8_t* pixels, const uint8_t* palette) {
    std::vector<uint8_t> frame(kChunkHeader, 0);
    int32_t subchunks = 0;
    const bool firstFrame = f->framesWritten == 0;
    if (firstFrame || std::memcmp(palette, f->filePalette, 768) != 0) {
        PutColours(frame, palette);
        std::memcpy(f->filePalette, palette, 768);
        ++subchunks;
    }
    std::vector<uint8_t> data;
    uint32_t type = firstFrame ? kByteRun : kByteDelta;
    const bool fits = firstFrame ? (CmpsRLE(f, pixels, data), true) : CmpsDiff(f, pixels, data);
    const int64_t pixelCount = int64_t(f->width) * f->height;
    if (!fits || double(data.size()) > std::nearbyint(0.95 * double(pixelCount))) {
        // FFmpeg takes raw rows only at widths of whole 4-byte words; other widths go as byte runs.
        if (f->width % 4 == 0) {
            type = kCopy;
            data.assign(pixels, pixels + pixelCount);
        } else if (type != kByteRun) {
            type = kByteRun;
            data.clear();
            CmpsRLE(f, pixels, data);
        }
    }
    PutSub(frame, type, data.data(), data.size());
    ++subchunks;
    PutLe32(frame.data(), uint32_t(frame.size()));
    PutLe16(frame.data() + 4, kFrameChunk);
    PutLe16(frame.data() + 6, uint32_t(subchunks));
    WriteAt(f, f->outSize, frame.data(), int64_t(frame.size()));
    f->prev.assign(pixels, pixels + pixelCount);
    ++f->framesWritten;
    return int64_t(frame.size());
}

void FlcClose(MviRec* m);

void FlcCreate(MviRec* m, const char* name, const QffVideo* video, const QffAudio*) {
    TagScope tag("FF_FLC.FLCCreate");
    auto* f = new Flc;
    m->state = f;
    f->writing = true;
    f->name = name ? name : "";
    f->rate = video ? video->frameRate : 0;
    FDelete(f->name);
    PutLe16(f->header + 12, 8);
    PutLe16(f->header + 14, 3);
    PutLe16(f->header + 38, 1);
    PutLe16(f->header + 40, 1);
    PutLe32(f->header + 80, uint32_t(kHeaderSize));
    m->hasVideo = true;
    m->bpp = 8;
    m->bytesPerPixel = 1;
    m->fps = f->rate;
}

int64_t FlcSave(MviRec* m, Qimg* img) {
    TagScope tag("FF_FLC.FLCSave");
    Flc* f = Rec(m);
    if (!f || !f->writing) FFFail(MonClass::Movie, 1, __LINE__);
    Qimg temp{};
    struct Freer {
        Qimg& img;
        ~Freer() {
            if (img.pixPtr) ImgFree(&img);
        }
    } freer{temp};
    const Qimg* use = FFInit(kFmtFLIC, img, 1, &temp);
    if (f->out < 0) {
        if (use->resX > 0xFFFF || use->resY > 0xFFFF) BadFile(__LINE__);
        f->width = use->resX;
        f->height = use->resY;
        PutLe16(f->header + 4, kMagicFlc);
        PutLe16(f->header + 8, uint32_t(f->width));
        PutLe16(f->header + 10, uint32_t(f->height));
        const double ms = f->rate > 0 ? std::nearbyint(1000.0 / f->rate) : 0.0;
        PutLe32(f->header + 16, uint32_t(std::clamp(ms, 0.0, 4.0e9)));
        f->out = ::open(f->name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (f->out < 0) FFFail(MonClass::File, 1, __LINE__);
        WriteAt(f, 0, f->header, kHeaderSize);
        m->width = f->width;
        m->height = f->height;
    }
    if (use->resX != f->width || use->resY != f->height || use->bytesPerPixel != 1) BadFile(__LINE__);
    // The header counts at most 65535 frames besides the ring frame.
    if (f->framesWritten >= 0xFFFF) FFFail(MonClass::Movie, 2, __LINE__);
    const bool firstFrame = f->framesWritten == 0;
    int64_t bytes = 0;
    try {
        bytes = SaveFrame(f, use->pixPtr, use->palette);
    } catch (...) {
        f->failed = true;
        throw;
    }
    if (firstFrame) {
        f->first = f->prev;
        std::memcpy(f->firstPalette, use->palette, 768);
        PutLe32(f->header + 84, uint32_t(kHeaderSize + bytes));
    }
    PutLe16(f->header + 6, uint32_t(f->framesWritten));
    m->frameCount = f->framesWritten;
    return bytes;
}

void FlcClose(MviRec* m) {
    Flc* f = Rec(m);
    if (!f) return;
    m->state = nullptr;
    std::unique_ptr<Flc> owner(f);
    if (!f->writing || f->out < 0 || f->failed) return;
    TagScope tag("FF_FLC.FLCClose");
    const std::vector<uint8_t> first = f->first;
    SaveFrame(f, first.data(), f->firstPalette);
    PutLe16(f->header + 6, uint32_t(f->framesWritten - 1));
    PutLe32(f->header + 0, uint32_t(std::min<int64_t>(f->outSize, UINT32_MAX)));
    WriteAt(f, 0, f->header, kHeaderSize);
}

const MviOps kFlicMviOps = {
    .open = FlcMviOpen,
    .setPos = FlcMviSetPos,
    .imgLoad = FlcMviLoad,
    .create = FlcCreate,
    .imgSave = FlcSave,
    .close = FlcClose,
};

constexpr FFEntry kRead = {kCapFrames | kCapPictures, ".flc.fli", "FLIC", "Autodesk",
                           "FLIC/FLIC-Pro, Autodesk"};
constexpr FFEntry kWrite = {kCapFrames | kCapPictures, ".flc", "FLIC", "Autodesk", "FLIC/FLIC-Pro, Autodesk"};
constexpr FFDepthRow kDepth = {{8, 8, 8, 8, 8, 8}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "RLE + pixel difference from previous frame");
}

}  // namespace

extern const FormatDesc kFlicFormat = {
    .id = kFmtFLIC,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .info = FlcInfo,
    .mvi = &kFlicMviOps,
};

}  // namespace rok
