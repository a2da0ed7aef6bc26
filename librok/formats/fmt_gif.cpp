// GIF pictures and animations: the block scan, the LZW decoder, composition by disposal method, and the
// writer of single and animated files through the service library.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/pal_opt.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_gif.h"

namespace rok {
namespace {

constexpr int32_t kMaxImages = 65536;
constexpr int64_t kMaxFrames = int64_t(1) << 30;
constexpr int32_t kScanBuffer = 64 * 1024;
constexpr const char* kCompressionName = "Variable-Length-Code LZW (Lempel-Ziv & Welch)";

// ---- scanning ----

// Forward reading of a tracked file through a buffer, with seeks.
class Bytes {
  public:
    explicit Bytes(int32_t file) : file_(file), buf_(kScanBuffer) {}
    int get() {
        if (at_ == end_ && !fill()) return -1;
        return buf_[at_++];
    }
    int64_t pos() const { return base_ + at_; }
    bool read(uint8_t* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            const int b = get();
            if (b < 0) return false;
            out[i] = uint8_t(b);
        }
        return true;
    }
    void seek(int64_t p) {
        if (p >= base_ && p <= base_ + end_) {
            at_ = int32_t(p - base_);
            return;
        }
        FSeek(file_, p);
        base_ = p;
        at_ = end_ = 0;
    }
    void skip(int64_t n) { seek(pos() + n); }
    // Passes sub-blocks up to the zero-length one; false when the file ends first.
    bool skipBlocks() {
        for (;;) {
            const int n = get();
            if (n < 0) return false;
            if (n == 0) return true;
            skip(n);
        }
    }

