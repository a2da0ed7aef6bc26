// Composing a picture onto its background at the output frame size, and the running-frame blur.
#include "app/production/compose.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/random.h"
#include "tessel/jpeg_error.h"

namespace albrava {

namespace {

constexpr int64_t kMaxPixels = int64_t{30000} * 30000;

bool hasBmpExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".bmp";
}

Picture24 fromQImage(const QImage& loaded) {
    QImage img = loaded.convertToFormat(QImage::Format_BGR888);
    Picture24 out;
    out.width = img.width();
    out.height = img.height();
    out.bits.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(img.constScanLine(y), static_cast<size_t>(out.width) * 3,
                    out.bits.data() + static_cast<size_t>(y) * out.width * 3);
    return out;
}

// Decodes into `out` (kept separate from the setjmp frame so nothing with a destructor is skipped).
bool decodeJpeg(FILE* f, const CoverFn& cover, Picture24& out, int& fullW, int& fullH, std::string& error) {
    jpeg_decompress_struct cinfo;
    JpegErrorTrap err;
    cinfo.err = JpegTrapErrors(err);
    if (setjmp(err.jump)) {
        error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    fullW = static_cast<int>(cinfo.image_width);
    fullH = static_cast<int>(cinfo.image_height);
    if (fullW < 1 || fullH < 1 || int64_t{fullW} * fullH > kMaxPixels) {
        error = "picture size out of range";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    int minW = fullW, minH = fullH;
    cover(fullW, fullH, minW, minH);
    // The smallest M/8 whose result still covers the area the picture is drawn into.
    unsigned num = 8;
    for (unsigned m = 1; m < 8; ++m) {
        if (int64_t{fullW} * m >= int64_t{minW} * 8 && int64_t{fullH} * m >= int64_t{minH} * 8) {
            num = m;
            break;
        }
    }
    cinfo.scale_num = num;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.bits.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.bits.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Rect FitForDisplay(int frameW, int frameH, int pw, int ph) {
    Rect r;
    if (frameW <= 0 || frameH <= 0 || pw <= 0 || ph <= 0) return r;
    // The frame is shown at 4:3 whatever its pixel grid: compare pw/ph with 4/3.
    if (int64_t{pw} * 3 <= int64_t{ph} * 4) {
        r.h = frameH;
        r.w = static_cast<int>(int64_t{frameW} * pw * 3 / (int64_t{ph} * 4));
    } else {
        r.w = frameW;
        r.h = static_cast<int>(int64_t{frameH} * ph * 4 / (int64_t{pw} * 3));
    }
    r.x = (frameW - std::max(1, r.w)) / 2;
    r.y = (frameH - std::max(1, r.h)) / 2;
    // Equal bands on both sides: the picture spans from the left band to the mirrored right one.
    r.w = frameW - 2 * r.x;
    r.h = frameH - 2 * r.y;
    return r;
}

Picture24 LoadForCompose(const std::string& path, const CoverFn& cover, int* fullW, int* fullH) {
    Picture24 out;
    int w = 0, h = 0;
    if (hasBmpExtension(path)) {
        QImage img(QString::fromStdString(path));
        if (img.isNull()) throw std::runtime_error("cannot load picture: " + path);
        out = fromQImage(img);
        w = out.width;
        h = out.height;
    } else {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!f) throw std::runtime_error("cannot open picture: " + path);
        std::string error;
        if (!decodeJpeg(f.get(), cover, out, w, h, error))
            throw std::runtime_error("cannot decode picture: " + path + " (" + error + ")");
    }
    if (fullW) *fullW = w;
    if (fullH) *fullH = h;
    return out;
}

void StretchInto(const FrameView& dst, const Rect& r, const FrameView& src) {
    if (r.w <= 0 || r.h <= 0 || src.width <= 0 || src.height <= 0) return;
    const int x0 = std::max(0, r.x), x1 = std::min(dst.width, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(dst.height, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<int> srcX(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) srcX[x - x0] = static_cast<int>(int64_t{x - r.x} * src.width / r.w) * 3;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* s = Row(src, static_cast<int>(int64_t{y - r.y} * src.height / r.h));
        uint8_t* d = Row(dst, y) + x0 * 3;
        for (int i = 0; i < x1 - x0; ++i, d += 3) {
            const uint8_t* p = s + srcX[i];
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
        }
    }
}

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

void ComposePicture(const std::string& path, const ComposeSettings& settings, const FrameView& next,
                    Picture24& work) {
    const int w3 = next.width * 3, h3 = next.height * 3;
    if (work.width != w3 || work.height != h3) {
        work.width = w3;
        work.height = h3;
        work.bits.assign(static_cast<size_t>(w3) * h3 * 3, 0);
    }
    FrameView wv = work.view();

    int pw = 0, ph = 0;
    Picture24 pic = LoadForCompose(
        path,
        [&](int fw, int fh, int& mw, int& mh) {
            Rect r = FitForDisplay(w3, h3, fw, fh);
            mw = r.w;
            mh = r.h;
        },
        &pw, &ph);
    const Rect fit = FitForDisplay(w3, h3, pw, ph);

    if (settings.colorFill || settings.backPics.empty()) {
        FillColor(wv, settings.red, settings.green, settings.blue);
    } else {
        Randomize();
        const std::string& back = settings.backPics[Random(static_cast<int32_t>(settings.backPics.size()))];
        Picture24 bg = LoadForCompose(back, [&](int, int, int& mw, int& mh) {
            mw = w3;
            mh = h3;
        });
        StretchInto(wv, {0, 0, w3, h3}, bg.view());
    }
    StretchInto(wv, fit, pic.view());
    Reduce3x3(wv, next);
}

}  // namespace albrava
