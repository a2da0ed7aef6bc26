// Bridges between Qimg and the bitmap layouts: raw pixels, packed DIBs and DIB sections.
#include <algorithm>
#include <cstring>

#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "platform/dib.h"

namespace {

// Red, green and blue masks in the order a bit-field DIB stores them. DibToQimg looks at the green
// one to tell 5-6-5 from 5-5-5.
constexpr uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};

// DIB rows are padded to a multiple of 4 bytes, unlike those of a Qimg. Five pixels of 3 bytes are
// 15 bytes and take 16.
int64_t PaddedRow(int64_t width, int32_t bytesPerPixel) {
    return (width * bytesPerPixel + 3) / 4 * 4;
}

// DIB colours take 4 bytes, of which the first three are kept in their order. Clearing first
// leaves entries beyond count black. The palette must have room for count entries, so callers pass
// at most 256.
void PaletteFromQuads(Qimg* img, const uint8_t* quads, int32_t count) {
    std::memset(img->palette, 0, sizeof img->palette);
    for (int32_t i = 0; i < count; ++i) std::memcpy(img->palette + 3 * i, quads + 4 * i, 3);
}

void QuadsFromPalette(const Qimg* img, uint8_t* quads) {
    for (int32_t i = 0; i < 256; ++i) {
        std::memcpy(quads + 4 * i, img->palette + 3 * i, 3);
        quads[4 * i + 3] = 0;
    }
}

// Rows of img, bottom-up, into rows of rowBytes each.
void RowsBottomUp(const Qimg* img, uint8_t* out, int64_t rowBytes) {
    // Each row is copied without its padding, whose bytes in out are left as they were. With three
    // rows, row 0 of img goes to row 2 of out.
    int64_t line = int64_t(img->resX) * img->bytesPerPixel;
    for (int32_t y = 0; y < img->resY; ++y)
        std::memcpy(out + (img->resY - 1 - y) * rowBytes, img->pixPtr + y * line, static_cast<size_t>(line));
}

}  // namespace

void RawToQimg(Qimg* img, const void* pixels, const uint8_t* palette, int32_t width, int32_t height,
               int32_t bits) {
    Monitored([&] {
        ImgAlloc(img, width, height, bits, __LINE__, "ImgBasic.RawToQimg.img");
        // The caller's pixels must be packed without row padding and hold totalBytes bytes. Null
        // pixels give an allocated image whose content is not set here.
        if (pixels) std::memcpy(img->pixPtr, pixels, static_cast<size_t>(img->totalBytes));
        if (palette) std::memcpy(img->palette, palette, sizeof img->palette);
    });
}

// Copies rows of srcRowBytes each into the unpadded, top-down layout of a Qimg, turning the order
// when the source is bottom-up.
void MakeQimg(Qimg* img, const void* pixels, int32_t width, bool topDown, int64_t srcRowBytes, int32_t bits,
              int32_t height) {
    Monitored([&] {
        ImgAlloc(img, width, height, bits, __LINE__, "ImgBasic.MakeQimg.img");
        int64_t line = int64_t(img->resX) * img->bytesPerPixel;
        // A source row shorter than an image row would make the copy read into the next row and,
        // at the end, past the source. The image has already been allocated when this is raised.
        if (!pixels || srcRowBytes < line) MonSetError(MonClass::Image, 2, __LINE__);
        const auto* src = static_cast<const uint8_t*>(pixels);
        // Same order and no padding: the two layouts match, so one copy does for all rows.
        if (topDown && srcRowBytes == line) {
            std::memcpy(img->pixPtr, src, static_cast<size_t>(img->totalBytes));
            return;
        }
        for (int32_t i = 0; i < img->resY; ++i, src += srcRowBytes) {
            int32_t row = topDown ? i : img->resY - 1 - i;
            std::memcpy(img->pixPtr + row * line, src, static_cast<size_t>(line));
        }
    });
}

