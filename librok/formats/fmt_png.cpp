// PNG pictures through the service library: probe, load and save.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_png.h"

namespace rok {
namespace {

// Passes every PNG operation by file name to the service library and turns its results into this
// program's errors. Information and loading both start with pngHeader; loading derives the
// channels from it, so the image is allocated before the pixels are read straight into it. Each
// call returns a code and a message, which pngFail raises without returning, while warnings arrive
// through this callback and are only noted. Small adapters near the end fit PNGInfo and PNGSave to
// the registry's signatures.
void onPngWarning(const char* text) {
    MonSetWarning(MonClass::Custom1, text, __LINE__);
}

// A failed service call: libpng's own message, or the image error its result stands for.
[[noreturn]] void pngFail(int result, const char* message, int32_t fallback, int32_t line) {
    if (result == TESSEL_PNG_ERROR && message[0]) MonSetError(MonClass::Custom1, message, line);
    // The fallback serves only a file that could not be opened, where the meaning depends on the
    // caller: 8 when reading, 11 when writing. The other results have the same code in both
    // directions.
    const int32_t code = result == TESSEL_PNG_OPEN        ? fallback
                         : result == TESSEL_PNG_SIGNATURE ? 2
                         : result == TESSEL_PNG_INIT      ? 7
                                                          : 3;
    FFFail(MonClass::Image, code, line);
}

TesselPngHeader pngHeader(const char* fileName) {
    TesselPngHeader h{};
    char message[256];
    const int r = tessel_png_info(fileName, &h, message, sizeof message, onPngWarning);
    if (r != TESSEL_PNG_OK) pngFail(r, message, 8, __LINE__);
    return h;
}

int32_t samplesPerPixel(const TesselPngHeader& h) {
    // Samples as stored in the file, which can differ from the channels loaded: grey with alpha
    // stores 2 but loads as 4.
    switch (h.color_type) {
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// The channels a picture loads with: colour with alpha wherever the file stores any, even as a
// transparency chunk; grey and palette pictures without it keep one byte a pixel.
int32_t loadChannels(const TesselPngHeader& h) {
    // Bit 4 of the colour type marks an alpha channel, so it catches types 4 and 6. A palette
    // picture with a transparency chunk also becomes 4 channels.
    if ((h.color_type & 4) || h.has_trns) return 4;
    return h.color_type == 2 ? 3 : 1;
}

}  // namespace

void PNGInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_PNG.PNGInfo");
    const TesselPngHeader h = pngHeader(fileName);
    rec->format = kFmtPNG;
    rec->fileSize = double(FSizeByName(fileName));
    rec->width = h.width;
    rec->height = h.height;
    rec->bitsStored = h.bit_depth * samplesPerPixel(h);
    // Pixels under 8 bits are reported as one byte: 1-bit grey has 1 bit stored, 8 bits a pixel.
    // Colour with alpha at 16 bits a sample gives 64 bits and 8 bytes.
    rec->bitsPerPixel = rec->bitsStored < 8 ? 8 : rec->bitsStored;
    rec->bytesPerPixel = (rec->bitsPerPixel + 7) / 8;
    rec->frameCount = 1;
    rec->compressionName = "Deflate compression (modified LZ77)";
    rec->hasVideo = rec->videoDecodable = h.width > 0;
}

void PNGLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_PNG.PNGLoad");
    const TesselPngHeader h = pngHeader(fileName);
    const int32_t channels = loadChannels(h);
    ImgAlloc(img, h.width, h.height, channels * 8, __LINE__, "FF_PNG.PNGLoad.img");
    // Gives grey values their palette. It must come before the read, which receives the same
    // palette and whose colours would otherwise be overwritten.
    if (channels == 1) ImgGreyPalette(img);
    char message[256];
    const int r = tessel_png_read(fileName, channels, img->pixPtr, size_t(img->totalBytes), img->palette,
                                  message, sizeof message, onPngWarning);
    if (r != TESSEL_PNG_OK) pngFail(r, message, 8, __LINE__);
}

void PNGSave(const char* fileName, Qimg* img, int32_t level) {
    TagScope tag("FF_PNG.PNGSave");
    // The old file goes before anything else is tried, so a failed save does not leave the earlier
    // picture in place.
    std::remove(fileName);
    Qimg temp{};
    // FFInit returns either the caller's image or temp; only temp belongs to this function.
    Qimg* use = FFInit(kFmtPNG, img, 1, &temp);
    char message[256];
    const int r = tessel_png_write(fileName, use->pixPtr, use->resX, use->resY, use->bytesPerPixel,
                                   use->palette, level, message, sizeof message, onPngWarning);
    // Freed before the result is tested, because pngFail does not return.
    if (use == &temp) ImgFree(&temp);
    if (r != TESSEL_PNG_OK) pngFail(r, message, 11, __LINE__);
}

namespace {

void pngInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    PNGInfo(name, rec);
}

// The level comes from the slot's codec field; the quality has no meaning for lossless coding and
// is dropped.
void pngSave(const char* name, Qimg* img, double, int32_t level) {
    PNGSave(name, img, level);
}

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".png", "PNG", "Portable Network Graphics",
                           "PNG, Portable Network Graphics"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".png", "PNG", "Portable Network Graphics",
                            "PNG, Portable Network Graphics"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 7;  // compression level
    slot->hasDialog = true;
}

bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    double level = slot->codec;
    // On cancel the slot keeps its old level, as the dialog works on a copy.
    if (!DlgOneValue({.title = "PNG Video Compression Level",
                      .unit = "",
                      .minimum = 0,
                      .maximum = 9,
                      .smallStep = 1,
                      .largeStep = 1},
                     level))
        return false;
    // Rounds to the nearest whole level, where a plain cast would turn 6.99 into 6.
    slot->codec = int32_t(std::lround(level));
    return true;
}

int32_t videoCodecCount() {
    return 1;
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Deflate compression (modified LZ77)");
    // The same range as the dialog offers; the two must be changed together.
    i->levelMin = 0;
    i->levelMax = 9;
}

}  // namespace

// Designated initialisers must follow the order in which FormatDesc declares its members.
extern const FormatDesc kPngFormat = {
    .id = kFmtPNG,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .videoDialog = videoDialog,
    .info = pngInfo,
    .load = PNGLoad,
    .save = pngSave,
};

}  // namespace rok
