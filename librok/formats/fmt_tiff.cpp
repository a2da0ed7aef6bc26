// TIFF pictures on libtiff: probe, load, save, the tag reader and the grey range of 16-bit pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_tiff.h"

namespace rok {
namespace {

// The grey range 16-bit grey pictures are scaled from; K_AUTO: the picture's own minimum or maximum.
int32_t gGreyMin = K_AUTO;
int32_t gGreyMax = K_AUTO;

// libtiff reports inside its own calls, where no exception may pass: the first error is kept and
// raised once the call has returned.
std::string gTiffError;

// Later errors are dropped, since they are often mere consequences of the first. Whoever reads the
// text must also clear it, or the next failure would report the old one.
void onTiffError(const char* text) {
    if (gTiffError.empty()) gTiffError = text;
}

void onTiffWarning(const char* text) {
    MonSetWarning(MonClass::Custom1, text, __LINE__);
}

// Declare it before any TiffHandle in the same scope. Locals are destroyed in reverse order, so
// the file is then closed while the handlers are still installed.
struct Handlers {
    Handlers() {
        gTiffError.clear();
        ExternErrorSet(onTiffError);
        ExternWarningSet(onTiffWarning);
    }
    ~Handlers() {
        ExternErrorSet(nullptr);
        ExternWarningSet(nullptr);
        gTiffError.clear();
    }
};

// A failing libtiff call: its own message when it gave one, else the image error `code`.
[[noreturn]] void tiffFail(int32_t code, int32_t line) {
    if (!gTiffError.empty()) {
        // A copy, not a reference, because the next line empties the global.
        const std::string text = gTiffError;
        gTiffError.clear();
        MonSetError(MonClass::Custom1, text, line);
    }
    FFFail(MonClass::Image, code, line);
}

// Closes the file on each way out, exceptions included. Copying is forbidden because two owners
// would close the same TIFF twice.
struct TiffHandle {
    TIFF* tif = nullptr;
    TiffHandle() = default;
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    ~TiffHandle() {
        if (tif) TIFFClose(tif);
    }
};

struct TiffRead {
    TiffHandle file;
    uint32_t width = 0, height = 0;
    tmsize_t scanline = 0;
    uint16_t bits = 1, samples = 1, compression = 1, photometric = 1, planar = 1;
    bool readable = false;
    // Samples this reader cannot take itself (other colour spaces, separate planes, odd depths) that
    // libtiff turns into colour, with alpha when the file has it.
    bool viaRgba = false, rgbaAlpha = false;
};

bool oneOf(uint16_t v, std::initializer_list<uint16_t> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Opens the file and decides whether this reader can load it.
void tiffOpen(const char* fileName, TiffRead* r) {
    r->file.tif = TesselTIFFOpen(fileName, "r");
    if (!r->file.tif) {
        // A failed open is reported by its image error alone. The libtiff text is dropped so that
        // it cannot turn up in a later tiffFail.
        gTiffError.clear();
        FFFail(MonClass::Image, 8, __LINE__);
    }
    TIFF* t = r->file.tif;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r->width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r->height);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &r->compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &r->bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &r->samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &r->planar);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r->photometric))
        r->photometric = r->samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // JPEG's own colour coding is undone by the codec.
    if (r->compression == COMPRESSION_JPEG && r->photometric == PHOTOMETRIC_YCBCR &&
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        r->photometric = PHOTOMETRIC_RGB;
    // Asked for after the JPEG colour mode is set, since the row size of subsampled YCbCr changes
    // once the codec delivers RGB.
    r->scanline = TIFFScanlineSize(t);
    // The colour meaning must fit the samples: CMYK, Lab and separate planes are left to libtiff. Palette
    // indexes with alpha are read in pairs as grey with alpha is, since libtiff's colours drop their alpha.
    const bool grey = oneOf(r->photometric, {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK});
    const bool colours = grey ? r->samples <= 2
                              : (r->photometric == PHOTOMETRIC_RGB && r->samples >= 3) ||
                                    (r->photometric == PHOTOMETRIC_PALETTE &&
                                     (r->samples == 1 || (r->samples == 2 && r->bits == 8)));
    // With one sample a pixel, separate planes and interleaved samples are the same bytes, so the
    // planar setting does not matter.
    const bool layout = r->planar == PLANARCONFIG_CONTIG || r->samples == 1;
    // Whole-byte samples of 8 or 16 bits go with the general codecs, while the fax family is taken
    // just for one-bit pictures of one sample.
    const bool coding = r->samples >= 1 && r->samples <= 4 &&
                        ((oneOf(r->bits, {8, 16}) && oneOf(r->compression, {1, 5, 7, 8, 32773, 32946})) ||
                         (r->bits == 1 && r->samples == 1 && oneOf(r->compression, {1, 2, 3, 4})));
    r->readable = r->width > 0 && r->height > 0 && r->scanline > 0 && colours && layout && coding;
    // The RGBA probe is for pictures this reader cannot take. An empty picture skips it too, so
    // both flags stay false and TIFLoad refuses the file.
    if (r->readable || r->width == 0 || r->height == 0) return;
    char message[1024] = {};
    TIFFRGBAImage probe{};
    // A refusal by libtiff is no error here: viaRgba stays false, TIFInfo can still describe the
    // file, and TIFLoad raises the image error.
    if (!TIFFRGBAImageBegin(&probe, t, 1, message)) return;
    r->viaRgba = true;
    r->rgbaAlpha = probe.alpha != 0;
    TIFFRGBAImageEnd(&probe);
}

