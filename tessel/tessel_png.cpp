// PNG through libpng. Every call that can long-jump runs inside one function frame that holds no
// object with a destructor; what it opened is released after the jump lands.
#include "tessel/tessel_png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Passed to libpng as its error pointer, so onError and onWarning find the caller's buffer and
// warning function without globals. It must outlive the libpng records that point at it, which is
// why the entry points hold it on their own stack until the work is done.
struct Context {
    char* message;
    size_t messageSize;
    TesselPngWarningFn warning;
};

// Cuts the text to messageSize - 1 characters plus the closing zero; a null or zero-sized buffer
// means no message is wanted. The entry points call it first with an empty text, so words left
// from an earlier call are not taken for this one's.
void copyText(const Context* c, const char* text) {
    if (!c->message || c->messageSize == 0) return;
    std::snprintf(c->message, c->messageSize, "%s", text ? text : "");
}

// libpng requires its error function not to return. The text is saved first, then the jump lands
// at the setjmp of readInfo, readPixels or writePixels, which releases the records and returns
// TESSEL_PNG_ERROR.
void onError(png_structp png, png_const_charp text) {
    copyText(static_cast<const Context*>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

// Unlike onError this returns, and libpng carries on, so a call can hand out warnings and still
// end with TESSEL_PNG_OK.
void onWarning(png_structp png, png_const_charp text) {
    const auto* c = static_cast<const Context*>(png_get_error_ptr(png));
    if (c->warning) c->warning(text);
}

// Compares as many signature bytes as the file yields, at least 4, so a file cut inside the
// signature passes here and fails later in libpng. The rewind matters because libpng is not told
// of bytes already consumed and expects to read the signature itself.
bool hasSignature(FILE* f) {
    png_byte sig[8];
    const size_t n = std::fread(sig, 1, sizeof sig, f);
    std::rewind(f);
    return n >= 4 && png_sig_cmp(sig, 0, n) == 0;
}

// The most one chunk other than image data may take in memory (text, profiles, EXIF).
constexpr uint32_t kPngMaxChunk = 16 << 20;

// libpng takes a chunk's length word as it stands and, for a reader, only warns when it is over the
// limit, so a few bytes could ask for gigabytes: the chunks are walked first. The file is rewound.
bool chunksFit(FILE* f, const Context* c) {
    bool fit = true;
    png_byte head[8];
    // The first chunk follows the 8 signature bytes. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, the data and a 4-byte checksum.
    if (std::fseek(f, 8, SEEK_SET) == 0) {
        while (std::fread(head, 1, sizeof head, f) == sizeof head) {
            const uint32_t length = png_get_uint_32(head);
            if (std::memcmp(head + 4, "IEND", 4) == 0) break;
            // Image data is exempt because libpng inflates it piece by piece instead of holding
            // the chunk whole.
            if (length > kPngMaxChunk && std::memcmp(head + 4, "IDAT", 4) != 0) {
                copyText(c, "chunk data is too large");
                fit = false;
                break;
            }
            // Skips the data and its checksum: a 13-byte IHDR read at offset 8 puts the next chunk
            // at 8 + 8 + 13 + 4 = 33. Running past the end of a cut file only ends the walk, and
            // the damage is left for libpng to report.
            if (std::fseek(f, long{length} + 4, SEEK_CUR) != 0) break;
        }
    }
    std::rewind(f);
    return fit;
}

// Describes the picture as stored, so readPixels calls it before asking for any conversion. The
// casts to int32_t lose nothing, since newReader's limits make png_read_info fail on sides above
// kPngMaxSide.
void fillHeader(png_structp png, png_infop info, TesselPngHeader* h) {
    png_uint_32 w = 0, hgt = 0;
    int depth = 0, colour = 0, interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(png, info, &w, &hgt, &depth, &colour, &interlace, &compression, &filter);
    h->width = int32_t(w);
    h->height = int32_t(hgt);
    h->bit_depth = depth;
    h->color_type = colour;
    h->interlace = interlace;
    h->compression = compression;
    h->filter = filter;
    h->has_trns = png_get_valid(png, info, PNG_INFO_tRNS) ? 1 : 0;
}

png_structp newReader(Context* c) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, c, onError, onWarning);
    if (png) png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    return png;
}

