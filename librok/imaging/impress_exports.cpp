// The exported tone, filter, averaging, alpha and palette functions; all work in place on mImg.
#include <algorithm>
#include <cstring>

#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/impress.h"
#include "librok/imaging/pal_opt.h"
#include "librok/imaging/qimg.h"

namespace {

// A null image is followed like a stale pointer: error 100, as in the other image exports.
Qimg* liveImage(Qimg* img) {
    // Must run inside an export's body, because a failed check ends the export there, before the
    // pointer reaches the image routine.
    return ImgCheckHandle(img, RokCode::Internal);
}

// Catches null and nothing else, so the caller must supply as many bytes as the export reads: 256
// for a channel table, 768 for a palette.
void requirePointer(const void* p) {
    if (!p) FailWithCode(RokCode::Internal, "invalid pointer");
}

using Filter = void (*)(Qimg*, Qimg*);

void filterExport(const char* name, Qimg* mImg, Filter filter) {
    // The check sits inside the lambda, so its failure is raised under RokExportVoid. The filter
    // gets the same record as source and destination, which is how it works in place.
    RokExportVoid(name, {Arg("mImg", mImg)}, [&] { filter(liveImage(mImg), mImg); });
}

using Tone = void (*)(Qimg*, Qimg*, int32_t, int32_t, int32_t);

void toneExport(const char* name, Qimg* mImg, int32_t R, int32_t G, int32_t B, Tone tone) {
    RokExportVoid(name, {Arg("mImg", mImg), Arg("R", R), Arg("G", G), Arg("B", B)},
                  [&] { tone(liveImage(mImg), mImg, R, G, B); });
}

// Maps mImg (any depth) onto the first numColors entries of a 768-byte palette.
void remapToPalette(Qimg* img, const uint8_t* palette, int32_t numColors) {
    Monitored([&] {
        if (!ImgHasPixels(img)) MonAbort();
        // Remap24ToFixedPal accepts 24-bit pixels and nothing else. The conversion replaces the
        // caller's image, which stays at 24 bits if a later step fails.
        if (img->bpp != 24) ImgConvBpp(img, img, 24);
        Qimg temp{};
        // The clamp keeps the search within 256 entries: 300 becomes 256 and -5 becomes 0. With 0
        // there is nothing to compare, PalNearest returns 0 and the whole picture gets index 0.
        Remap24ToFixedPal(img, &temp, palette, std::clamp(numColors, 0, 256));
        // After the exchange img holds the 8-bit result and temp the 24-bit pixels, so the free
        // below releases the old picture.
        ImgXchg(img, &temp);
        ImgFree(&temp);
    });
}

}  // namespace