  private:
    bool fill() {
        base_ += end_;
        at_ = end_ = 0;
        const int64_t n = FReadUpTo(file_, buf_.data(), int64_t(buf_.size()));
        if (n <= 0) return false;
        end_ = int32_t(n);
        return true;
    }
    int32_t file_;
    std::vector<uint8_t> buf_;
    int64_t base_ = 0;
    int32_t at_ = 0, end_ = 0;
};

// One image of the file, as the scan found it.
struct GifImage {
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;         // of the image descriptor
    int32_t transparent = -1;   // index, -1 when none
    int32_t disposal = 0;       // for the next image
    int32_t delay = 0;          // 1/100 s
    int32_t frames = 1;         // video frames the image lasts
    int64_t localTable = 0;     // offset of the local colour table, 0 when none
    int64_t data = 0, end = 0;  // the code size byte up to the end of its sub-blocks
    bool interlaced() const { return packed & 0x40; }
};

struct GifScan {
    int32_t width = 0, height = 0;
    int32_t background = -1;  // -1 without a global colour table
    uint8_t globalPalette[768] = {};
    std::vector<GifImage> images;
    int64_t fileSize = 0;
    int64_t totalFrames = 0;
    double fps = 0;
    bool partial = false;
    bool localTables = false;
    bool transparency = false;  // some image has a transparent index
    // Images with their own colour tables cannot share one palette on a composed frame: such
    // animations are delivered in 24 bits.
    int32_t bpp() const { return images.size() > 1 && localTables ? 24 : 8; }
};

void ReadTable(Bytes& in, int32_t entries, uint8_t* palette) {
    uint8_t rgb[768];
    if (!in.read(rgb, entries * 3)) FFFail(MonClass::Image, 9, __LINE__);
    for (int32_t i = 0; i < entries; ++i) {
        palette[i * 3] = rgb[i * 3 + 2];
        palette[i * 3 + 1] = rgb[i * 3 + 1];
        palette[i * 3 + 2] = rgb[i * 3];
    }
}

bool IsPartial(const GifScan& s, const GifImage& im) {
    return (im.left != 0 && im.left < s.width) || (im.top != 0 && im.top < s.height) || im.width < s.width ||
           im.height < s.height;
}

// Finds the next image descriptor with its control block; false when no further image follows.
bool NextImage(Bytes& in, bool first, GifImage& im) {
    im = GifImage{};
    for (;;) {
        const int b = in.get();
        if (b < 0 || b == 0x3B) return false;
        if (b == 0) continue;
        if (b == 0x21) {
            const int label = in.get();
            if (label < 0) return false;
            if (label == 0xF9) {
                uint8_t gce[5];
                if (!in.read(gce, 5)) return false;  // size, packed, delay, transparent index
                if (gce[0] >= 4) {
                    im.transparent = gce[1] & 1 ? gce[4] : -1;
                    im.disposal = (gce[1] >> 2) & 7;
                    im.delay = int32_t(Le16(gce + 2));
                    in.skip(gce[0] - 4);
                } else {
                    in.skip(int64_t(gce[0]) - 4);
                }
            }
            if (!in.skipBlocks()) return false;
            continue;
        }
        if (b != 0x2C) {
            // Stray bytes before the first image are passed over; after it they end the file.
            if (first) continue;
            return false;
        }
        uint8_t d[9];
        if (!in.read(d, 9)) return false;
        im.left = int32_t(Le16(d));
        im.top = int32_t(Le16(d + 2));
        im.width = int32_t(Le16(d + 4));
        im.height = int32_t(Le16(d + 6));
        im.packed = d[8];
        return true;
    }
}

void CountFrames(GifScan& s) {
    int32_t smallest = 0;
    for (const GifImage& im : s.images)
        if (im.delay > 0 && (smallest == 0 || im.delay < smallest)) smallest = im.delay;
    s.totalFrames = 0;
    s.fps = smallest > 0 ? 100.0 / smallest : 0.0;
    for (GifImage& im : s.images) {
        im.frames = smallest > 0 && im.delay > 0 ? int32_t(std::nearbyint(double(im.delay) / smallest)) : 1;
        s.totalFrames += im.frames;
    }
    if (s.totalFrames > kMaxFrames) FFFail(MonClass::Movie, 1, __LINE__);
}

// Reads the header and indexes the images; quick stops after the first.
void Scan(int32_t file, bool quick, GifScan& s) {
    s = GifScan{};
    s.fileSize = FSize(file);
    Bytes in(file);
    uint8_t h[13];
    if (!in.read(h, 13) || std::memcmp(h, "GIF", 3) != 0 ||
        (std::memcmp(h + 3, "87a", 3) != 0 && std::memcmp(h + 3, "89a", 3) != 0))
        FFFail(MonClass::Image, 2, __LINE__);
    s.width = int32_t(Le16(h + 6));
    s.height = int32_t(Le16(h + 8));
    if (h[10] & 0x80) {
        ReadTable(in, 2 << (h[10] & 7), s.globalPalette);
        s.background = h[11];
    }
    GifImage im;
    while (int32_t(s.images.size()) < kMaxImages && NextImage(in, s.images.empty(), im)) {
        if (im.packed & 0x80) {
            im.localTable = in.pos();
            in.skip(3 * (2 << (im.packed & 7)));
            s.localTables = true;
        }
        im.data = in.pos();
        if (!s.images.empty() && IsPartial(s, im)) s.partial = true;
        if (im.transparent >= 0) s.transparency = true;
        const bool complete = in.get() >= 0 && in.skipBlocks();
        im.end = complete ? in.pos() : s.fileSize;
        s.images.push_back(im);
        if (!complete || quick) break;
    }
    if (quick && !s.images.empty()) {
        s.totalFrames = 1;
        s.fps = s.images[0].delay > 0 ? double(100 / s.images[0].delay) : 0.0;
        return;
    }
    CountFrames(s);
}

// The last full scan, kept while the file stays the same.
struct ScanCache {
    std::string name;
    int64_t size = -1;
    struct timespec mtime = {};
    GifScan scan;
} gCache;

bool StatFile(const char* name, int64_t& size, struct timespec& mtime) {
    struct stat st = {};
    if (::stat(name, &st) != 0) return false;
    size = st.st_size;
    mtime = st.st_mtim;
    return true;
}

// The scan of a file, from the cache when it is unchanged.
void ScanFile(const char* name, int32_t file, bool quick, GifScan& s) {
    int64_t size = -1;
    struct timespec mtime = {};
    const bool known = StatFile(name, size, mtime);
    if (!quick && known && gCache.name == name && gCache.size == size &&
        gCache.mtime.tv_sec == mtime.tv_sec && gCache.mtime.tv_nsec == mtime.tv_nsec) {
        s = gCache.scan;
        return;
    }
    Scan(file, quick, s);
    if (quick || !known) return;
    gCache.name = name;
    gCache.size = size;
    gCache.mtime = mtime;
    gCache.scan = s;
}

// ---- LZW ----

struct LzwTable {
    uint16_t prefix[4096];
    uint16_t length[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
};

// Stored row i of an interlaced image: its row on the picture.
int32_t InterlacedRow(int32_t i, int32_t height) {
    static const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int32_t pass = 0; pass < 4; ++pass) {
        const int32_t rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (i < rows) return start[pass] + i * step[pass];
        i -= rows;
    }
    return i;
}

// Writes the decoded strings into one block of `count` bytes.
struct LinearOut {
    uint8_t* out;
    int64_t count;
    int64_t written = 0;
    bool full() const { return written >= count; }
    // The string is written from its end back along the prefixes; what passes the end is dropped.
    void emit(const LzwTable& t, int32_t c) {
        int64_t len = t.length[c];
        int64_t end = written + len;
        if (end > count) {
            for (int64_t drop = end - count; drop > 0; --drop) c = t.prefix[c];
            len -= end - count;
            end = count;
        }
        uint8_t* p = out + end;
        for (int64_t k = 0; k < len; ++k) {
            *--p = t.suffix[c];
            c = t.prefix[c];
        }
        written = end;
    }
};

// Writes the decoded strings into the part of an image that lies on the screen, rows in picture order:
// an image larger than the screen costs no more memory than the screen.
struct ClippedOut {
    uint8_t* out;
    int32_t width, height;              // the image
    int32_t visibleWidth, visibleRows;  // from its top left corner
    bool interlaced;
    int32_t row = 0, col = 0;  // stored position
    uint8_t string[4096] = {};
    bool full() const { return row >= height; }
    void emit(const LzwTable& t, int32_t c) {
        int32_t len = t.length[c];
        uint8_t* p = string + len;
        for (int32_t k = 0; k < len; ++k) {
            *--p = t.suffix[c];
            c = t.prefix[c];
        }
        while (len > 0 && row < height) {
            const int32_t take = std::min(len, width - col);
            const int32_t y = interlaced ? InterlacedRow(row, height) : row;
            if (y < visibleRows && col < visibleWidth)
                std::memcpy(out + size_t(y) * size_t(visibleWidth) + size_t(col), p,
                            size_t(std::min(take, visibleWidth - col)));
            col += take;
            p += take;
            len -= take;
            if (col == width) {
                col = 0;
                ++row;
            }
        }
    }
};

// Decodes one image's sub-blocks (starting with the code size byte) into `out`; false for a fault in the
// codes. Data that ends early leaves the rest untouched.
template <class Out>
bool LzwDecode(const uint8_t* in, int64_t n, Out& out, LzwTable& t, std::vector<uint8_t>& codes) {
    if (n < 1) return false;
    // Code sizes above 8 occur in valid files; from 12 on the clear code no longer fits the 12-bit codes.
    const int32_t minSize = in[0];
    if (minSize < 1 || minSize > 11) return false;
    // The sub-blocks' length bytes are taken out first: the codes run across them.
    codes.clear();
    for (int64_t p = 1; p < n;) {
        const int64_t len = in[p++];
        if (len == 0) break;
        const int64_t take = std::min(len, n - p);
        codes.insert(codes.end(), in + p, in + p + take);
        p += take;
    }
    const int32_t clear = 1 << minSize, eoi = clear + 1;
    // Root codes past 255 (code sizes above 8) stand for their low byte.
    for (int32_t i = 0; i < clear; ++i) {
        t.prefix[i] = 0;
        t.length[i] = 1;
        t.suffix[i] = uint8_t(i);
        t.first[i] = uint8_t(i);
    }
    int32_t next = clear + 2, width = minSize + 1, prev = -1;
    uint64_t acc = 0;
    int32_t bits = 0;
    size_t pos = 0;
    const size_t size = codes.size();
    while (!out.full()) {
        while (bits < width && pos < size) {
            acc |= uint64_t(codes[pos++]) << bits;
            bits += 8;
        }
        if (bits < width) break;
        const int32_t code = int32_t(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;
        if (code == clear) {
            next = clear + 2;
            width = minSize + 1;
            prev = -1;
            continue;
        }
        if (code == eoi) break;
        if (prev < 0) {
            if (code >= clear) return false;
        } else if (code < next) {
            if (next < 4096) {
                t.prefix[next] = uint16_t(prev);
                t.suffix[next] = t.first[code];
                t.first[next] = t.first[prev];
                t.length[next] = uint16_t(t.length[prev] + 1);
                ++next;
            }
        } else if (code == next && next < 4096) {
            t.prefix[next] = uint16_t(prev);
            t.suffix[next] = t.first[prev];
            t.first[next] = t.first[prev];
            t.length[next] = uint16_t(t.length[prev] + 1);
            ++next;
        } else {
            return false;  // past the table
        }
        out.emit(t, code);
        prev = code;
        if (next == (1 << width) && width < 12) ++width;
    }
    return true;
}

// ---- reading ----

// The container's record: a reader or a writer.
struct GifState {
    bool writing = false;
};

struct GifReader : GifState {
    int32_t file = 0;
    GifScan scan;
    std::vector<uint8_t> index;   // screen of palette indexes
    std::vector<uint8_t> colour;  // screen in blue, green, red (24-bit delivery)
    std::vector<uint8_t> alpha;   // 255 where an image painted the screen, 0 where nothing shows
    uint8_t palette[768] = {};    // of the current image
    int64_t delivered = 0;
    int32_t nextImage = 0;
    int32_t repeatsLeft = 0;
    // disposal of the previous image
    int32_t prevDisposal = 0;
    int32_t prevLeft = 0, prevTop = 0, prevRight = 0, prevBottom = 0;  // clipped to the screen
    std::vector<uint8_t> prevIndex, prevColour, prevAlpha;
    // work buffers
    std::vector<uint8_t> cmps, codes, pixels;
    LzwTable table;
};

bool Rgb(const GifReader& r) {
    return r.scan.bpp() == 24;
}

void CloseReader(GifReader* r) {
    if (!r) return;
    if (r->file) FClose(r->file);
    delete r;
}

void OpenReader(GifReader* r, const char* name, bool quick) {
    r->file = FOpen(name, 0);
    if (!r->file) FFFail(MonClass::File, 1, __LINE__);
    ScanFile(name, r->file, quick, r->scan);
    const GifScan& s = r->scan;
    if (s.images.empty()) FFFail(MonClass::Image, 9, __LINE__);
    // The screen is checked as an image of that size would be before anything is made for it.
    Qimg probe{};
    ImgAlloc(&probe, s.width, s.height, 8, __LINE__, "FF_GIF.GIFOpen.screen");
    ImgFree(&probe);
}

void Restart(GifReader* r) {
    r->delivered = 0;
    r->nextImage = 0;
    r->repeatsLeft = 0;
    r->prevDisposal = 0;
}

// Copies rectangle rows between the screen and a saved block (save: screen to block).
void MoveRect(GifReader* r, bool save) {
    const int32_t w = r->prevRight - r->prevLeft, h = r->prevBottom - r->prevTop;
    if (w <= 0 || h <= 0) return;
    const int32_t sw = r->scan.width;
    const bool rgb = Rgb(*r);
    if (save) {
        r->prevIndex.resize(size_t(w) * size_t(h));
        r->prevAlpha.resize(size_t(w) * size_t(h));
        if (rgb) r->prevColour.resize(size_t(w) * size_t(h) * 3);
    }
    for (int32_t y = 0; y < h; ++y) {
        const size_t at = size_t(r->prevTop + y) * size_t(sw) + size_t(r->prevLeft);
        const size_t row = size_t(y) * size_t(w);
        uint8_t* screen = r->index.data() + at;
        uint8_t* block = r->prevIndex.data() + row;
        save ? std::memcpy(block, screen, size_t(w)) : std::memcpy(screen, block, size_t(w));
        uint8_t* ascreen = r->alpha.data() + at;
        uint8_t* ablock = r->prevAlpha.data() + row;
        save ? std::memcpy(ablock, ascreen, size_t(w)) : std::memcpy(ascreen, ablock, size_t(w));
        if (!rgb) continue;
        uint8_t* cscreen = r->colour.data() + at * 3;
        uint8_t* cblock = r->prevColour.data() + size_t(y) * size_t(w) * 3;
        save ? std::memcpy(cblock, cscreen, size_t(w) * 3) : std::memcpy(cscreen, cblock, size_t(w) * 3);
    }
}

void FillRect(GifReader* r, int32_t value) {
    const int32_t sw = r->scan.width;
    const uint8_t* c = r->scan.globalPalette + value * 3;
    for (int32_t y = r->prevTop; y < r->prevBottom; ++y) {
        const size_t at = size_t(y) * size_t(sw);
        std::memset(r->index.data() + at + r->prevLeft, value, size_t(r->prevRight - r->prevLeft));
        std::memset(r->alpha.data() + at + r->prevLeft, 0, size_t(r->prevRight - r->prevLeft));
        if (!Rgb(*r)) continue;
        for (int32_t x = r->prevLeft; x < r->prevRight; ++x)
            std::memcpy(r->colour.data() + (at + x) * 3, c, 3);
    }
}

// Decodes image `n` onto the screen.
void DecodeImage(GifReader* r, int32_t n) {
    const GifScan& s = r->scan;
    const GifImage& im = s.images[size_t(n)];
    const bool rgb = Rgb(*r);
    const size_t screenPixels = size_t(s.width) * size_t(s.height);
    if (n == 0) {
        r->index.assign(screenPixels, 0);
        r->alpha.assign(screenPixels, 0);
        if (rgb) r->colour.assign(screenPixels * 3, 0);
    }
    if (r->prevDisposal == 2) FillRect(r, std::max(s.background, 0));
    if (r->prevDisposal == 3) MoveRect(r, false);
    // The image's rectangle on the screen; what lies outside the screen is dropped.
    const int32_t left = std::min(im.left, s.width), top = std::min(im.top, s.height);
    const int32_t right = std::min(im.left + im.width, s.width),
                  bottom = std::min(im.top + im.height, s.height);
    r->prevDisposal = im.disposal;
    r->prevLeft = left;
    r->prevTop = top;
    r->prevRight = right;
    r->prevBottom = bottom;
    if (im.disposal == 3) MoveRect(r, true);
    if (im.localTable) {
        std::memset(r->palette, 0, sizeof r->palette);
        FSeek(r->file, im.localTable);
        Bytes in(r->file);
        ReadTable(in, 2 << (im.packed & 7), r->palette);
    } else {
        std::memcpy(r->palette, s.globalPalette, sizeof r->palette);
        if (n == 0 && s.background >= 0) {
            std::memset(r->index.data(), s.background, screenPixels);
            if (rgb)
                for (size_t i = 0; i < screenPixels; ++i)
                    std::memcpy(r->colour.data() + i * 3, s.globalPalette + s.background * 3, 3);
        }
    }
    const int64_t bytes = im.end - im.data;
    if (bytes <= 1) FFFail(MonClass::Image, 9, __LINE__);
    r->cmps.resize(size_t(bytes));
    FSeek(r->file, im.data);
    const int64_t got = FReadUpTo(r->file, r->cmps.data(), bytes);
    if (got <= 0) FFFail(MonClass::Image, 9, __LINE__);
    const int32_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;  // nothing of it shows
    r->pixels.assign(size_t(w) * size_t(h), 0);
    bool ok;
    if (!im.interlaced() && w == im.width) {
        LinearOut out{r->pixels.data(), int64_t(w) * h};
        ok = LzwDecode(r->cmps.data(), got, out, r->table, r->codes);
    } else {
        ClippedOut out{r->pixels.data(), im.width, im.height, w, h, im.interlaced()};
        ok = LzwDecode(r->cmps.data(), got, out, r->table, r->codes);
    }
    if (!ok) FFFail(MonClass::Image, 3, __LINE__);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = r->pixels.data() + size_t(y) * size_t(w);
        const size_t at = size_t(top + y) * size_t(s.width) + size_t(left);
        uint8_t* dst = r->index.data() + at;
        uint8_t* adst = r->alpha.data() + at;
        if (im.transparent < 0 && !rgb) {
            std::memcpy(dst, row, size_t(w));
            std::memset(adst, 255, size_t(w));
            continue;
        }
        uint8_t* cdst = rgb ? r->colour.data() + at * 3 : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = row[x];
            if (v == im.transparent) continue;
            dst[x] = v;
            adst[x] = 255;
            if (cdst) std::memcpy(cdst + size_t(x) * 3, r->palette + v * 3, 3);
        }
    }
}

