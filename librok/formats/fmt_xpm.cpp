// XPM pictures (X PixMap), read and written by the service library as 24-bit pictures.
#include "librok/formats/fmt_xpm.h"

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_xpm.h"

namespace rok {

// Reads the file twice: the first call, with a null pixel pointer, supplies the width and height
// for the allocation, and the second has the new picture's buffer to fill.
void XPMLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_XPM.XPMLoad");
    XpmPicture pic{};
    if (ReadXpm(fileName, &pic) != 0) FFFail(MonClass::Image, 8, __LINE__);
    ImgAlloc(img, pic.width, pic.height, 24, __LINE__, "FF_XPM.XPMLoad.img");
    pic.pixels = img->pixPtr;
    if (ReadXpm(fileName, &pic) != 0) FFFail(MonClass::Image, 8, __LINE__);
}

void XPMSave(const char* fileName, Qimg* img) {
    TagScope tag("FF_XPM.XPMSave");
    Qimg temp{};
    // The result is either a picture to write as it stands or temp, so the pointer comparison
    // below decides whether there is a temporary to free; the caller's own picture is not freed
    // here.
    Qimg* use = FFInit(kFmtXPM, img, 1, &temp);
    FDelete(fileName ? fileName : "");
    const XpmPicture pic{use->resX, use->resY, 0, use->pixPtr, 0};
    // The result is kept until temp has been freed, because FFFail does not return.
    const int result = WriteXpm(fileName, &pic);
    if (use == &temp) ImgFree(&temp);
    if (result != 0) FFFail(MonClass::Image, 11, __LINE__);
}

// Takes the dimensions from a read with no pixel buffer, so no picture is allocated; the depth
// fields are constants, 24 bits in 3 bytes.
void XPMInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_XPM.XPMInfo");
    XpmPicture pic{};
    if (ReadXpm(fileName, &pic) != 0) FFFail(MonClass::Image, 8, __LINE__);
    rec->format = kFmtXPM;
    rec->fileSize = double(FSizeByName(fileName ? fileName : ""));
    rec->width = pic.width;
    rec->height = pic.height;
    rec->bytesPerPixel = 3;
    rec->bitsPerPixel = rec->bitsStored = 24;
    rec->frameCount = 1;
    rec->hasVideo = rec->videoDecodable = pic.width > 0;
}

namespace {

// Reading lists two extensions, run together in one string; writing lists only the first.
constexpr FFEntry kRead = {kCapStill | kCapPictures, ".xpm.pm", "XPM", "X PixMap", "XPM, X PixMap"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".xpm", "XPM", "X PixMap", "XPM, X PixMap"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

void info(const char* name, FFInfoRec* rec, const FFScan*) {
    XPMInfo(name, rec);
}

// Adapts XPMSave to the descriptor's signature; the two unnamed arguments have no effect on the
// file.
void save(const char* name, Qimg* img, double, int32_t) {
    XPMSave(name, img);
}

}  // namespace

extern const FormatDesc kXpmFormat = {
    .id = kFmtXPM,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .info = info,
    .load = XPMLoad,
    .save = save,
};

}  // namespace rok
