// JPEG pictures through the service library: probe, load and save.
#include "librok/formats/fmt_jpeg.h"

#include <cmath>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_jpeg.h"

namespace rok {

// Reads only the dimensions and component count, and derives the other fields from them: 1
// component gives 8 bits per pixel, 3 give 24. JPGLoad calls this first to size its image, and the
// format table reaches it through jpegInfo.
void JPGInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_JPG.JPGInfo");
    int32_t w = 0, h = 0, comps = 0;
    if (info_JPEG_file(fileName, &w, &h, &comps) != 0) FFFail(MonClass::Image, 8, __LINE__);
    rec->format = kFmtJPEG;
    rec->fileSize = double(FSizeByName(fileName));
    rec->width = w;
    rec->height = h;
    rec->bitsStored = rec->bitsPerPixel = comps * 8;
    rec->bytesPerPixel = comps;
    rec->frameCount = 1;
    rec->compressionName = "JFIF 1.02";
    rec->hasVideo = rec->videoDecodable = w > 0;
}

void JPGLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_JPG.JPGLoad");
    FFInfoRec rec;
    JPGInfo(fileName, &rec);
    ImgAlloc(img, rec.width, rec.height, rec.bitsPerPixel, __LINE__, "FF_JPG.JPGLoad.img");
    int32_t w = 0, h = 0, comps = 0;
    // The file is opened by name a second time here, so the decoded size and component count must
    // match what the buffer was allocated for. The byte count passed in tells the reader how much
    // room there is.
    if (read_JPEG_file(fileName, img->pixPtr, size_t(img->totalBytes), &w, &h, &comps) != 0 ||
        w != img->resX || h != img->resY || comps != img->bytesPerPixel)
        FFFail(MonClass::Image, 8, __LINE__);
    // One-component pixels are 8-bit indices, so they need a grey palette to show as grey.
    if (comps == 1) ImgGreyPalette(img);
}

void JPGSave(const char* fileName, Qimg* img, double quality) {
    TagScope tag("FF_JPG.JPGSave");
    Qimg temp{};
    // FFInit hands back either the caller's image or temp. The writer gets no component count, so
    // the pixels must already have the layout it expects.
    Qimg* use = FFInit(kFmtJPEG, img, 1, &temp);
    // Clamps before converting, and the conversion drops fractions: 130 becomes 100, 84.6 becomes
    // 84.
    const int32_t q = quality < 0 ? 0 : quality > 100 ? 100 : int32_t(quality);
    if (write_JPEG_file(fileName, use->pixPtr, use->resX, use->resY, q) != 0)
        FFFail(MonClass::Image, 11, __LINE__);
    // Only the temporary is freed; the caller keeps ownership of img.
    if (use == &temp) ImgFree(&temp);
}

namespace {

void jpegInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    JPGInfo(name, rec);
}

// Drops the last argument, which JPGSave has no use for.
void jpegSave(const char* name, Qimg* img, double quality, int32_t) {
    JPGSave(name, img, quality);
}

void jpegSlot(QffVideo* slot) {
    slot->quality = 85.0;
    slot->hasDialog = true;
}

bool jpegDialog(QffVideo* slot, FFSaveOptions*) {
    // Edits a copy, so a cancelled dialog leaves the slot's quality unchanged.
    double quality = slot->quality;
    if (!DlgOneValue({.title = "JPEG Video Quality",
                      .unit = "",
                      .minimum = 0,
                      .maximum = 100,
                      .smallStep = 1,
                      .largeStep = 5},
                     quality))
        return false;
    // Stores a whole number, since JPGSave would cut 84.6 down to 84 rather than round it to 85.
    slot->quality = std::round(quality);
    return true;
}

int32_t jpegCodecCount() {
    return 1;
}

void jpegCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "JPEG DCT compression");
    // Keep the default and range in step with jpegSlot and jpegDialog.
    CodecQuality(i, 85, 0, 100);
}

// Reading accepts more extensions than kWrite offers for saving.
constexpr FFEntry kRead = {kCapStill | kCapPictures, ".jpg.jpeg.jif.jfif.J.jpe", "JPEG",
                           "Joint Photographic Experts Group", "JPEG, Joint Photographic Experts Group"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".jpg.jpeg", "JPEG", "Joint Photographic Experts Group",
                            "JPEG, Joint Photographic Experts Group"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

}  // namespace

// A namespace-scope const is local to its file by default; extern makes the table visible to other
// files.
extern const FormatDesc kJpegFormat = {
    .id = kFmtJPEG,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = jpegSlot,
    .videoCodecCount = jpegCodecCount,
    .videoCodec = jpegCodec,
    .videoDialog = jpegDialog,
    .info = jpegInfo,
    .load = JPGLoad,
    .save = jpegSave,
};

}  // namespace rok
