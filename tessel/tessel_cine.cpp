// CINE movies read with positioned reads: every offset and size the file states is checked against the
// file's length before it is used, so a file that lies gives a refusal, never a read past its end or an
// allocation it asked for.
#include "tessel/tessel_cine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Decodes uncompressed CINE recordings into 8-bit grey or 24-bit colour pictures with rows from
// the top. Opening parses the headers once into this state, which the later calls rely on without
// checking it again. Seeking turns a frame number into the file position of its pixels; reading
// uses that position, looking it up first if needed, then converts row by row and moves on. Both
// file reads and seeks go through one bounds-checked helper, so the file length must be known
// before parsing starts.
struct TesselCine {
    int fd = -1;
    int64_t fileSize = 0;
    int32_t width = 0, height = 0;
    bool topDown = false;
    int32_t storedBits = 0;
    int32_t frames = 0;
    int32_t fps = 0;
    int64_t white = 65536;  // 16-bit samples: the value that stands for full white
    int64_t offsetTable = 0;
    int32_t next = 0;         // the frame cine_read delivers
    int64_t nextPixels = -1;  // where its pixels start; -1: not looked up yet
    // One stored row, sized by parse and reused for every row that cine_read fetches.
    std::vector<uint8_t> row;
};

namespace {

constexpr int32_t kMaxSide = 1 << 15;
constexpr size_t kFileHeader = 44, kBitmapHeader = 40;
constexpr int64_t kFrameRateField = 768;  // the setup block's frame rate (32 bits); the 16-bit one at 0

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    // Each byte is widened before shifting, since a top byte of 128 or more shifted by 24 would
    // not fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// Exactly `size` bytes at `offset`, all inside the file.
bool readAt(const TesselCine& c, int64_t offset, void* out, size_t size) {
    // Subtracting from the file size, once the offset is known to be within it, avoids a sum that
    // could overflow.
    if (offset < 0 || offset > c.fileSize || int64_t(size) > c.fileSize - offset) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(c.fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it shrank after opening; without
        // this the loop would never finish.
        if (n <= 0) return false;
        p += n;
        offset += n;
        size -= size_t(n);
    }
    return true;
}

int64_t rowBytes(const TesselCine& c) {
    return int64_t(c.width) * (c.storedBits / 8);
}

bool parse(TesselCine& c) {
    uint8_t h[kFileHeader], b[kBitmapHeader];
    if (!readAt(c, 0, h, sizeof h) || h[0] != 'C' || h[1] != 'I' || le16(h + 2) < kFileHeader) return false;
    if (le16(h + 4) != 0) return false;  // compressed or raw sensor images
    const uint32_t count = le32(h + 20);
    const int64_t bitmapAt = le32(h + 24), setupAt = le32(h + 28);
    c.offsetTable = le32(h + 32);
    if (count < 1 || count > uint32_t(INT32_MAX)) return false;
    // The whole offset table must fit, at 8 bytes per entry: 800 bytes after its start allow at
    // most 100 frames.
    if (c.offsetTable > c.fileSize || int64_t(count) > (c.fileSize - c.offsetTable) / 8) return false;
    c.frames = int32_t(count);

    if (!readAt(c, bitmapAt, b, sizeof b) || le32(b) < kBitmapHeader) return false;
    const int32_t w = int32_t(le32(b + 4)), hgt = int32_t(le32(b + 8));
    const int32_t bits = le16(b + 14);
    // Bounding the height before it is negated keeps the most negative 32-bit value out, and
    // bounding both sides keeps later size products within 64 bits.
    if (w < 1 || w > kMaxSide || hgt == 0 || hgt < -kMaxSide || hgt > kMaxSide) return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 48) return false;
    if (le32(b + 16) != 0) return false;  // packed samples
    c.width = w;
    c.height = hgt < 0 ? -hgt : hgt;
    c.topDown = hgt < 0;
    c.storedBits = bits;
    const uint32_t white = le32(b + 36);
    if (white >= 256 && white <= 65536) c.white = white;

    uint8_t rate[4] = {};
    // A missing or zero 32-bit rate falls back to the 16-bit one; if that cannot be read either,
    // the rate stays 0 and the movie is still accepted.
    if (readAt(c, setupAt + kFrameRateField, rate, 4) && le32(rate) > 0)
        c.fps = int32_t(std::min<uint32_t>(le32(rate), INT32_MAX));
    else if (readAt(c, setupAt, rate, 2))
        c.fps = le16(rate);
    c.row.resize(size_t(rowBytes(c)));
    return true;
}