// The next frame on the screen.
void LoadNext(GifReader* r) {
    if (r->delivered >= r->scan.totalFrames) FFFail(MonClass::Movie, 7, __LINE__);
    if (r->repeatsLeft > 0) {
        --r->repeatsLeft;
        ++r->delivered;
        return;
    }
    if (r->nextImage >= int32_t(r->scan.images.size())) FFFail(MonClass::Movie, 7, __LINE__);
    ++r->delivered;
    r->repeatsLeft = r->scan.images[size_t(r->nextImage)].frames - 1;
    DecodeImage(r, r->nextImage++);
}

// Brings the screen to frame n (1-based; 0 for the next one).
void Seek(GifReader* r, int64_t n, int32_t flags) {
    if (n < 0 || n > r->scan.totalFrames) FFFail(MonClass::Movie, 1, __LINE__);
    if (n == 0 || n == r->delivered + 1) {
        LoadNext(r);
        return;
    }
    if ((flags & 1) && n == r->delivered) return;
    Restart(r);
    while (r->delivered < n) LoadNext(r);
}

void Deliver(GifReader* r, Qimg* img) {
    const GifScan& s = r->scan;
    const bool rgb = Rgb(*r);
    ImgAlloc(img, s.width, s.height, rgb ? 24 : 8, __LINE__, "FF_GIF.GIFLoadNext.ih");
    std::memcpy(img->pixPtr, rgb ? r->colour.data() : r->index.data(), size_t(img->totalBytes));
    std::memcpy(img->palette, r->palette, sizeof img->palette);
}