int readInfo(FILE* f, TesselPngHeader* header, Context* c) {
    png_structp png = newReader(c);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return TESSEL_PNG_INIT;
    }
    // An error in any libpng call below comes back here with a nonzero value. png and info are not
    // changed after this point, so they still hold their values and need no volatile.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return TESSEL_PNG_ERROR;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    fillHeader(png, info, header);
    png_destroy_read_struct(&png, &info, nullptr);
    return TESSEL_PNG_OK;
}

// Picks libpng conversions until the output rows have exactly `channels` bytes a pixel, then
// checks that against what libpng reports before a single pixel is written. After an error part
// way through, `pixels` may already hold some rows.
int readPixels(FILE* f, int32_t channels, uint8_t* pixels, size_t capacity, uint8_t* palette, Context* c) {
    png_structp png = newReader(c);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return TESSEL_PNG_INIT;
    }
    // Volatile: changed between the jump's setting and its landing.
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return TESSEL_PNG_ERROR;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    TesselPngHeader h{};
    fillHeader(png, info, &h);
    png_set_strip_16(png);
    // Gives each 1, 2 or 4-bit sample a byte of its own. Palette indexes keep their values, while
    // grey levels still need the scaling chosen below: 1-bit white goes from 1 to 255.
    png_set_packing(png);
    if (channels >= 3) {
        png_set_palette_to_rgb(png);
        png_set_gray_to_rgb(png);
        if (h.bit_depth < 8) png_set_expand(png);
        png_set_bgr(png);
    } else if (h.color_type == PNG_COLOR_TYPE_GRAY && h.bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (channels == 4) {
        // Alpha comes from one source only: the transparency chunk, the file's own alpha channel,
        // or an opaque 0xFF filler when it has neither.
        if (h.has_trns) png_set_tRNS_to_alpha(png);
        if (!(h.color_type & PNG_COLOR_MASK_ALPHA) && !h.has_trns)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_strip_alpha(png);
    }
    png_set_interlace_handling(png);
    // Applies the conversions chosen above to `info`, so the channel count and row size read next
    // are those of the output. Conversions have to be requested before this call.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const size_t w = size_t(h.width), height = size_t(h.height);
    // Catches pairings the conversions cannot bridge, such as one channel asked of an RGB file,
    // which still reports 3. For a 100-pixel row at 3 channels rowBytes must be 300, and the
    // buffer must hold 300 × height bytes.
    if (png_get_channels(png, info) != channels || rowBytes != w * size_t(channels) ||
        rowBytes * height > capacity) {
        png_destroy_read_struct(&png, &info, nullptr);
        return TESSEL_PNG_SIZE;
    }
    // Grey files leave `palette` untouched, as do the entries beyond those the file defines.
    if (palette && h.color_type == PNG_COLOR_TYPE_PALETTE && channels == 1) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count))
            for (int i = 0; i < count && i < 256; ++i) {
                palette[i * 3] = entries[i].blue;
                palette[i * 3 + 1] = entries[i].green;
                palette[i * 3 + 2] = entries[i].red;
            }
    }
    // If this allocation fails libpng jumps while `rows` is still null, which png_free accepts.
    rows = static_cast<png_bytepp>(png_malloc(png, height * sizeof(png_bytep)));
    for (size_t y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
    png_read_image(png, rows);
    // Reads on to the end chunk, so damage after the image data still fails the call although the
    // pixels are complete.
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return TESSEL_PNG_OK;
}