extern "C" {

ROK_API void RokImgBrightness(Qimg* mImg, int32_t R, int32_t G, int32_t B) {
    toneExport("RokImgBrightness", mImg, R, G, B, ImgBrightness);
}

ROK_API void RokImgContrast(Qimg* mImg, int32_t R, int32_t G, int32_t B) {
    toneExport("RokImgContrast", mImg, R, G, B, ImgContrast);
}

// The factors are doubles, so this export cannot use toneExport, whose Tone type takes 32-bit
// integers.
ROK_API void RokImgGamma(Qimg* mImg, double R, double G, double B) {
    RokExportVoid("RokImgGamma", {Arg("mImg", mImg), Arg("R", R), Arg("G", G), Arg("B", B)},
                  [&] { ImgGamma(liveImage(mImg), mImg, R, G, B); });
}

ROK_API void RokImgSaturation(Qimg* mImg, int32_t pct) {
    RokExportVoid("RokImgSaturation", {Arg("mImg", mImg), Arg("pct", pct)},
                  [&] { ImgSaturation(liveImage(mImg), mImg, pct); });
}

ROK_API void RokImgWhiteBalance(Qimg* mImg, int32_t R, int32_t G, int32_t B) {
    toneExport("RokImgWhiteBalance", mImg, R, G, B, ImgWhiteBalance);
}

ROK_API void RokImgSolarize(Qimg* mImg, int32_t R, int32_t G, int32_t B) {
    toneExport("RokImgSolarize", mImg, R, G, B, ImgSolarize);
}

ROK_API void RokImgPixelize(Qimg* mImg, int32_t blockWidth, int32_t blockHeight) {
    RokExportVoid("RokImgPixelize",
                  {Arg("mImg", mImg), Arg("blockWidth", blockWidth), Arg("blockHeight", blockHeight)},
                  [&] { ImgPixelize(liveImage(mImg), mImg, blockWidth, blockHeight); });
}

ROK_API void RokImgSoften(Qimg* mImg) {
    filterExport("RokImgSoften", mImg, ImgSoften);
}

ROK_API void RokImgSharpen(Qimg* mImg) {
    filterExport("RokImgSharpen", mImg, ImgSharpen);
}

ROK_API void RokImgEdgeEnhance(Qimg* mImg) {
    filterExport("RokImgEdgeEnhance", mImg, ImgEdgeEnhance);
}

ROK_API void RokImgFindEdges(Qimg* mImg) {
    filterExport("RokImgFindEdges", mImg, ImgFindEdges);
}

ROK_API void RokImgTraceContour(Qimg* mImg) {
    filterExport("RokImgTraceContour", mImg, ImgTraceContour);
}

ROK_API void RokImgChaos(Qimg* mImg, int32_t chaosLevel) {
    RokExportVoid("RokImgChaos", {Arg("mImg", mImg), Arg("chaosLevel", chaosLevel)},
                  [&] { ImgChaos(liveImage(mImg), mImg, chaosLevel, 0); });
}

// No image or handle is passed, so the running average is library state shared by the three
// average exports: clear it, add pictures, then get the result.
ROK_API int32_t RokImgAverageClear(void) {
    return RokExport("RokImgAverageClear", int32_t(0), {}, [] {
        ImgAverageClear();
        return int32_t(0);
    });
}

ROK_API void RokImgAverageAdd(Qimg* mImg) {
    RokExportVoid("RokImgAverageAdd", {Arg("mImg", mImg)}, [&] { ImgAverage(liveImage(mImg)); });
}

ROK_API void RokImgAverageGet(Qimg* mImg) {
    RokExportVoid("RokImgAverageGet", {Arg("mImg", mImg)}, [&] { ImgAverageGet(liveImage(mImg)); });
}

ROK_API void RokImgAddAlpha(Qimg* mImg, Qimg* mImgAlpha) {
    RokExportVoid("RokImgAddAlpha", {Arg("mImg", mImg), Arg("mImgAlpha", mImgAlpha)}, [&] {
        // A statement of its own makes sure mImg is checked before mImgAlpha, since C++ does not
        // fix the order in which call arguments are evaluated.
        Qimg* img = liveImage(mImg);
        ImgAddAlpha(img, liveImage(mImgAlpha));
    });
}

ROK_API void RokImgRemap(Qimg* mImg, const uint8_t* redTableP, const uint8_t* greenTableP,
                         const uint8_t* blueTableP) {
    RokExportVoid("RokImgRemap",
                  {Arg("mImg", mImg), Arg("redTableP", static_cast<const void*>(redTableP)),
                   Arg("greenTableP", static_cast<const void*>(greenTableP)),
                   Arg("blueTableP", static_cast<const void*>(blueTableP))},
                  [&] {
                      Qimg* img = liveImage(mImg);
                      requirePointer(redTableP);
                      requirePointer(greenTableP);
                      requirePointer(blueTableP);
                      // The tables are joined in the order red, green, blue, so green level 10 is
                      // table[266]. The null checks must come first, as memcpy reads 256 bytes
                      // from each pointer.
                      uint8_t table[768];
                      std::memcpy(table, redTableP, 256);
                      std::memcpy(table + 256, greenTableP, 256);
                      std::memcpy(table + 512, blueTableP, 256);
                      ImgRemap(img, img, table);
                  });
}

ROK_API void RokImgRemapToCustomPalette(Qimg* mImg, const uint8_t* palPtr, int32_t numColors) {
    RokExportVoid(
        "RokImgRemapToCustomPalette",
        {Arg("mImg", mImg), Arg("palPtr", static_cast<const void*>(palPtr)), Arg("numColors", numColors)},
        [&] {
            Qimg* img = liveImage(mImg);
            requirePointer(palPtr);
            // numColors limits the entries that pixels may use, but 768 palette bytes are copied
            // into the image, so palPtr must cover them even for a small count.
            remapToPalette(img, palPtr, numColors);
        });
}

}  // extern "C"