// Transparent pixels show what lies below them, so the mask is that of the composed screen: 0 where no
// image has painted (or a disposal cleared), 255 elsewhere; opaque for files without transparency.
void DeliverAlpha(const GifReader* r, Qimg* alpha) {
    ImgAlloc(alpha, r->scan.width, r->scan.height, 8, __LINE__, "FF_GIF.GIFLoadNext.imgAlpha^");
    ImgGreyPalette(alpha);
    if (r->scan.transparency)
        std::memcpy(alpha->pixPtr, r->alpha.data(), size_t(alpha->totalBytes));
    else
        std::memset(alpha->pixPtr, 255, size_t(alpha->totalBytes));
}

// Runs `body` on a reader of the file's first image, closed afterwards.
template <class F>
void WithFirstImage(const char* name, bool quick, F&& body) {
    auto* r = new GifReader;
    try {
        OpenReader(r, name, quick);
        Seek(r, 1, 0);
        body(r);
    } catch (...) {
        CloseReader(r);
        throw;
    }
    CloseReader(r);
}

void GifInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("FF_GIF.GIFInfo");
    const int32_t file = FOpen(name, 0);
    if (!file) FFFail(MonClass::File, 1, __LINE__);
    GifScan s;
    try {
        ScanFile(name, file, false, s);
    } catch (...) {
        FClose(file);
        throw;
    }
    FClose(file);
    rec->format = kFmtGIF;
    rec->fileSize = double(s.fileSize);
    rec->width = s.width;
    rec->height = s.height;
    rec->bitsPerPixel = s.bpp();
    rec->bytesPerPixel = s.bpp() / 8;
    rec->bitsStored = 8;
    rec->frameCount = int32_t(s.totalFrames);
    rec->fps = s.fps;
    rec->compression = 0;
    rec->compressionName = kCompressionName;
    rec->hasVideo = s.width > 0 && s.height > 0 && !s.images.empty();
    rec->videoDecodable = rec->hasVideo;
}