// libtiff reports some damage, such as a bad fax code word, and still hands back the rows: the picture
// is refused all the same, libtiff's words kept as a warning.
void failOnDamage(int32_t line) {
    // Called after each row or tile that libtiff claims to have read. An empty text means no
    // damage was reported.
    if (gTiffError.empty()) return;
    const std::string text = gTiffError;
    gTiffError.clear();
    MonSetWarning(MonClass::Custom1, text, line);
    FFFail(MonClass::Image, 9, line);
}

// Reads every row of the picture, in order, into row(y), which holds a scanline's bytes.
template <class RowFn>
void readRows(const TiffRead& r, RowFn row) {
    TIFF* t = r.file.tif;
    gTiffError.clear();
    if (!TIFFIsTiled(t)) {
        for (uint32_t y = 0; y < r.height; ++y) {
            if (TIFFReadScanline(t, row(y), y, 0) < 0) tiffFail(3, __LINE__);
            failOnDamage(__LINE__);
        }
        return;
    }
    uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileRow = TIFFTileRowSize(t);
    const tmsize_t tileSize = TIFFTileSize(t);
    // The copy below takes th rows of tileRow bytes from the buffer, so a tile smaller than that
    // would be read past its end.
    if (tw == 0 || th == 0 || tileRow <= 0 || tileSize < tileRow * tmsize_t(th)) tiffFail(3, __LINE__);
    // A tile may overhang the picture, but not by so much that one tile outweighs many pictures.
    if (tileSize > std::max<tmsize_t>(r.scanline * tmsize_t(r.height) * 4, tmsize_t(1) << 22))
        tiffFail(3, __LINE__);
    const size_t pixelBits = size_t(r.bits) * r.samples;
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (uint32_t ty = 0; ty < r.height; ty += th)
        for (uint32_t tx = 0; tx < r.width; tx += tw) {
            if (TIFFReadTile(t, tile.data(), tx, ty, 0, 0) < 0) tiffFail(3, __LINE__);
            failOnDamage(__LINE__);
            // For a picture 300 pixels wide, 24 bits deep, in tiles of 256, the second tile lands
            // at byte 768. The scanline has 900 bytes, so 132 of the tile's 768 are copied and the
            // overhang is dropped.
            const size_t at = size_t(tx) * pixelBits / 8;
            const size_t n = std::min(size_t(tileRow), size_t(r.scanline) - at);
            // The last row of tiles may reach below the picture, and those rows must not be asked
            // of row(), which has no memory for them.
            for (uint32_t i = 0; i < th && ty + i < r.height; ++i)
                std::memcpy(row(ty + i) + at, tile.data() + size_t(i) * size_t(tileRow), n);
        }
}

