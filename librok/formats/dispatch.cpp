// Dispatch of probes and still-picture reads and writes to the format descriptors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "librok/formats/registry.h"
#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {

namespace {

// What a format that is known but not built here reports.
[[noreturn]] void notSupported(bool still) {
    if (still) FFFail(MonClass::Image, 1, __LINE__);
    FFFail(MonClass::Movie2, 5, __LINE__);
}

// K_AUTO is a marker and not a set of flags, so it is ruled out before the still-picture bit is
// tested.
bool isStill(int32_t format) {
    const int32_t flags = FFGetFlags(format, FFTable::Read);
    return flags != K_AUTO && (flags & kCapStill);
}

}  // namespace

void FFFail(int32_t cls, int32_t code, int32_t line) {
    MonSetError(cls, code, line);
    MonAbort();  // outside a monitored frame the error is only recorded
}

// Returns true when the scan must stop: the host set abort to something other than zero, or its
// callback threw. Without a callback the answer is false and the scan goes on.
bool FFScan::report(const char* fileName, int32_t filesSeen, double progress, bool done) const {
    if (!callback) return false;
    RokScanProgress p{};
    p.fileName = fileName;
    p.filesSeen = filesSeen;
    p.reserved1 = -1;
    p.reserved2 = 0;
    p.progress = progress;
    p.done = done ? -1 : 0;
    p.abort = 0;
    p.reserved3 = 1;
    p.callbackValue = value;
    try {
        callback(&p);
    } catch (...) {
        // A host that throws stops the scan; its message becomes the library error.
        ReportInternalError();
        return true;
    }
    return p.abort != 0;
}

// Takes one of three ways: the format's own probe, an error for a format with a table entry but no
// probe, or, for identifiers without an entry, the first descriptor marked probesUnknown. The
// compression names get defaults only where the probe left them empty.
void FFInfo(const char* fileName, int32_t format, FFInfoRec* rec, const FFScan* scan) {
    TagScope tag("FFBasic.FFInfo");
    *rec = FFInfoRec{};
    if (format == K_AUTO) format = FFGetFormatFromName(fileName ? fileName : "", FFTable::Read);
    const FormatDesc* desc = FFDesc(format);
    if (desc && desc->info) {
        desc->info(fileName, rec, scan);
    } else if (FFGetEntry(format, FFTable::Read)) {
        notSupported(isStill(format));
    } else {
        // Unknown identifiers get one try with the format that takes them.
        bool found = false;
        for (const FormatDesc* d : FFFormats()) {
            if (!d->probesUnknown || !d->info) continue;
            // A failed probe does not leave this function, so success is read from the error state
            // afterwards; the break lets only one descriptor try.
            Monitored([&] { d->info(fileName, rec, scan); }, true);
            found = !MonGetError().isSet();
            break;
        }
        if (!found) {
            *rec = FFInfoRec{};
            FFFail(MonClass::Movie2, 2, __LINE__);
        }
    }
    if (rec->compressionName.empty()) rec->compressionName = "Uncompressed, full frames";
    if (rec->audioCompressionName.empty()) rec->audioCompressionName = "PCM, uncompressed";
}

// Gives the writer a picture in a depth it takes, with sides that are multiples of granule. The
// result is either img or temp, so temp must outlive its use, and the caller frees it when it
// holds pixels.
Qimg* FFInit(int32_t format, Qimg* img, int32_t granule, Qimg* temp) {
    TagScope tag("FFBasic.FFInit");
    const int32_t depth = FFWriterDepth(format, img->bpp);
    if (depth == K_AUTO) FFFail(MonClass::Movie2, 1, __LINE__);
    Qimg* use = img;
    if (granule > 1 && (img->resX % granule != 0 || img->resY % granule != 0)) {
        // Rounds each side up to whole granules: 30 pixels with a granule of 8 give (30 + 7) / 8 *
        // 8 = 32. The added columns and rows stay zero from the memset.
        const int32_t w = (img->resX + granule - 1) / granule * granule;
        const int32_t h = (img->resY + granule - 1) / granule * granule;
        ImgAlloc(temp, w, h, img->bpp, __LINE__, "FFBasic.FFInit.ffi.temp_img");
        std::memset(temp->pixPtr, 0, size_t(temp->totalBytes));
        std::memcpy(temp->palette, img->palette, sizeof img->palette);
        const size_t rowBytes = size_t(img->resX) * size_t(img->bytesPerPixel);
        // Rows are copied one at a time because the padded picture may be wider, and its rows then
        // start further apart than the source's.
        for (int32_t y = 0; y < img->resY; ++y)
            std::memcpy(temp->pixPtr + size_t(y) * size_t(temp->resX) * size_t(temp->bytesPerPixel),
                        img->pixPtr + size_t(y) * rowBytes, rowBytes);
        use = temp;
    }
    if (depth > 0 && depth != use->bpp) {
        ImgConvBpp(use, temp, depth);
        use = temp;
    }
    return use;
}

// Alpha of a freshly loaded picture: opaque, or the fourth byte of 32-bit pixels.
void ImgMakeAlpha(const Qimg* img, Qimg* alpha) {
    ImgAlloc(alpha, img->resX, img->resY, 8, __LINE__, "ConForm.UniImgLoadAlpha.alpha");
    ImgGreyPalette(alpha);
    const size_t pixels = size_t(img->resX) * size_t(img->resY);
    if (img->bpp == 32) {
        for (size_t i = 0; i < pixels; ++i) alpha->pixPtr[i] = img->pixPtr[i * 4 + 3];
    } else {
        std::memset(alpha->pixPtr, 255, pixels);
    }
}

void ImgLoad(const char* fileName, Qimg* img, int32_t format, Qimg* alpha) {
    TagScope tag("ConForm.ImgLoad");
    if (format == K_AUTO) format = FFGetFormatFromName(fileName ? fileName : "", FFTable::Read);
    const FormatDesc* desc = FFDesc(format);
    if (!desc || !desc->load || !isStill(format)) FFFail(MonClass::Image, 2, __LINE__);
    // A format with its own alpha loader fills both pictures in one call; otherwise ImgMakeAlpha
    // derives the alpha from the loaded pixels.
    if (alpha && desc->loadAlpha) {
        desc->loadAlpha(fileName, img, alpha);
        return;
    }
    desc->load(fileName, img);
    if (alpha) ImgMakeAlpha(img, alpha);
}

int64_t ImgSave(const char* fileName, Qimg* img, int32_t format, double quality, int32_t codecId) {
    TagScope tag("ConForm.ImgSave");
    if (!ImgHasPixels(img)) FFFail(MonClass::Image, 9, __LINE__);
    if (format == K_AUTO) format = FFGetFormatFromName(fileName ? fileName : "", FFTable::Write);
    const FormatDesc* desc = FFDesc(format);
    const int32_t flags = FFGetFlags(format, FFTable::Write);
    if (!desc || !desc->save || flags == K_AUTO || !(flags & kCapStill)) FFFail(MonClass::Image, 2, __LINE__);
    // An infinite or NaN quality becomes 0; other values are clamped and rounded to a whole
    // number, so 87.6 reaches the writer as 88.
    const double q = std::isfinite(quality) ? std::nearbyint(std::clamp(quality, -1e6, 1e6)) : 0.0;
    desc->save(fileName, img, q, codecId);
    return FSizeByName(fileName);
}

}  // namespace rok