void GifLoad(const char* name, Qimg* img) {
    TagScope tag("FF_GIF.GIFLoad");
    WithFirstImage(name, false, [&](GifReader* r) { Deliver(r, img); });
}

void GifLoadAlpha(const char* name, Qimg* img, Qimg* alpha) {
    TagScope tag("FF_GIF.GIFLoad");
    WithFirstImage(name, false, [&](GifReader* r) {
        Deliver(r, img);
        DeliverAlpha(r, alpha);
    });
}

void GifFirstPicture(Qimg* img, const char* name) {
    TagScope tag("FF_GIF.GIFLoad");
    WithFirstImage(name, true, [&](GifReader* r) { Deliver(r, img); });
}

// ---- the container reader ----

GifReader* Reader(MviRec* m) {
    auto* state = static_cast<GifState*>(m->state);
    if (!state || state->writing) FFFail(MonClass::Movie, 5, __LINE__);
    return static_cast<GifReader*>(state);
}

void MviGifOpen(MviRec* m, const char* name, const FFScan*) {
    TagScope tag("FF_GIF.GIFOpen");
    auto* r = new GifReader;
    m->state = r;
    try {
        OpenReader(r, name, false);
    } catch (...) {
        CloseReader(r);
        m->state = nullptr;
        throw;
    }
    const GifScan& s = r->scan;
    m->width = s.width;
    m->height = s.height;
    m->bpp = s.bpp();
    m->bytesPerPixel = s.bpp() / 8;
    m->frameCount = int32_t(s.totalFrames);
    m->fps = s.fps;
    m->hasVideo = true;
    std::memcpy(m->palette, s.globalPalette, sizeof m->palette);
}