void setPalette(const TiffRead& r, Qimg* img) {
    uint8_t* pal = img->palette;
    if (r.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(r.file.tif, TIFFTAG_COLORMAP, &red, &green, &blue)) tiffFail(2, __LINE__);
        const int32_t n = r.bits > 8 ? 256 : 1 << r.bits;
        // Colour map values should span 16 bits, but some files store 0 to 255. One value above
        // 255 proves the wide form: 65280 then becomes 255, whereas a map with no such value is
        // taken as it is.
        bool wide = false;
        for (int32_t i = 0; i < n; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        const int32_t shift = wide ? 8 : 0;
        for (int32_t i = 0; i < n; ++i) {
            // The palette is kept blue first, unlike the file's three separate tables, which
            // libtiff owns and which must not be freed here.
            pal[i * 3] = uint8_t(blue[i] >> shift);
            pal[i * 3 + 1] = uint8_t(green[i] >> shift);
            pal[i * 3 + 2] = uint8_t(red[i] >> shift);
        }
        return;
    }
    const bool white0 = r.photometric == PHOTOMETRIC_MINISWHITE;
    const int32_t n = r.bits == 1 ? 2 : 256;
    for (int32_t i = 0; i < n; ++i) {
        // A one-bit picture needs two entries, 0 and 255. Where white is zero the ramp is turned
        // round here, so the pixel values themselves stay as stored.
        int32_t v = r.bits == 1 ? i * 255 : i;
        if (white0) v = 255 - v;
        std::memset(pal + i * 3, v, 3);
    }
}

// Grey values of 16 bits scaled into 0..255 over the grey range, or the picture's own range.
void scaleGrey(const std::vector<uint16_t>& v, size_t step, uint8_t* out) {
    uint16_t lo = 65535, hi = 0;
    for (size_t i = 0; i < v.size(); i += step) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    // Each end is chosen on its own, so a fixed minimum can go with the picture's own maximum.
    const double minimum = gGreyMin == K_AUTO ? lo : gGreyMin;
    const double maximum = gGreyMax == K_AUTO ? hi : gGreyMax;
    // A flat range has no scale: the values keep their high byte.
    const double unit = maximum > minimum ? (maximum - minimum) / 255.0 : 0.0;
    for (size_t i = 0, o = 0; i < v.size(); i += step, o += step) {
        // With a range of 1000 to 5000, the value 1800 gives 800 × 255 / 4000 = 51. Values outside
        // a fixed range fall below 0 or above 255 and are clamped before the cast, which would
        // otherwise be undefined.
        const double s = unit > 0 ? std::nearbyint((v[i] - minimum) / unit) : v[i] >> 8;
        out[o] = uint8_t(std::clamp(s, 0.0, 255.0));
    }
}

void loadSixteen(const TiffRead& r, Qimg* img) {
    const size_t w = r.width, spp = r.samples;
    // The 16-bit samples are held in full beside the image, at twice its size or more, so they are
    // checked against the limit before the vector is made. The product is built in 64 bits.
    if (int64_t(w) * r.height * int64_t(spp) * 2 > kImgMaxBytes) FFFail(MonClass::Memory, 5, __LINE__);
    std::vector<uint16_t> all(w * spp * r.height);
    readRows(r, [&](uint32_t y) { return reinterpret_cast<uint8_t*>(&all[y * w * spp]); });
    // Colour keeps the high byte of each value; grey is scaled over its range, and its alpha keeps the
    // high byte.
    if (spp >= 3) {
        // The sample order is unchanged, still red first. TIFLoad swaps red and blue afterwards.
        for (size_t i = 0; i < all.size(); ++i) img->pixPtr[i] = uint8_t(all[i] >> 8);
        return;
    }
    // Stepping by the sample count keeps alpha out of the search for the minimum and maximum as
    // well as out of the scaling.
    scaleGrey(all, spp, img->pixPtr);
    if (spp == 2)
        for (size_t i = 1; i < all.size(); i += 2) img->pixPtr[i] = uint8_t(all[i] >> 8);
}