int writePixels(FILE* f, const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                const uint8_t* palette, int32_t level, Context* c) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, c, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return TESSEL_PNG_INIT;
    }
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        png_destroy_write_struct(&png, &info);
        return TESSEL_PNG_ERROR;
    }
    png_init_io(png, f);
    png_set_compression_level(png, level);
    // On filtered rows, run-length matching packs photographs as tightly as the full match search at
    // less than half its time, and graphics a few percent looser; the highest levels keep the full search.
    if (channels != 1 && level >= 0 && level <= 6) png_set_compression_strategy(png, Z_RLE);
    const int colour = channels == 1   ? PNG_COLOR_TYPE_PALETTE
                       : channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                       : PNG_COLOR_TYPE_RGB;
    // Palette pictures are written at 8 bits an index however few colours they use.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (channels == 1) {
        png_color entries[256];
        for (int i = 0; i < 256; ++i) {
            // The caller's triples are blue, green, red and PLTE wants red first. png_set_bgr
            // below reorders only true-colour pixels, so the palette is swapped by hand.
            entries[i].red = palette[i * 3 + 2];
            entries[i].green = palette[i * 3 + 1];
            entries[i].blue = palette[i * 3];
        }
        png_set_PLTE(png, info, entries, 256);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    const size_t rowBytes = size_t(width) * size_t(channels);
    rows = static_cast<png_bytepp>(png_malloc(png, size_t(height) * sizeof(png_bytep)));
    // The cast only satisfies libpng's row type: it copies each row to its own buffer before
    // swapping bytes, so the caller's pixels stay as they are.
    for (size_t y = 0; y < size_t(height); ++y) rows[y] = const_cast<uint8_t*>(pixels) + y * rowBytes;
    png_write_image(png, rows);
    png_write_end(png, info);
    png_free(png, rows);
    png_destroy_write_struct(&png, &info);
    return TESSEL_PNG_OK;
}

}  // namespace

extern "C" int tessel_png_info(const char* file, TesselPngHeader* header, char* message, size_t messageSize,
                               TesselPngWarningFn warning) {
    Context c{message, messageSize, warning};
    copyText(&c, "");
    FILE* f = file ? std::fopen(file, "rb") : nullptr;
    if (!f) return TESSEL_PNG_OPEN;
    // The order matters: the chunk walk assumes the 8-byte signature, and libpng may only start
    // once the walk has passed. Both checks rewind, so the next step begins at the file's start.
    const int r = !hasSignature(f)    ? TESSEL_PNG_SIGNATURE
                  : !chunksFit(f, &c) ? TESSEL_PNG_ERROR
                                      : readInfo(f, header, &c);
    std::fclose(f);
    return r;
}

extern "C" int tessel_png_read(const char* file, int32_t channels, uint8_t* pixels, size_t capacity,
                               uint8_t* palette, char* message, size_t messageSize,
                               TesselPngWarningFn warning) {
    Context c{message, messageSize, warning};
    copyText(&c, "");
    if (channels != 1 && channels != 3 && channels != 4) return TESSEL_PNG_SIZE;
    FILE* f = file ? std::fopen(file, "rb") : nullptr;
    if (!f) return TESSEL_PNG_OPEN;
    const int r = !hasSignature(f)    ? TESSEL_PNG_SIGNATURE
                  : !chunksFit(f, &c) ? TESSEL_PNG_ERROR
                                      : readPixels(f, channels, pixels, capacity, palette, &c);
    std::fclose(f);
    return r;
}

extern "C" int tessel_png_write(const char* file, const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t channels, const uint8_t* palette, int32_t level, char* message,
                                size_t messageSize, TesselPngWarningFn warning) {
    Context c{message, messageSize, warning};
    copyText(&c, "");
    // Checked before the file is opened, since "wb" empties an existing file and a refused call
    // should leave it alone.
    if (width < 1 || height < 1 || (channels != 1 && channels != 3 && channels != 4) ||
        (channels == 1 && !palette))
        return TESSEL_PNG_SIZE;
    FILE* f = file ? std::fopen(file, "wb") : nullptr;
    if (!f) return TESSEL_PNG_OPEN;
    const int r =
        writePixels(f, pixels, width, height, channels, palette, level < 0 || level > 9 ? 6 : level, &c);
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
    // libpng has finished without error.
    if (std::fclose(f) != 0 && r == TESSEL_PNG_OK) return TESSEL_PNG_OPEN;
    return r;
}