void MviGifImgLoad(MviRec* m, Qimg* img, int32_t frame, int32_t mode) {
    TagScope tag("FF_GIF.GIFLoad");
    GifReader* r = Reader(m);
    Seek(r, frame, mode);
    Deliver(r, img);
    m->curFrame = int32_t(r->delivered);
    m->atEnd = r->delivered >= r->scan.totalFrames;
}

void MviGifAlpha(MviRec* m, Qimg* alpha) {
    DeliverAlpha(Reader(m), alpha);
}

// The next frame delivered is `frame`.
void MviGifSetPos(MviRec* m, int32_t frame) {
    GifReader* r = Reader(m);
    if (frame < 1 || frame > r->scan.totalFrames || r->delivered == frame - 1) return;
    Restart(r);
    while (r->delivered < frame - 1) LoadNext(r);
    m->curFrame = int32_t(r->delivered);
}

// ---- writing ----

// A frame in the writer's form: 8 bits, its palette and transparent index.
struct GifFrame {
    std::vector<uint8_t> pixels;
    uint8_t palette[768] = {};
    int32_t transparent = -1;
};

struct GifWriter : GifState {
    GifWriter() { writing = true; }
    std::string name;
    TesselGif* gif = nullptr;
    int32_t width = 0, height = 0;
    int32_t delay = 0;  // 1/100 s a frame
    int32_t written = 0;
    uint8_t globalPalette[768] = {};
    bool pending = false;  // one frame is held until the next tells whether the file is animated
    GifFrame held;
    bool failed = false;
    bool discard = false;
};