TesselCine* openCine(const char* fileName) {
    if (!fileName) return nullptr;
    auto* c = new TesselCine;
    struct stat st {};
    c->fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    // The comma expression stores the file size before parse runs, because readAt measures against
    // it.
    if (c->fd < 0 || ::fstat(c->fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (c->fileSize = st.st_size, !parse(*c))) {
        cine_close(c);
        return nullptr;
    }
    return c;
}

int32_t outBytes(const TesselCine& c) {
    return c.storedBits <= 16 ? 1 : 3;
}

uint8_t scaled(const TesselCine& c, const uint8_t* p) {
    // With white at 4096, a sample of 2048 gives 128, while 4096 gives 256 and is capped at 255.
    return uint8_t(std::min<int64_t>(255, int64_t(le16(p)) * 256 / c.white));
}

}  // namespace

extern "C" int cine_info(const char* fileName, int32_t* width, int32_t* height, int32_t* storedBits,
                         int32_t* bits, int32_t* frames, int32_t* fps) {
    TesselCine* c = openCine(fileName);
    if (!c) return 0;
    if (width) *width = c->width;
    if (height) *height = c->height;
    if (storedBits) *storedBits = c->storedBits;
    if (bits) *bits = outBytes(*c) * 8;
    if (frames) *frames = c->frames;
    if (fps) *fps = c->fps;
    cine_close(c);
    return 1;
}

extern "C" tessel_cine_handle cine_open(const char* fileName) {
    return openCine(fileName);
}

extern "C" int cine_seek(tessel_cine_handle c, int32_t frame) {
    if (!c || frame < 0 || frame >= c->frames) return 0;
    uint8_t e[8], a[4];
    if (!readAt(*c, c->offsetTable + int64_t(frame) * 8, e, sizeof e)) return 0;
    const uint64_t at = le64(e);
    // Compared unsigned first, as an offset with its top bit set would turn negative in the cast.
    if (at > uint64_t(c->fileSize) || !readAt(*c, int64_t(at), a, sizeof a)) return 0;
    const int64_t annotation = le32(a);
    const int64_t pixels = int64_t(at) + annotation;
    // The annotation holds at least its two 4-byte sizes. The image size is computed from the
    // headers; the one stored in the annotation is not consulted.
    if (annotation < 8 || pixels > c->fileSize || rowBytes(*c) * c->height > c->fileSize - pixels) return 0;
    // Position changes only after all checks pass, so a failed seek leaves the previous one in
    // force.
    c->next = frame;
    c->nextPixels = pixels;
    return 1;
}

extern "C" int cine_read(tessel_cine_handle c, uint8_t* pixels, size_t size) {
    if (!c || !pixels) return 0;
    const size_t outRow = size_t(c->width) * size_t(outBytes(*c));
    if (size < outRow * size_t(c->height)) return 0;
    // After the last frame, next equals the frame count, so this seek refuses and the read returns
    // 0.
    if (c->nextPixels < 0 && !cine_seek(c, c->next)) return 0;
    const int64_t stride = rowBytes(*c);
    for (int32_t r = 0; r < c->height; ++r) {
        if (!readAt(*c, c->nextPixels + r * stride, c->row.data(), c->row.size())) return 0;
        // For a bottom-up image 480 rows high, stored row 0 lands in output row 479.
        uint8_t* out = pixels + outRow * size_t(c->topDown ? r : c->height - 1 - r);
        if (c->storedBits == 8 || c->storedBits == 24) {
            std::memcpy(out, c->row.data(), outRow);
        } else {
            // Each two-byte sample becomes one output byte, so 48-bit pixels keep their blue,
            // green, red order.
            for (size_t i = 0; i < outRow; ++i) out[i] = scaled(*c, c->row.data() + 2 * i);
        }
    }
    // Reached only when all rows were read; after a failure the same frame is tried again, though
    // the buffer may be partly filled.
    ++c->next;
    c->nextPixels = -1;
    return 1;
}

extern "C" void cine_close(tessel_cine_handle c) {
    if (!c) return;
    if (c->fd >= 0) ::close(c->fd);
    delete c;
}
