// Shared pieces of the own still-picture readers and writers.
#include "librok/formats/still_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"

namespace rok {

// Gives still-picture readers and writers their common steps around one ImgFile record. A reader
// opens the file with StillOpen, fills in the record from the header, checks sides and data
// ranges, then takes the pixels row by row through Dsk2Mem_ or the packed data in one block
// through GetCmpsData_, and ends with StillClose. Writers start with StillCreate and can store
// rows with Mem2Dsk_. Failed checks leave through FFFail.
int64_t StoredRowBytes(int32_t width, int32_t bits) {
    if (bits == 1) return (int64_t(width) + 7) / 8;
    if (bits == 4) return (int64_t(width) + 1) / 2;
    return int64_t(width) * ImgBytesPerPixel(bits);
}

int64_t StillOpen(ImgFile* f, const char* name, uint8_t* header, int64_t count) {
    *f = ImgFile{};
    f->file = FOpen(name ? name : "", kFileRead);
    f->fileSize = FSize(f->file);
    // Cleared first so that a file shorter than the header leaves zeros, not stray bytes; the
    // returned count tells how much was really read.
    std::memset(header, 0, size_t(count));
    return FReadUpTo(f->file, header, count);
}

void StillClose(ImgFile* f) {
    if (f->cmpsData) MemRelease(f->cmpsData);
    if (f->file > 0) FClose(f->file);
    f->file = 0;
}

void StillCheckSides(const ImgFile* f) {
    if (f->width < 1 || f->height < 1 || f->width > kImgMaxSide || f->height > kImgMaxSide)
        FFFail(MonClass::Memory, 5, __LINE__);
}

void StillNeed(const ImgFile* f, int64_t offset, int64_t bytes) {
    // Comparing with the bytes left avoids a sum that could overflow: in a file of 100 bytes,
    // offset 90 with 20 bytes fails because only 10 remain.
    if (offset < 0 || bytes < 0 || offset > f->fileSize || bytes > f->fileSize - offset)
        FFFail(MonClass::Image, 9, __LINE__);
}

// The image must already be allocated. Without a converter, rows are read straight into it, so
// rowBytes must not exceed the image's own row.
void Dsk2Mem_(ImgFile* f, Qimg* img, int64_t padding, RowConvert convert) {
    const int64_t imgRow = int64_t(img->resX) * img->bytesPerPixel;
    std::vector<uint8_t> row(size_t(convert ? f->rowBytes : 0));
    for (int32_t i = 0; i < f->height; ++i) {
        FSeek(f->file, f->dataOffset + int64_t(i) * (f->rowBytes + padding));
        uint8_t* dst = img->pixPtr + int64_t(f->bottomUp ? f->height - 1 - i : i) * imgRow;
        uint8_t* into = convert ? row.data() : dst;
        // A short file ends the loop without an error, and the remaining rows keep what the image
        // held before.
        if (FReadUpTo(f->file, into, f->rowBytes) < f->rowBytes) break;
        if (convert) convert(f, row.data(), dst);
    }
}

void GetCmpsData_(ImgFile* f) {
    f->cmpsSize = std::max<int64_t>(0, f->fileSize - f->dataOffset);
    // At least one byte is requested even when no data follows the header; StillClose releases the
    // block.
    MemNew(f->cmpsData, std::max<int64_t>(f->cmpsSize, 1), "ConForm.GetCmpsData_.imgf.CmpsData");
    FSeek(f->file, f->dataOffset);
    f->cmpsSize = FReadUpTo(f->file, f->cmpsData, f->cmpsSize);
}

int32_t StillCreate(const char* name) {
    const std::string file = name ? name : "";
    FDelete(file);
    return FOpen(file, kFileCreate);
}

void Mem2Dsk_(int32_t file, const Qimg* img, int64_t padding) {
    const int64_t imgRow = int64_t(img->resX) * img->bytesPerPixel;
    // The row buffer starts zeroed and only its pixel part is overwritten, so the padding is
    // written as zeros. Rows go out bottom first.
    std::vector<uint8_t> row(size_t(imgRow + padding), 0);
    for (int32_t y = img->resY - 1; y >= 0; --y) {
        std::memcpy(row.data(), img->pixPtr + int64_t(y) * imgRow, size_t(imgRow));
        FWrite(file, row.data(), int64_t(row.size()));
    }
}

void StillCheckIndexes(const Qimg* img, int32_t first, int32_t count) {
    // The full range 0 to 255 can't fail, so the scan is skipped. Otherwise first 10 with count
    // 236 allows 10 to 245.
    if (first <= 0 && first + count >= 256) return;
    const uint8_t* p = img->pixPtr;
    const uint8_t* end = p + img->totalBytes;
    for (; p < end; ++p)
        if (*p < first || *p >= first + count) FFFail(MonClass::Image, 9, __LINE__);
}

void StillInfo(const ImgFile* f, int32_t format, int32_t bitsStored, int32_t compression, FFInfoRec* rec) {
    rec->format = format;
    rec->fileSize = double(f->fileSize);
    rec->width = f->width;
    rec->height = f->height;
    rec->bytesPerPixel = f->bytesPerPixel;
    // A 1-bit picture is reported as 8 here, while bitsStored keeps the depth the caller passes.
    rec->bitsPerPixel = std::max(f->bpp, 8);
    rec->bitsStored = bitsStored;
    rec->frameCount = 1;
    if (f->compressed) {
        rec->compression = compression;
        rec->compressionName = "Run Length Encoding (RLE)";
    }
}

void StillDeliver(Qimg* loaded, Qimg* img) {
    ImgXchg(loaded, img);
    ImgFree(loaded);
}

}  // namespace rok