[[noreturn]] void WriterError(GifWriter* w, int32_t code, int32_t line) {
    w->failed = true;
    FFFail(MonClass::Movie, code, line);
}

// A 32-bit picture with transparent pixels keeps index 255 for them; the rest goes to 255 colours.
void ToFrame(Qimg* img, GifFrame& f) {
    const size_t n = size_t(img->resX) * size_t(img->resY);
    bool clear = false;
    if (img->bpp == 32)
        for (size_t i = 0; i < n && !clear; ++i) clear = img->pixPtr[i * 4 + 3] < 128;
    Qimg temp{};
    try {
        if (clear) {
            Qimg rgb{};
            ImgConvBpp(img, &rgb, 24);
            PalQuant* q = PalInit(nullptr);
            PalCountColors(q, &rgb);
            PalReduce(q, 255);
            PalRemap(q, &rgb, &temp);
            PalDone(q);
            ImgFree(&rgb);
            for (size_t i = 0; i < n; ++i)
                if (img->pixPtr[i * 4 + 3] < 128) temp.pixPtr[i] = 255;
            std::memset(temp.palette + 255 * 3, 0, 3);
            f.transparent = 255;
        }
        const Qimg* use = clear ? &temp : FFInit(kFmtGIF, img, 1, &temp);
        f.pixels.assign(use->pixPtr, use->pixPtr + n);
        std::memcpy(f.palette, use->palette, sizeof f.palette);
    } catch (...) {
        if (temp.pixPtr) ImgFree(&temp);
        throw;
    }
    if (temp.pixPtr) ImgFree(&temp);
}

void WriteFrame(GifWriter* w, const GifFrame& f, bool animated) {
    if (!w->gif) {
        w->gif = tessel_gif_create(w->name.c_str());
        if (!w->gif) WriterError(w, 8, __LINE__);
        std::memcpy(w->globalPalette, f.palette, sizeof w->globalPalette);
        if (!tessel_gif_screen(w->gif, w->width, w->height, w->globalPalette)) WriterError(w, 8, __LINE__);
        if (animated && !tessel_gif_loop(w->gif)) WriterError(w, 8, __LINE__);
    }
    if ((animated || f.transparent >= 0) &&
        !tessel_gif_control(w->gif, animated ? w->delay : 0, f.transparent, animated ? 1 : 0))
        WriterError(w, 8, __LINE__);
    const bool local = std::memcmp(f.palette, w->globalPalette, sizeof w->globalPalette) != 0;
    if (!tessel_gif_image(w->gif, 0, 0, w->width, w->height, local ? f.palette : nullptr))
        WriterError(w, 8, __LINE__);
    for (int32_t y = 0; y < w->height; ++y)
        if (!tessel_gif_row(w->gif, f.pixels.data() + size_t(y) * size_t(w->width), w->width))
            WriterError(w, 2, __LINE__);
    ++w->written;
}