// 1-bit rows, read packed at the start of each image row, spread to one byte a pixel from the end.
void spreadBits(const TiffRead& r, Qimg* img) {
    for (uint32_t y = 0; y < r.height; ++y) {
        uint8_t* row = img->pixPtr + size_t(y) * r.width;
        // The packed bytes share memory with the result. Going down from the last pixel, byte x /
        // 8 is still unread-over when it is needed, since writes so far lie above x. In a row of
        // 10, pixel 9 takes bit 6 of byte 1 and is written to byte 9.
        for (size_t x = r.width; x-- > 0;) row[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
}

// Value and alpha pairs become blue, green, red and alpha, each value through the palette: a grey ramp
// (inverted where white is zero) or the file's colour map.
void pairsToColour(const TiffRead& r, const Qimg* pairs, Qimg* img) {
    const size_t n = size_t(r.width) * r.height;
    for (size_t i = 0; i < n; ++i) {
        // The palette is already blue first, so the result needs no swapRedBlue.
        std::memcpy(img->pixPtr + i * 4, pairs->palette + pairs->pixPtr[i * 2] * 3, 3);
        img->pixPtr[i * 4 + 3] = pairs->pixPtr[i * 2 + 1];
    }
}

// The picture through libtiff's colour interface, rows in the order they are stored as this reader's own
// path gives them. Rows are fetched a strip or tile high, since libtiff decodes a strip from its start for
// every call that needs rows of it.
void loadThroughRgba(const TiffRead& r, Qimg* img) {
    TIFF* t = r.file.tif;
    char message[1024] = {};
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageBegin(&rgba, t, 1, message)) tiffFail(1, __LINE__);
    // Frees libtiff's state on each exit, including the exceptions that tiffFail and failOnDamage
    // raise inside the loop.
    struct End {
        TIFFRGBAImage* p;
        ~End() { TIFFRGBAImageEnd(p); }
    } end{&rgba};
    // Asking for the orientation the file already has stops libtiff from flipping the rows to its
    // default, a bottom-left origin.
    rgba.req_orientation = rgba.orientation;
    const bool alpha = rgba.alpha != 0;
    const size_t w = r.width;
    ImgAlloc(img, int32_t(r.width), int32_t(r.height), alpha ? 32 : 24, __LINE__, "FF_TIF.TIFLoad.img");
    uint32_t band = 0;
    if (TIFFIsTiled(t))
        TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
    constexpr size_t kBandBytes = size_t(64) << 20;
    // Keeps the raster to 64 MiB but at least one row. A picture 4096 wide needs 16384 bytes a
    // row, so a band has 4096 rows at most. A file in one strip can declare a huge row count,
    // which this and the next line cut down.
    band = uint32_t(std::clamp<size_t>(band, 1, std::max<size_t>(1, kBandBytes / (w * 4))));
    band = std::min(band, r.height);
    std::vector<uint32_t> raster(w * band);
    const size_t step = size_t(img->bytesPerPixel);
    // Alpha that the file keeps apart from the colour comes back multiplied in; it is taken out again.
    const bool unmultiply = rgba.alpha == EXTRASAMPLE_UNASSALPHA;
    gTiffError.clear();
    for (uint32_t y = 0; y < r.height; y += band) {
        const uint32_t n = std::min(band, r.height - y);
        rgba.row_offset = int(y);
        if (!TIFFRGBAImageGet(&rgba, raster.data(), r.width, n)) tiffFail(3, __LINE__);
        failOnDamage(__LINE__);
        uint8_t* out = img->pixPtr + size_t(y) * w * step;
        for (size_t i = 0; i < w * n; ++i, out += step) {
            const uint32_t p = raster[i];
            const uint32_t a = TIFFGetA(p);
            uint32_t rgb[3] = {TIFFGetB(p), TIFFGetG(p), TIFFGetR(p)};
            // An alpha of 128 with a stored 64 gives (64 × 255 + 64) / 128 = 128. Zero alpha is
            // left out because it would divide by zero, and 255 because nothing changes.
            if (unmultiply && a > 0 && a < 255)
                for (uint32_t& c : rgb) c = std::min<uint32_t>(255, (c * 255 + a / 2) / a);
            out[0] = uint8_t(rgb[0]);
            out[1] = uint8_t(rgb[1]);
            out[2] = uint8_t(rgb[2]);
            if (alpha) out[3] = uint8_t(a);
        }
    }
}

// Needs pixels of three or more bytes, as it exchanges bytes 0 and 2. A fourth byte, the alpha,
// stays in place.
void swapRedBlue(Qimg* img) {
    const size_t n = size_t(img->resX) * size_t(img->resY);
    const size_t step = size_t(img->bytesPerPixel);
    for (size_t i = 0; i < n; ++i) std::swap(img->pixPtr[i * step], img->pixPtr[i * step + 2]);
}

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Reads the tags without decoding any pixels, and uses the same tiffOpen as the load so that both
// agree on what can be decoded.
void TIFInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_TIF.TIFInfo");
    Handlers handlers;
    TiffRead r;
    tiffOpen(fileName, &r);
    rec->format = kFmtTIFF;
    rec->fileSize = double(FSizeByName(fileName));
    rec->width = int32_t(std::min<uint32_t>(r.width, INT32_MAX));
    rec->height = int32_t(std::min<uint32_t>(r.height, INT32_MAX));
    rec->bitsStored = int32_t(std::min<int64_t>(int64_t(r.bits) * r.samples, INT32_MAX));
    // The depth the load gives: sample pairs come as colour with alpha.
    if (r.viaRgba)
        rec->bitsPerPixel = r.rgbaAlpha ? 32 : 24;
    else if (r.readable && r.samples == 2)
        rec->bitsPerPixel = 32;
    else
        rec->bitsPerPixel = r.bits == 16                    ? r.samples * 8
                            : r.bits == 1 && r.samples == 1 ? 8
                                                            : rec->bitsStored;
    // Rounds up to whole bytes, so 12 bits a pixel count as two bytes.
    rec->bytesPerPixel = int32_t((int64_t(rec->bitsPerPixel) + 7) / 8);
    rec->frameCount = 1;
    rec->compression = r.compression;
    static const struct {
        uint16_t code;
        const char* name;
    } kNames[] = {{1, "Uncompressed"},
                  {2, "CCITT modified Huffman RLE"},
                  {3, "CCITT Group 3 fax encoding"},
                  {4, "CCITT Group 4 fax encoding"},
                  {5, "Variable-Length-Code LZW (Lempel-Ziv & Welch)"},
                  {6, "JPEG 6.0"},
                  {7, "JPEG DCT compression"},
                  {32766, "NeXT 2-bit RLE"},
                  {32771, "#1 w/ word alignment"},
                  {32773, "Macintosh RLE (PackBits)"},
                  {32809, "ThunderScan RLE"},
                  {32895, "IT8 CT w/padding"},
                  {32896, "IT8 Linework RLE"},
                  {32897, "IT8 Monochrome picture"},
                  {32898, "IT8 Binary line art"},
                  {32908, "Pixar companded 10bit LZW"},
                  {32909, "Pixar companded 11bit ZIP"},
                  {32946, "Deflate compression (modified LZ77)"},
                  {32947, "Kodak DCS encoding"},
                  {34661, "ISO JBIG"},
                  {34676, "SGI Log Luminance RLE"},
                  {34677, "SGI Log 24-bit packed"}};
    // A code missing from the table leaves compressionName as the caller passed it, with the
    // number still in rec->compression.
    for (const auto& n : kNames)
        if (n.code == r.compression) rec->compressionName = n.name;
    rec->hasVideo = r.width > 0;
    rec->videoDecodable = r.readable || r.viaRgba;
}

void TIFLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_TIF.TIFLoad");
    Handlers handlers;
    TiffRead r;
    tiffOpen(fileName, &r);
    if (!r.readable && !r.viaRgba) FFFail(MonClass::Image, 1, __LINE__);
    // Comes before the sides are cast to int32_t and before either path allocates.
    if (r.width > uint32_t(kImgMaxSide) || r.height > uint32_t(kImgMaxSide))
        FFFail(MonClass::Memory, 5, __LINE__);
    // This path writes blue first and sets alpha itself, so it skips the palette and the swap
    // below.
    if (!r.readable) {
        loadThroughRgba(r, img);
        return;
    }
    const int32_t w = int32_t(r.width), h = int32_t(r.height);
    // Grey or palette indexes with alpha are read as pairs and handed on as colour with alpha.
    Qimg pairs{};
    // Two-sample pictures are decoded into pairs and converted into img at the end. Others are
    // decoded straight into img.
    Qimg* target = img;
    if (r.samples == 2) {
        ImgAlloc(img, w, h, 32, __LINE__, "FF_TIF.TIFLoad.img");
        target = &pairs;
    }
    ImgAlloc(target, w, h, r.samples * 8, __LINE__,
             r.samples == 2 ? "FF_TIF.TIFLoad.tempimg" : "FF_TIF.TIFLoad.img");
    // Runs on each exit from here on, also when readRows throws. For pictures without pairs it
    // gets the zeroed Qimg.
    struct PairsFree {
        Qimg* p;
        ~PairsFree() { ImgFree(p); }
    } pairsFree{&pairs};
    if (r.samples <= 2) setPalette(r, target);
    if (r.bits == 16) {
        loadSixteen(r, target);
    } else {
        const size_t rowBytes = size_t(w) * r.samples;
        // readRows lets libtiff write a full scanline at each row pointer. A longer scanline would
        // spill into the next row and, on the last one, past the image.
        if (size_t(r.scanline) > rowBytes) tiffFail(3, __LINE__);
        readRows(r, [&](uint32_t y) { return target->pixPtr + y * rowBytes; });
        if (r.bits == 1) spreadBits(r, target);
    }
    if (r.samples == 2) {
        pairsToColour(r, &pairs, img);
        return;
    }
    // Files store red first and images blue first. One-byte pixels are palette indexes and have
    // nothing to swap.
    if (img->bytesPerPixel > 2) swapRedBlue(img);
}