// Reads a packed DIB: header, optional masks or colour table, then padded bottom-up rows. A
// negative size means the length is unknown, and the length checks are skipped.
void DibToQimg(Qimg* img, const void* dib, int64_t size) {
    Monitored([&] {
        if (!dib || (size >= 0 && size < int64_t(sizeof(BitmapInfoHeader))))
            MonSetError(MonClass::Image, 4, __LINE__);
        BitmapInfoHeader h;
        // Copied out rather than read through a cast, so dib needs no particular alignment.
        std::memcpy(&h, dib, sizeof h);
        // Longer headers are accepted. Only the leading fields are used, and biSize then serves as
        // the offset of what follows.
        if (h.biSize < sizeof h) MonSetError(MonClass::Image, 4, __LINE__);
        int32_t bits = h.biBitCount;
        bool bitFields = h.biCompression == kBiBitFields;
        if (h.biCompression != kBiRgb && !(bitFields && (bits == 16 || bits == 32)))
            MonSetError(MonClass::Image, 1, __LINE__);
        int64_t offset = h.biSize;
        if (bitFields) {
            uint32_t masks[3] = {};
            if (size >= 0 && size < offset + 12) MonSetError(MonClass::Image, 9, __LINE__);
            std::memcpy(masks, static_cast<const uint8_t*>(dib) + offset, sizeof masks);
            offset += 12;
            // A 16-bit image whose green mask is not the 6-bit one is taken as 15-bit. Without
            // masks, 16 bits mean 5-5-5 by the DIB format, which the next branch handles.
            if (bits == 16 && masks[1] != kMask565[1]) bits = 15;
        } else if (bits == 16) {
            bits = 15;
        }
        if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
            MonSetError(MonClass::Image, 1, __LINE__);
        int32_t colours = 0;
        if (bits == 8) {
            // Zero means a full table of 256 entries. A table of 16 colours moves the pixels on by
            // 64 bytes.
            colours = h.biClrUsed == 0 ? 256 : static_cast<int32_t>(std::min<uint32_t>(h.biClrUsed, 256));
            offset += 4 * int64_t(colours);
        }
        int64_t rowBytes = PaddedRow(h.biWidth, ImgBytesPerPixel(bits));
        // Negative heights, which mark top-down DIBs, are refused here, so the call to MakeQimg
        // can always pass false for topDown.
        if (h.biWidth < 1 || h.biHeight < 1) MonSetError(MonClass::Memory, 5, __LINE__);
        // Five by four pixels at 24 bits with a 40-byte header need 40 + 16 * 4 = 104 bytes.
        if (size >= 0 && offset + rowBytes * h.biHeight > size) MonSetError(MonClass::Image, 9, __LINE__);
        const auto* base = static_cast<const uint8_t*>(dib);
        MakeQimg(img, base + offset, h.biWidth, false, rowBytes, bits, h.biHeight);
        // The palette is filled after MakeQimg, because the allocation inside it can clear the
        // first palette bytes.
        if (bits == 8) PaletteFromQuads(img, base + h.biSize, colours);
    });
}

bool HBitmapToQimg(const DibSection* bitmap, Qimg* img) {
    return MonitoredValue(false, [&] {
        BitmapDescription d;
        if (!DibDescribe(bitmap, d)) return false;
        int32_t bits = d.bitCount;
        // Unsupported depths and missing pixels are turned away before img is touched.
        if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
        if (!d.bits) return false;
        // The sign of the height carries only the row order: negative means top-down, and it is
        // passed on as such to MakeQimg.
        int32_t height = d.height < 0 ? -d.height : d.height;
        int64_t rowBytes = PaddedRow(d.width, ImgBytesPerPixel(bits));
        MakeQimg(img, d.bits, d.width, d.height < 0, rowBytes, bits, height);
        if (bits == 8) PaletteFromQuads(img, reinterpret_cast<const uint8_t*>(bitmap->colors), 256);
        return true;
    });
}

bool QimgToHBitmap(Qimg* img, DibSection** out) {
    return MonitoredValue(false, [&] {
        // Cleared first, so the caller finds null there if the work below ends early.
        if (out) *out = nullptr;
        if (!ImgHasPixels(img)) MonSetError(MonClass::Image, 2, __LINE__);
        // Zeroed, so that ImgFree can be called on it even when a 24-bit image needed no
        // conversion and the record was never used.
        Qimg temp{};
        const Qimg* src = img;
        if (img->bpp != 24) {
            ImgConvBpp(img, &temp, 24);
            src = &temp;
        }
        DibSection* dib = DibCreate(src->resX, src->resY, 24);
        if (dib) RowsBottomUp(src, dib->bits, dib->rowBytes);
        ImgFree(&temp);
        if (out) *out = dib;
        return dib != nullptr;
    });
}

// Builds header, colour table or masks, and padded bottom-up rows in one block, which is returned
// to the caller. The depth is kept, so DibToQimg reads it back as the same depth.
void* QimgToPackedDib(Qimg* img) {
    return MonitoredValue<void*>(nullptr, [&]() -> void* {
        if (!ImgHasPixels(img)) MonSetError(MonClass::Image, 2, __LINE__);
        int64_t rowBytes = PaddedRow(img->resX, img->bytesPerPixel);
        // 256 colours of 4 bytes, or three 4-byte masks. An 8-bit image of 5 by 4 takes 40 + 1024
        // + 8 * 4 = 1096 bytes.
        int64_t tableBytes = img->bpp == 8 ? 1024 : img->bpp == 16 ? 12 : 0;
        int64_t bytes = int64_t(sizeof(BitmapInfoHeader)) + tableBytes + rowBytes * img->resY;
        auto* block = static_cast<uint8_t*>(PackedDibAlloc(static_cast<size_t>(bytes)));
        if (!block) MonAbort();
        BitmapInfoHeader h{};
        h.biSize = sizeof h;
        h.biWidth = img->resX;
        h.biHeight = img->resY;
        h.biPlanes = 1;
        // 15-bit pixels are what readers expect of 16 bits without masks; 16-bit ones carry 5-6-5 masks.
        h.biBitCount = static_cast<uint16_t>(img->bpp == 15 ? 16 : img->bpp);
        h.biCompression = img->bpp == 16 ? kBiBitFields : kBiRgb;
        h.biSizeImage = static_cast<uint32_t>(rowBytes * img->resY);
        h.biClrUsed = img->bpp == 8 ? 256 : 0;
        std::memcpy(block, &h, sizeof h);
        if (img->bpp == 8) QuadsFromPalette(img, block + sizeof h);
        if (img->bpp == 16) std::memcpy(block + sizeof h, kMask565, sizeof kMask565);
        // The offset must match the table size counted above, since readers derive the start of
        // the pixels from the header fields.
        RowsBottomUp(img, block + sizeof h + tableBytes, rowBytes);
        return block;
    });
}
