// Composing a picture onto its background at the output frame size, and the running-frame blur.
#include "app/production/compose.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/picture/jpeg_alpha.h"
#include "app/picture/picture.h"
#include "app/production/timeline.h"
#include "platform/random.h"
#include "tessel/jpeg_error.h"

namespace albrava {

namespace {

// Builds an output frame by painting a background and then the picture into a working buffer three
// times the frame's width and height, and averaging each 3 x 3 block down to one pixel. Pictures
// are loaded with a cover callback that tells the decoder the smallest size that will do, so large
// files need not be decoded whole. Colours are stored blue, green, red and already multiplied by
// alpha, with alpha in a separate plane that stays empty for opaque pictures. ComposeWork carries
// the buffer and the list of unreadable backgrounds from one call to the next. The blur is a
// separate step that works directly on the bitmap it is given.
constexpr int64_t kMaxPixels = int64_t{30000} * 30000;

// Rewinds whatever the outcome, so the decoder starts again at the first byte. A file shorter than
// two bytes counts as not JPEG.
bool startsLikeJpeg(FILE* f) {
    unsigned char head[2] = {};
    const bool jpeg = std::fread(head, 1, 2, f) == 2 && head[0] == 0xFF && head[1] == 0xD8;
    std::rewind(f);
    return jpeg;
}

// Colours over black, and the alpha plane of a picture with transparent parts.
Picture24 fromQImage(const QImage& loaded) {
    // Premultiplied colours are what StretchInto adds to the background: white at alpha 128 is
    // stored as 128, not 255.
    const bool transparent = loaded.hasAlphaChannel();
    QImage img =
        loaded.convertToFormat(transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_BGR888);
    Picture24 out;
    out.width = img.width();
    out.height = img.height();
    out.bits.resize(static_cast<size_t>(out.width) * out.height * 3);
    if (transparent) out.alpha.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        uint8_t* d = out.bits.data() + static_cast<size_t>(y) * out.width * 3;
        if (!transparent) {
            // Copied row by row because QImage pads its rows to 4 bytes and this buffer does not:
            // a width of 5 takes 16 bytes there and 15 here.
            std::copy_n(img.constScanLine(y), static_cast<size_t>(out.width) * 3, d);
            continue;
        }
        const QRgb* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* a = out.alpha.data() + static_cast<size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x, d += 3) {
            d[0] = static_cast<uint8_t>(qBlue(s[x]));
            d[1] = static_cast<uint8_t>(qGreen(s[x]));
            d[2] = static_cast<uint8_t>(qRed(s[x]));
            a[x] = static_cast<uint8_t>(qAlpha(s[x]));
        }
    }
    return out;
}