void TIFSave(const char* fileName, Qimg* img, int32_t compression) {
    TagScope tag("FF_TIF.TIFSave");
    Handlers handlers;
    Qimg temp{};
    Qimg* use = FFInit(kFmtTIFF, img, 1, &temp);
    // Holds the pointer as FFInit returned it. The variable use may be pointed at colour further
    // down, and the test for temp must not see that change.
    struct TempFree {
        Qimg *use, *temp;
        ~TempFree() {
            if (use == temp) ImgFree(temp);
        }
    } tempFree{use, &temp};
    // The range check comes first because the cast to 16 bits would let 65541 pass as 5. Codecs
    // outside the list are written uncompressed.
    if (compression < 0 || compression > 65535 ||
        !oneOf(uint16_t(compression), {1, 5, 32773, 32946, 7, 2, 3, 4}))
        compression = 1;
    // JPEG codes colour or grey, not palette indexes.
    Qimg colour{};
    struct ColourFree {
        Qimg* p;
        ~ColourFree() { ImgFree(p); }
    } colourFree{&colour};
    const bool bilevel = compression >= 2 && compression <= 4;
    // The one-bit codecs go through 24-bit colour as well, so that the brightness test below has
    // one pixel layout to deal with.
    if ((compression == 7 && use->bpp == 8) || bilevel) {
        ImgConvBpp(use, &colour, 24);
        use = &colour;
    }
    // Declared after the image guards and the handlers, so the file is closed before they are
    // undone.
    TiffHandle out;
    out.tif = TesselTIFFOpen(fileName, "w");
    if (!out.tif) {
        gTiffError.clear();
        FFFail(MonClass::Image, 11, __LINE__);
    }
    TIFF* t = out.tif;
    const uint32_t w = uint32_t(use->resX), h = uint32_t(use->resY);
    const int32_t spp = bilevel ? 1 : use->bytesPerPixel;
    // One-bit rows are padded to whole bytes: 10 pixels take 2.
    const size_t rowBytes = bilevel ? (w + 7) / 8 : size_t(w) * size_t(spp);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression));
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    // Aims at strips of about 8 KB: rows of 600 bytes go 13 to a strip. Rows above 8192 bytes
    // would divide to zero, so they get 8, and JPEG gets 8 because it codes blocks of eight rows.
    const uint32_t rows = compression == 7 || rowBytes > 8192 ? 8 : uint32_t(8192 / rowBytes);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint16_t> map;
    if (bilevel) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else if (spp == 1) {
        map.resize(256 * 3);
        // TIFF wants red, green and blue as three tables of 256 values each. The factor 256 puts
        // the byte in the high half: 255 is stored as 65280, and setPalette shifts it back to 255.
        for (int32_t i = 0; i < 256; ++i) {
            map[size_t(i)] = uint16_t(use->palette[i * 3 + 2] * 256);
            map[size_t(256 + i)] = uint16_t(use->palette[i * 3 + 1] * 256);
            map[size_t(512 + i)] = uint16_t(use->palette[i * 3] * 256);
        }
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        // The fourth byte is the picture's alpha.
        if (spp == 4) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
    }
    std::vector<uint8_t> line(rowBytes);
    const size_t srcRow = size_t(w) * size_t(use->bytesPerPixel);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = use->pixPtr + y * srcRow;
        uint8_t* dst = line.data();
        if (bilevel) {
            // Pixels can only set bits in the line, so the bits of the row before must be cleared
            // first.
            std::memset(dst, 0, rowBytes);
            // The weights add up to 32768, so white stays 255. Pure green comes to 149 and is
            // written as white, pure red to 76 and stays black. Pixel 10 is bit 0x20 of byte 1,
            // the leftmost pixel being the highest bit.
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = src + x * 3;
                if ((p[2] * 9798 + p[1] * 19235 + p[0] * 3735) / 32768 >= 128)
                    dst[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        } else if (spp >= 3) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = src + x * size_t(spp);
                uint8_t* q = dst + x * size_t(spp);
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                if (spp == 4) q[3] = p[3];
            }
        } else {
            // Palette indexes need no reordering, so the row is passed without a copy. The cast is
            // there because TIFFWriteScanline takes a non-const pointer.
            dst = const_cast<uint8_t*>(src);
        }
        if (TIFFWriteScanline(t, dst, y, 0) < 0) tiffFail(5, __LINE__);
    }
    // Written explicitly because TIFFClose returns nothing, so a failure left to the close could
    // not be reported.
    if (!TIFFWriteDirectory(t)) tiffFail(5, __LINE__);
}

