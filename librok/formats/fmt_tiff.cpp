// TIFF pictures: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".tif.tiff.tim", "TIFF", "Tagged Image File Format",
                           "TIFF, Tagged Image File Format"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".tif.tiff", "TIFF", "Tagged Image File Format",
                            "TIFF, Tagged Image File Format"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 5;  // LZW
    slot->hasDialog = true;
}

int32_t videoCodecCount() {
    return 8;
}

void videoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    static const struct {
        int32_t id;
        const char* name;
    } kCodecs[8] = {{1, nullptr},
                    {2, "CCITT modified Huffman RLE"},
                    {3, "CCITT Group 3 fax encoding"},
                    {4, "CCITT Group 4 fax encoding"},
                    {7, "JPEG DCT compression"},
                    {32773, "PackBits (Macintosh RLE)"},
                    {32946, "Deflate compression (ZIP)"},
                    {5, "Variable-Length-Code LZW"}};
    if (n >= 0 && n < 8) {
        i->codecId = kCodecs[n].id;
        if (kCodecs[n].name) CodecSetName(i, kCodecs[n].name);
    }
}

}  // namespace

extern const FormatDesc kTiffFormat = {
    .id = kFmtTIFF,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
};

}  // namespace rok