// Decodes into `out` (kept separate from the setjmp frame so nothing with a destructor is skipped).
bool decodeJpeg(FILE* f, const CoverFn& cover, Picture24& out, QByteArray& alphaPng, int& fullW, int& fullH,
                std::string& error) {
    jpeg_decompress_struct cinfo;
    JpegErrorTrap err;
    cinfo.err = JpegTrapErrors(err);
    // Errors inside libjpeg jump back here with the message in err, so this must be set before the
    // first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // Has to precede jpeg_read_header, since libjpeg keeps only the markers it was told to save
    // before parsing them.
    jpeg_save_markers(&cinfo, pic::kAlphaMarker, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    fullW = static_cast<int>(cinfo.image_width);
    fullH = static_cast<int>(cinfo.image_height);
    // Tested before the pixel buffer is allocated; the 64-bit product cannot overflow.
    if (fullW < 1 || fullH < 1 || int64_t{fullW} * fullH > kMaxPixels) {
        error = "picture size out of range";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    // With a full size of 4000 x 3000 and 2160 x 1620 asked for, 4/8 gives only 2000 x 1500, so
    // 5/8 is chosen and the picture decodes at 2500 x 1875.
    const unsigned num = static_cast<unsigned>(pic::DctScaleNum(fullW, fullH, cover));
    cinfo.scale_num = num;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // The output size is known only once decompression has started, because it depends on the
    // scale set above.
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.bits.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.bits.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // The saved markers are freed with the decompressor, so they are collected before it is
    // destroyed.
    pic::CollectAlphaMarkers(cinfo, alphaPng);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// A JPEG's alpha plane, scaled to the size it was decoded at.
void attachAlpha(Picture24& pic, const QByteArray& png, int fullW, int fullH) {
    const QImage alpha = pic::AlphaFromPng(png, fullW, fullH, pic.width, pic.height);
    if (alpha.isNull()) return;
    pic.alpha.resize(static_cast<size_t>(pic.width) * pic.height);
    for (int y = 0; y < pic.height; ++y)
        std::copy_n(alpha.constScanLine(y), pic.width, pic.alpha.data() + static_cast<size_t>(y) * pic.width);
}

}  // namespace

// Sizes are compared by cross-multiplying, without fractions. A 1600 x 900 picture in a 720 x 480
// disc frame has 4800 > 3600, so it takes the full width and a height of 480 * 900 * 4 / 4800 =
// 360, with bands of 60 above and below. A size of zero or less gives a default Rect.
Rect FitForDisplay(int frameW, int frameH, int pw, int ph, bool squarePixels) {
    Rect r;
    if (frameW <= 0 || frameH <= 0 || pw <= 0 || ph <= 0) return r;
    // A disc frame is shown at 4:3 whatever its pixel grid: compare pw/ph with 4/3 (or with the frame's
    // own shape when its pixels are square).
    const int64_t dw = squarePixels ? frameW : 4, dh = squarePixels ? frameH : 3;
    if (int64_t{pw} * dh <= int64_t{ph} * dw) {
        r.h = frameH;
        r.w = static_cast<int>(int64_t{frameW} * pw * dh / (int64_t{ph} * dw));
    } else {
        r.w = frameW;
        r.h = static_cast<int>(int64_t{frameH} * ph * dw / (int64_t{pw} * dh));
    }
    // Taking at least 1 keeps a very thin picture visible: a width rounded down to 0 in a 720
    // frame gives x = 359 and a final width of 2.
    r.x = (frameW - std::max(1, r.w)) / 2;
    r.y = (frameH - std::max(1, r.h)) / 2;
    // Equal bands on both sides: the picture spans from the left band to the mirrored right one.
    r.w = frameW - 2 * r.x;
    // Recomputing the size from the band can add one pixel: a height of 359 in a 480 frame gives y
    // = 60 and ends as 360.
    r.h = frameH - 2 * r.y;
    return r;
}

// Asks for the size the picture would take in a frame three times the DVD preset's, the same
// factor ComposePicture works at.
void AlbumCopyCover(int fullW, int fullH, int& minW, int& minH) {
    const FormatPreset& largest = PresetFor(DiscFormat::DVD);
    const Rect r = FitForDisplay(3 * largest.frameW, 3 * largest.frameH, fullW, fullH);
    minW = r.w;
    minH = r.h;
}

// Throws std::runtime_error when the file cannot be opened or decoded, which drawBackground relies
// on to try another picture. JPEGs report their full size even when decoded smaller; fullW and
// fullH may be null.
Picture24 LoadForCompose(const std::string& path, const CoverFn& cover, int* fullW, int* fullH) {
    Picture24 out;
    int w = 0, h = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw std::runtime_error("cannot open picture: " + path);
    std::string error;
    if (startsLikeJpeg(f.get())) {
        QByteArray alphaPng;
        if (!decodeJpeg(f.get(), cover, out, alphaPng, w, h, error))
            throw std::runtime_error("cannot decode picture: " + path + " (" + error + ")");
        attachAlpha(out, alphaPng, w, h);
    } else {
        f.reset();
        QImage img;
        if (!pic::LoadPictureImage(path, img, &error, cover))
            throw std::runtime_error("cannot decode picture: " + path + " (" + error + ")");
        out = fromQImage(img);
        // A reader that scaled down gives no full size: the decoded one keeps the shape, which is what
        // counts.
        w = out.width;
        h = out.height;
    }
    if (fullW) *fullW = w;
    if (fullH) *fullH = h;
    return out;
}

// Nearest-neighbour scaling, clipped to the destination. Without an alpha plane the source pixels
// simply replace what is there; with one they are laid over it. The alpha plane must have the
// source's width and height, with no row padding.
void StretchInto(const FrameView& dst, const Rect& r, const FrameView& src, const uint8_t* alpha) {
    if (r.w <= 0 || r.h <= 0 || src.width <= 0 || src.height <= 0) return;
    const int x0 = std::max(0, r.x), x1 = std::min(dst.width, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(dst.height, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<int> srcX(static_cast<size_t>(x1 - x0));
    // Byte offsets are worked out once for all rows, and measured from r.x rather than the clipped
    // edge so that clipping does not shift the picture. For a source 4 wide drawn 6 wide, column 5
    // reads pixel 5 * 4 / 6 = 3, offset 9.
    for (int x = x0; x < x1; ++x) srcX[x - x0] = static_cast<int>(int64_t{x - r.x} * src.width / r.w) * 3;
    for (int y = y0; y < y1; ++y) {
        const int sy = static_cast<int>(int64_t{y - r.y} * src.height / r.h);
        const uint8_t* s = Row(src, sy);
        const uint8_t* a = alpha ? alpha + static_cast<size_t>(sy) * src.width : nullptr;
        uint8_t* d = Row(dst, y) + x0 * 3;
        for (int i = 0; i < x1 - x0; ++i, d += 3) {
            const uint8_t* p = s + srcX[i];
            if (!a) {
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
                continue;
            }
            // Over: the colour (already over black) plus what shows through.
            const unsigned through = 255u - a[srcX[i] / 3];
            // Adding 127 rounds to the nearest value. Colour 100 with alpha 128 over 200 gives 100
            // + (200 * 127 + 127) / 255 = 200. The cap stops rounding or a colour larger than its
            // alpha from wrapping past 255.
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>(std::min(255u, p[c] + (d[c] * through + 127) / 255));
        }
    }
}

// Sums three source rows into one row of per-channel totals, then divides by nine, rounding down:
// a total of 1000 becomes 111. Source columns or rows left over after division by three are
// ignored.
void Reduce3x3(const FrameView& src, const FrameView& dst) {
    const int w = std::min(dst.width, src.width / 3);
    const int h = std::min(dst.height, src.height / 3);
    std::vector<uint32_t> sums(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < 3; ++k) {
            const uint8_t* s = Row(src, 3 * y + k);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s + x * 9;
                uint32_t* acc = &sums[static_cast<size_t>(x) * 3];
                acc[0] += p[0] + p[3] + p[6];
                acc[1] += p[1] + p[4] + p[7];
                acc[2] += p[2] + p[5] + p[8];
            }
        }
        uint8_t* d = Row(dst, y);
        for (size_t i = 0; i < sums.size(); ++i) d[i] = static_cast<uint8_t>(sums[i] / 9);
    }
}

void BlurInPlace(const FrameView& bmp) {
    if (bmp.width < 3 || bmp.height < 3) return;
    const size_t rowBytes = static_cast<size_t>(bmp.width) * 3;
    // In place on purpose: the row above and the pixel to the left are read already blurred.
    for (int y = 1; y < bmp.height - 1; ++y) {
        uint8_t* up = Row(bmp, y - 1);
        uint8_t* mid = Row(bmp, y);
        uint8_t* down = Row(bmp, y + 1);
        // Steps by byte, so i - 3 and i + 3 are the same channel of the neighbouring pixels. The
        // first and last pixels of a row are skipped: at width 4, i runs from 3 to 8. Edge rows
        // and columns keep their values.
        for (size_t i = 3; i + 3 < rowBytes; ++i) {
            unsigned sum = up[i - 3] + up[i] + up[i + 3] + mid[i - 3] + mid[i] + mid[i + 3] + down[i - 3] +
                           down[i] + down[i + 3];
            mid[i] = static_cast<uint8_t>(sum / 9);
        }
    }
}

void FillColor(const FrameView& bmp, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < bmp.height; ++y) {
        uint8_t* d = Row(bmp, y);
        for (int x = 0; x < bmp.width; ++x, d += 3) {
            d[0] = b;
            d[1] = g;
            d[2] = r;
        }
    }
}

namespace {

void warnOf(const ComposeSettings& settings, const std::string& text) {
    if (settings.warn)
        settings.warn(text);
    else
        std::fprintf(stderr, "albrava: warning: %s\n", text.c_str());
}

// Stretches a background picture chosen at random over the working buffer. One that cannot be read is
// named in a warning and left out from then on; false when none is left.
bool drawBackground(const ComposeSettings& settings, ComposeWork& work) {
    // Each failed round adds a path to the unreadable list, which shrinks the next choice, so the
    // loop ends with a drawn background or an empty list. A path listed twice is dropped in both
    // places at once.
    FrameView wv = work.buffer.view();
    for (;;) {
        std::vector<const std::string*> usable;
        for (const std::string& p : settings.backPics)
            if (std::find(work.unreadableBackPics.begin(), work.unreadableBackPics.end(), p) ==
                work.unreadableBackPics.end())
                usable.push_back(&p);
        if (usable.empty()) return false;
        Randomize();
        const std::string& back = *usable[Random(static_cast<int32_t>(usable.size()))];
        try {
            // The background fills the whole buffer without keeping its shape, so the cover asks
            // for the buffer's own size whatever the picture's proportions.
            Picture24 bg = LoadForCompose(back, [&](int, int, int& mw, int& mh) {
                mw = wv.width;
                mh = wv.height;
            });
            StretchInto(wv, {0, 0, wv.width, wv.height}, bg.view());
            return true;
        } catch (const std::runtime_error& e) {
            // Remembered in the work object, so later frames using it neither retry the file nor
            // repeat the warning.
            work.unreadableBackPics.push_back(back);
            warnOf(settings, "background picture skipped, " + std::string(e.what()));
        }
    }
}

}  // namespace

// Asks for just enough pixels to fill the fitted rectangle in the tripled buffer: a 720 x 480
// frame is fitted as 2160 x 1440. Width, height and settings should match those later given to
// ComposePicture, or the decoded size will not suit the rectangle drawn.
LoadedPicture LoadForFrame(const std::string& path, const ComposeSettings& settings, int width, int height) {
    LoadedPicture loaded;
    loaded.picture = LoadForCompose(
        path,
        [&](int fw, int fh, int& mw, int& mh) {
            const Rect r = FitForDisplay(3 * width, 3 * height, fw, fh, settings.squarePixels);
            mw = r.w;
            mh = r.h;
        },
        &loaded.fullW, &loaded.fullH);
    return loaded;
}

void ComposePicture(LoadedPicture loaded, const ComposeSettings& settings, const FrameView& next,
                    ComposeWork& work) {
    const int w3 = next.width * 3, h3 = next.height * 3;
    Picture24& buffer = work.buffer;
    // Reallocated only when the frame size changes. Old contents need no clearing otherwise, since
    // the background or the fill covers the whole buffer before the picture is drawn.
    if (buffer.width != w3 || buffer.height != h3) {
        buffer.width = w3;
        buffer.height = h3;
        buffer.bits.assign(static_cast<size_t>(w3) * h3 * 3, 0);
    }
    FrameView wv = buffer.view();
    // Fitted from the full size, because a reduced decode rounds its sides and could move the
    // rectangle slightly.
    const Rect fit = FitForDisplay(w3, h3, loaded.fullW, loaded.fullH, settings.squarePixels);
    // The colour is used when asked for, and also as the fallback when no background picture can
    // be read.
    if (settings.colorFill || !drawBackground(settings, work))
        FillColor(wv, settings.red, settings.green, settings.blue);
    Picture24& pic = loaded.picture;
    StretchInto(wv, fit, pic.view(), pic.alpha.empty() ? nullptr : pic.alpha.data());
    Reduce3x3(wv, next);
}

// Loading comes first, so a picture that cannot be read throws before the working buffer or the
// frame is touched.
void ComposePicture(const std::string& path, const ComposeSettings& settings, const FrameView& next,
                    ComposeWork& work) {
    ComposePicture(LoadForFrame(path, settings, next.width, next.height), settings, next, work);
}

}  // namespace albrava