// Walks the first directory of the file with plain stdio, without libtiff. A file that cannot be
// opened raises an error, while a bad header, a short read or an absent tag returns 0. With a null
// buffer the return is the length that would be copied, already cut to size.
int32_t TIFGetTag(const char* fileName, int32_t tagId, void* buffer, int32_t size) {
    TagScope tag("FF_TIF.TIFGetTag");
    if (!fileName || size < 0) return 0;
    FileCloser file{std::fopen(fileName, "rb")};
    if (!file.f) FFFail(MonClass::Image, 8, __LINE__);
    uint8_t head[8];
    if (std::fread(head, 1, 8, file.f) != 8) return 0;
    const bool big = head[0] == 'M' && head[1] == 'M';
    if (!big && !(head[0] == 'I' && head[1] == 'I')) return 0;
    // The bytes 00 2A give 42 in an "MM" file: the last byte is the lowest there, so it is taken
    // first.
    auto get = [big](const uint8_t* p, int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i) v |= uint32_t(p[big ? n - 1 - i : i]) << (8 * i);
        return v;
    };
    // Values are handed back least significant byte first, as a file marked "II" holds them.
    auto copyOut = [&](const uint8_t* src, int32_t length, int32_t element) {
        auto* out = static_cast<uint8_t*>(buffer);
        // A big-endian element 11 22 33 44 comes out as 44 33 22 11. The index can reach the end
        // of an element even when length stops short of it, so src must hold whole elements.
        for (int32_t i = 0; i < length; ++i)
            out[i] = big && element > 1 ? src[i / element * element + element - 1 - i % element] : src[i];
    };
    auto readAt = [&](uint32_t offset, uint8_t* dst, size_t n) {
        return std::fseek(file.f, long(offset), SEEK_SET) == 0 && std::fread(dst, 1, n, file.f) == n;
    };
    uint8_t two[2];
    const uint32_t ifd = get(head + 4, 4);
    if (!readAt(ifd, two, 2)) return 0;
    const uint32_t count = get(two, 2);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t e[12];
        // An entry takes 12 bytes and the list starts after the two-byte count.
        if (!readAt(ifd + 2 + i * 12, e, 12)) return 0;
        if (int32_t(get(e, 2)) != tagId) continue;
        const uint32_t type = get(e + 2, 2), n = get(e + 4, 4);
        // Indexed by the TIFF field type. Type 0 and types past the table get size 0, which makes
        // the length 0 for ordinary tags.
        static const int32_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        const int32_t element = type < 13 ? kSizes[type] : 0;
        if (tagId == 34071) {
            // This tag is copied as a run of n bytes, cut to the buffer. Whether the data sits in
            // the entry is judged by n, not by the cut length: with n = 10 and size = 4 it is
            // still fetched from the offset.
            const int32_t length = int32_t(std::min<uint32_t>(n, uint32_t(size)));
            if (!buffer || length == 0) return length;
            std::vector<uint8_t> data(size_t(length), 0);
            // Up to four bytes are held in the entry itself.
            if (uint64_t(n) * uint64_t(std::max(element, 1)) <= 4)
                std::memcpy(data.data(), e + 8, size_t(std::min(length, 4)));
            else if (!readAt(get(e + 8, 4), data.data(), size_t(length)))
                return 0;
            copyOut(data.data(), length, 1);
            return length;
        }
        // For other tags at most one element is handed back, and a smaller buffer gets its lowest
        // bytes.
        const int32_t length = std::min(element, size);
        if (!buffer || length == 0) return length;
        // Eight bytes do not fit in the entry, which holds their offset instead. A double is
        // reversed as a whole, but a rational is two 32-bit numbers and each is reversed on its
        // own, so the numerator stays first.
        if (element == 8) {
            uint8_t value[8];
            if (!readAt(get(e + 8, 4), value, 8)) return 0;
            copyOut(value, length, type == 12 ? 8 : 4);
        } else {
            copyOut(e + 8, length, element);
        }
        return length;
    }
    return 0;
}

