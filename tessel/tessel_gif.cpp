// GIF writing over giflib.
#include "tessel/tessel_gif.h"

#include <gif_lib.h>

#include <vector>

// Streams a GIF to disk piece by piece, one handle carrying the open giflib file and a row buffer
// between calls. The caller keeps the order: create, screen, the loop block if wanted, then for
// each image an optional control block, the descriptor and its rows, and finally close. Nothing
// here checks that order.
struct TesselGif {
    GifFileType* file = nullptr;
    std::vector<GifPixelType> row;
};

namespace {

// giflib wants red, green, blue.
ColorMapObject* MakeMap(const uint8_t* palette) {
    // The caller must free the map. The palette must hold 768 bytes: entry 2, for example, takes
    // blue from byte 6, green from 7 and red from 8.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Red = palette[i * 3 + 2];
        map->Colors[i].Green = palette[i * 3 + 1];
        map->Colors[i].Blue = palette[i * 3];
    }
    return map;
}

}  // namespace

extern "C" {

TesselGif* tessel_gif_create(const char* file) {
    int error = 0;
    GifFileType* f = EGifOpenFileName(file, false, &error);
    if (!f) return nullptr;
    // Selects GIF89a, which the loop and control extensions need; it has to precede the screen
    // descriptor, because that call writes the file header.
    EGifSetGifVersion(f, true);
    auto* gif = new TesselGif;
    gif->file = f;
    return gif;
}

int tessel_gif_screen(TesselGif* gif, int32_t width, int32_t height, const uint8_t* palette) {
    ColorMapObject* map = MakeMap(palette);
    if (!map) return 0;
    const int ok = EGifPutScreenDesc(gif->file, width, height, 8, 0, map);
    // Giflib keeps its own copy of the map, so this one is freed whether or not the write
    // succeeded.
    GifFreeMapObject(map);
    return ok == GIF_OK ? 1 : 0;
}

int tessel_gif_loop(TesselGif* gif) {
    static const GifByteType name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType forever[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif->file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                   EGifPutExtensionBlock(gif->file, sizeof name, name) == GIF_OK &&
                   EGifPutExtensionBlock(gif->file, sizeof forever, forever) == GIF_OK &&
                   EGifPutExtensionTrailer(gif->file) == GIF_OK
               ? 1
               : 0;
}

int tessel_gif_control(TesselGif* gif, int32_t delay, int32_t transparent, int32_t disposal) {
    GraphicsControlBlock gcb = {};
    gcb.DisposalMode = disposal;
    gcb.DelayTime = delay;
    // Index 0 is a valid transparent colour, so only negative values mean none.
    gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType bytes[4];
    const size_t n = EGifGCBToExtension(&gcb, bytes);
    return EGifPutExtension(gif->file, GRAPHICS_EXT_FUNC_CODE, int(n), bytes) == GIF_OK ? 1 : 0;
}

int tessel_gif_image(TesselGif* gif, int32_t left, int32_t top, int32_t width, int32_t height,
                     const uint8_t* palette) {
    ColorMapObject* map = palette ? MakeMap(palette) : nullptr;
    if (palette && !map) return 0;
    // Not interlaced, so rows follow from top to bottom; with a null map the image uses the global
    // colours.
    const int ok = EGifPutImageDesc(gif->file, left, top, width, height, false, map);
    if (map) GifFreeMapObject(map);
    return ok == GIF_OK ? 1 : 0;
}

int tessel_gif_row(TesselGif* gif, const uint8_t* row, int32_t width) {
    // giflib takes a writable row although it only reads it.
    gif->row.assign(row, row + width);
    return EGifPutLine(gif->file, gif->row.data(), width) == GIF_OK ? 1 : 0;
}

int tessel_gif_close(TesselGif* gif) {
    if (!gif) return 0;
    int error = 0;
    const int ok = EGifCloseFile(gif->file, &error) == GIF_OK ? 1 : 0;
    // The handle is gone after this call even when closing failed.
    delete gif;
    return ok;
}
}
