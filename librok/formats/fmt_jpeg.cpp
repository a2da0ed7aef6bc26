// JPEG pictures through the service library: probe, load and save.
#include "librok/formats/fmt_jpeg.h"

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_jpeg.h"

namespace rok {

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
    if (read_JPEG_file(fileName, img->pixPtr, size_t(img->totalBytes), &w, &h, &comps) != 0 ||
        w != img->resX || h != img->resY || comps != img->bytesPerPixel)
        FFFail(MonClass::Image, 8, __LINE__);
    if (comps == 1) ImgGreyPalette(img);
}

void JPGSave(const char* fileName, Qimg* img, double quality) {
    TagScope tag("FF_JPG.JPGSave");
    Qimg temp{};
    Qimg* use = FFInit(kFmtJPEG, img, 1, &temp);
    const int32_t q = quality < 0 ? 0 : quality > 100 ? 100 : int32_t(quality);
    if (write_JPEG_file(fileName, use->pixPtr, use->resX, use->resY, q) != 0)
        FFFail(MonClass::Image, 11, __LINE__);
    if (use == &temp) ImgFree(&temp);
}

namespace {
void jpegInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    JPGInfo(name, rec);
}
void jpegSave(const char* name, Qimg* img, double quality, int32_t) {
    JPGSave(name, img, quality);
}
}  // namespace

extern const FormatCodec kJpegCodec = {kFmtJPEG, jpegInfo, JPGLoad, jpegSave, nullptr};

}  // namespace rok