namespace {

void tiffInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TIFInfo(name, rec);
}

// The codec number is the TIFF compression code itself, so it passes through unchanged. The
// quality-like double is not used.
void tiffSave(const char* name, Qimg* img, double, int32_t codec) {
    TIFSave(name, img, codec);
}

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".tif.tiff.tim", "TIFF", "Tagged Image File Format",
                           "TIFF, Tagged Image File Format"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".tif.tiff", "TIFF", "Tagged Image File Format",
                            "TIFF, Tagged Image File Format"};
constexpr FFDepthRow kDepth = {{8, 24, 24, 24, 32, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 5;  // LZW
    slot->hasDialog = true;
}

// The values offered are the codes TIFSave accepts. One added here but not there would be written
// uncompressed.
bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    return DlgChooseValue("TIFF Video Codec",
                          {{"Deflate (ZIP)", 32946},
                           {"LZW Compressed", 5},
                           {"JPEG DCT", 7},
                           {"PackBits (Macintosh RLE)", 32773},
                           {"CCITT modified Huffman RLE", 2},
                           {"CCITT Group 3 fax encoding", 3},
                           {"CCITT Group 4 fax encoding", 4},
                           {"Uncompressed", 1}},
                          slot->codec);
}

// Must match the length of kCodecs in videoCodec, which answers for the indexes 0 to 7.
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
    // An index out of range leaves the record untouched. The first codec has no name here, so just
    // its id is set.
    if (n >= 0 && n < 8) {
        i->codecId = kCodecs[n].id;
        if (kCodecs[n].name) CodecSetName(i, kCodecs[n].name);
    }
}

}  // namespace

// TIFLoad fits its slot directly, while info and save go through small adapters that drop the
// arguments TIFF has no use for.
extern const FormatDesc kTiffFormat = {
    .id = kFmtTIFF,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .videoDialog = videoDialog,
    .info = tiffInfo,
    .load = TIFLoad,
    .save = tiffSave,
};

}  // namespace rok

using namespace rok;

extern "C" ROK_API int32_t RokTiffGetTag(const char* fileName, int32_t tagId, void* bufferPtr,
                                         int32_t bufferSize) {
    return RokExport<int32_t>("RokTiffGetTag", 0,
                              {Arg("fileName", fileName), Arg("tagId", tagId), Arg("bufferPtr", bufferPtr),
                               Arg("bufferSize", bufferSize)},
                              [&] { return TIFGetTag(fileName, tagId, bufferPtr, bufferSize); });
}

extern "C" ROK_API void RokTiffSet16to8bitGrayRange(int32_t minValue, int32_t maxValue) {
    RokExportVoid("RokTiffSet16to8bitGrayRange", {Arg("minValue", minValue), Arg("maxValue", maxValue)}, [&] {
        // The range is global and applies to later loads of 16-bit grey pictures until it is set
        // again. K_AUTO returns an end to the picture's own value. A maximum not above the minimum
        // makes scaleGrey keep the high bytes.
        gGreyMin = minValue;
        gGreyMax = maxValue;
    });
}