GifWriter* Writer(MviRec* m) {
    auto* state = static_cast<GifState*>(m->state);
    if (!state || !state->writing) FFFail(MonClass::Movie, 1, __LINE__);
    return static_cast<GifWriter*>(state);
}

void MviGifCreate(MviRec* m, const char* name, const QffVideo* video, const QffAudio*) {
    auto* w = new GifWriter;
    m->state = w;
    w->name = name;
    const double fps = video && video->frameRate > 0 ? video->frameRate : 10.0;
    w->delay = std::clamp(int32_t(std::lround(100.0 / fps)), 1, 65535);
    m->hasVideo = true;
    m->fps = 100.0 / w->delay;
    FDelete(name);
}

int64_t MviGifImgSave(MviRec* m, Qimg* img) {
    TagScope tag("FF_GIF.GIFSave");
    GifWriter* w = Writer(m);
    if (w->failed) FFFail(MonClass::Movie, 2, __LINE__);
    if (!w->pending && !w->gif) {
        w->width = img->resX;
        w->height = img->resY;
    } else if (img->resX != w->width || img->resY != w->height) {
        FFFail(MonClass::Movie, 2, __LINE__);
    }
    GifFrame f;
    ToFrame(img, f);
    if (w->pending) WriteFrame(w, w->held, true);
    w->held = std::move(f);
    w->pending = true;
    ++m->frameCount;
    ++m->curFrame;
    return int64_t(w->held.pixels.size());
}

void CloseWriter(MviRec* m) {
    auto* w = static_cast<GifWriter*>(m->state);
    m->state = nullptr;
    bool ok = true;
    try {
        if (w->pending && !w->failed && !w->discard) WriteFrame(w, w->held, w->written > 0);
    } catch (...) {
        ok = false;
    }
    const bool closed = !w->gif || tessel_gif_close(w->gif);
    const bool failed = w->failed || !ok || !closed;
    const bool removed = w->discard;
    const std::string name = w->name;
    delete w;
    if (removed) FDelete(name);
    if (failed && !removed) FFFail(MonClass::Movie, 2, __LINE__);
}

void MviGifDiscard(MviRec* m) {
    Writer(m)->discard = true;
}

void MviGifClose(MviRec* m) {
    auto* state = static_cast<GifState*>(m->state);
    if (!state) return;
    if (state->writing) {
        CloseWriter(m);
    } else {
        m->state = nullptr;
        CloseReader(static_cast<GifReader*>(state));
    }
}

const MviOps kGifMviOps = {
    .open = MviGifOpen,
    .setPos = MviGifSetPos,
    .imgLoad = MviGifImgLoad,
    .create = MviGifCreate,
    .imgSave = MviGifImgSave,
    .close = MviGifClose,
    .discard = MviGifDiscard,
    .imgAlpha = MviGifAlpha,
};

// ---- still writing ----

void GifSave(const char* name, Qimg* img, double, int32_t) {
    TagScope tag("FF_GIF.GIFSave");
    MviRec m;
    QffVideo video;
    MviGifCreate(&m, name, &video, nullptr);
    try {
        MviGifImgSave(&m, img);
    } catch (...) {
        MviGifDiscard(&m);
        MviGifClose(&m);
        throw;
    }
    MviGifClose(&m);
}

// ---- descriptor ----

constexpr FFEntry kRead = {kCapStill | kCapFrames | kCapPictures, ".gif.giff", "GIF",
                           "Graphics Interchange Format", "GIF, Graphics Interchange Format"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".gif", "GIF", "Graphics Interchange Format",
                            "GIF, Graphics Interchange Format"};
constexpr FFDepthRow kDepth = {{8, 8, 8, 8, 8, 8}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, kCompressionName);
}

}  // namespace

extern const FormatDesc kGifFormat = {
    .id = kFmtGIF,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Animated,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .info = GifInfo,
    .load = GifLoad,
    .save = GifSave,
    .mvi = &kGifMviOps,
    .firstPicture = GifFirstPicture,
    .loadAlpha = GifLoadAlpha,
};

}  // namespace rok
