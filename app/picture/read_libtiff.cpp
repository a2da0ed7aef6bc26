// TIFF reading through libtiff's RGBA interface, one band of rows at a time.
#include "app/picture/read_libtiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace pic {
namespace {

// libtiff's messages for one file; the last error is kept as the reason, warnings are dropped.
int keepError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *static_cast<std::string*>(user) = text;
    return 1;  // handled: the process-wide handler (which prints) is not called
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openQuietly(const std::string& path, std::string& error) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, keepError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, dropWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(DecodeLimitMb()) << 20);
    TiffPtr t(TIFFOpenExt(path.c_str(), "r", opts));
    TIFFOpenOptionsFree(opts);
    return t;
}

// Sums k × k blocks of RGBA rows into output rows: partial blocks at the right and bottom edges average
// what they hold.
class BoxReducer {
  public:
    BoxReducer(QImage& out, int fullW, int k) : out_(out), fullW_(fullW), k_(k), sums_(out.width() * 4u, 0) {}

    // One source row in libtiff's packed ABGR words.
    void addRow(const uint32_t* row) {
        for (int x = 0; x < fullW_; ++x) {
            uint32_t* s = &sums_[static_cast<size_t>(x / k_) * 4];
            const uint32_t p = row[x];
            s[0] += TIFFGetR(p);
            s[1] += TIFFGetG(p);
            s[2] += TIFFGetB(p);
            s[3] += TIFFGetA(p);
        }
        if (++rows_ == k_) flush();
    }

    void finish() {
        if (rows_ > 0) flush();
    }

  private:
    void flush() {
        QRgb* dst = reinterpret_cast<QRgb*>(out_.scanLine(outRow_++));
        for (int x = 0; x < out_.width(); ++x) {
            const uint32_t n = static_cast<uint32_t>(std::min(k_, fullW_ - x * k_) * rows_);
            const uint32_t* s = &sums_[static_cast<size_t>(x) * 4];
            dst[x] = qRgba(static_cast<int>(s[0] / n), static_cast<int>(s[1] / n), static_cast<int>(s[2] / n),
                           static_cast<int>(s[3] / n));
        }
        std::fill(sums_.begin(), sums_.end(), 0u);
        rows_ = 0;
    }

    QImage& out_;
    int fullW_, k_;
    std::vector<uint32_t> sums_;
    int rows_ = 0, outRow_ = 0;
};

// Rows read per call: whole strips or tiles, since libtiff decodes a strip from its start for every call
// that needs rows of it. A strip too large for the memory limit is read in bands of 256 rows, slowly.
uint32_t bandRows(TIFF* t, int width, int k) {
    uint32_t unit = 0;
    if (TIFFIsTiled(t))
        TIFFGetField(t, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::max<uint32_t>(unit, 16);
    if (!WithinDecodeLimit(width, int64_t{unit} * 2, 4)) unit = 256;
    return (unit + k - 1) / k * k;
}

}  // namespace

bool ReadTiffFirstPage(const std::string& path, QImage& out, std::string& error, const CoverFn& cover) {
    std::string libError;
    TiffPtr t = openQuietly(path, libError);
    auto failWith = [&](const std::string& fallback) {
        error = libError.empty() ? fallback : libError;
        return false;
    };
    if (!t) return failWith("not a readable TIFF file");
    char message[1024] = {};
    if (!TIFFRGBAImageOK(t.get(), message)) return failWith(message);
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, t.get(), 0, message)) return failWith(message);
    std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&img, TIFFRGBAImageEnd);
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    const int orientation = img.orientation;
    // Rows in the order they are stored: the orientation is applied to the finished picture.
    img.req_orientation = img.orientation;
    if (w < 1 || h < 1 || !WithinDecodeLimit(w, h, 4)) return failWith("picture too large");
    const int k = SwapsSides(orientation) ? CoverDivisor(h, w, cover) : CoverDivisor(w, h, cover);
    QImage reduced((w + k - 1) / k, (h + k - 1) / k, QImage::Format_ARGB32_Premultiplied);
    if (reduced.isNull()) return failWith("picture too large");
    const uint32_t band =
        std::min<uint32_t>(bandRows(t.get(), w, k), static_cast<uint32_t>(h + k - 1) / k * k);
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(w) * band);
    } catch (const std::bad_alloc&) {
        return failWith("picture too large");
    }
    BoxReducer reducer(reduced, w, k);
    for (uint32_t y = 0; y < static_cast<uint32_t>(h); y += band) {
        const uint32_t n = std::min<uint32_t>(band, static_cast<uint32_t>(h) - y);
        img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&img, raster.data(), static_cast<uint32_t>(w), n))
            return failWith("cannot decode the TIFF picture");
        for (uint32_t r = 0; r < n; ++r) reducer.addRow(&raster[static_cast<size_t>(r) * w]);
    }
    reducer.finish();
    out = Oriented(std::move(reduced), orientation);
    return true;
}

}  // namespace pic
