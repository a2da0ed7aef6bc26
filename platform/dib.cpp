// DIB sections and packed DIB blocks, with registries so that a foreign pointer is refused.
#include "platform/dib.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// Allocates bitmaps in the Windows layout and raw packed blocks, and keeps the addresses of the
// live ones in two locked sets. DibCreate and PackedDibAlloc enter an address once allocation has
// succeeded; DibDelete and PackedDibFree take it out before they free the memory. DibDescribe
// looks the pointer up first, but DibWidth, DibHeight and DibRow read through it directly, so
// their callers must already hold a live section.
constexpr int32_t kMaxSide = 30000;
constexpr int64_t kMaxBytes = (int64_t(1) << 31) - 1;

struct Registry {
    std::mutex lock;
    std::unordered_set<const void*> live;
};

Registry& Sections() {
    // Allocated on first use and not destroyed at exit, so static destructors elsewhere can still
    // release bitmaps.
    static auto* r = new Registry;
    return *r;
}
Registry& Packed() {
    static auto* r = new Registry;
    return *r;
}

bool Contains(Registry& r, const void* p) {
    std::lock_guard<std::mutex> g(r.lock);
    return p && r.live.count(p) != 0;
}

bool ValidBitCount(int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

DibSection* DibCreate(int32_t width, int32_t height, int32_t bitCount, const RgbQuad* colors) {
    // Widened before the sign changes, because negating INT32_MIN in 32 bits would overflow.
    int64_t absHeight = height < 0 ? -int64_t(height) : height;
    if (width < 1 || width > kMaxSide || absHeight < 1 || absHeight > kMaxSide || !ValidBitCount(bitCount))
        return nullptr;
    int64_t rowBytes = DibRowBytes(width, bitCount);
    int64_t bytes = rowBytes * absHeight;
    // Valid sides can still be too large together: 30000 × 30000 at 32 bits needs 3,600,000,000
    // bytes.
    if (bytes > kMaxBytes) return nullptr;
    auto* dib = static_cast<DibSection*>(std::calloc(1, sizeof(DibSection)));
    if (!dib) return nullptr;
    dib->bits = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (!dib->bits) {
        std::free(dib);
        return nullptr;
    }
    dib->rowBytes = static_cast<int32_t>(rowBytes);
    auto& h = dib->header;
    h.biSize = sizeof(BitmapInfoHeader);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biCompression = kBiRgb;
    h.biSizeImage = static_cast<uint32_t>(bytes);
    if (bitCount <= 8) {
        // At most 1 << 8 = 256 entries, which is the size of the colour array. Without a table
        // from the caller the entries stay zero from calloc.
        h.biClrUsed = 1u << bitCount;
        if (colors) std::memcpy(dib->colors, colors, sizeof(RgbQuad) * h.biClrUsed);
    }
    std::lock_guard<std::mutex> g(Sections().lock);
    Sections().live.insert(dib);
    return dib;
}

bool DibDelete(DibSection* dib) {
    {
        std::lock_guard<std::mutex> g(Sections().lock);
        // The erase is both check and claim: when two threads delete the same section, one erases
        // it and goes on to free, and the other gets false.
        if (!dib || Sections().live.erase(dib) == 0) return false;
    }
    std::free(dib->bits);
    std::free(dib);
    return true;
}

bool DibIsLive(const DibSection* dib) {
    return Contains(Sections(), dib);
}

bool DibDescribe(const DibSection* dib, BitmapDescription& out) {
    if (!DibIsLive(dib)) return false;
    out.width = dib->header.biWidth;
    out.height = dib->header.biHeight;
    out.rowBytes = dib->rowBytes;
    out.bitCount = dib->header.biBitCount;
    out.bits = dib->bits;
    return true;
}

int32_t DibWidth(const DibSection* dib) {
    return dib->header.biWidth;
}
int32_t DibHeight(const DibSection* dib) {
    return dib->header.biHeight < 0 ? -dib->header.biHeight : dib->header.biHeight;
}

const uint8_t* DibRow(const DibSection* dib, int32_t y) {
    int32_t h = DibHeight(dib);
    // A bottom-up section stores the top row last: with height 10, y = 0 is stored row 9. The
    // caller keeps y within 0..height-1.
    int32_t stored = dib->header.biHeight < 0 ? y : h - 1 - y;
    return dib->bits + static_cast<int64_t>(stored) * dib->rowBytes;
}

uint8_t* DibRow(DibSection* dib, int32_t y) {
    return const_cast<uint8_t*>(DibRow(static_cast<const DibSection*>(dib), y));
}

void* PackedDibAlloc(size_t bytes) {
    if (bytes == 0 || bytes > static_cast<size_t>(kMaxBytes)) return nullptr;
    void* block = std::calloc(1, bytes);
    if (!block) return nullptr;
    std::lock_guard<std::mutex> g(Packed().lock);
    Packed().live.insert(block);
    return block;
}

bool PackedDibFree(void* block) {
    {
        std::lock_guard<std::mutex> g(Packed().lock);
        if (!block || Packed().live.erase(block) == 0) return false;
    }
    std::free(block);
    return true;
}

bool PackedDibIsLive(const void* block) {
    return Contains(Packed(), block);
}
