// Picture loading through Qt with the TIFF reader as fallback, and the JPEG copies of imported pictures.
#include "app/picture/picture.h"

#include "app/i18n/language.h"
#include "app/picture/jpeg_alpha.h"
#include "app/picture/read_heif.h"
#include "app/picture/read_libtiff.h"
#include "app/picture/read_tiff.h"
#include "app/picture/read_webp.h"
#include "app/production/compose.h"
#include "librok/frame/rok.h"
#include "platform/dib.h"
#include "tessel/jpeg_error.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pic {
namespace {

QImage tiffToImage(const tiff::TiffBitmap& t) {
    QImage img(t.width, t.height, QImage::Format_RGB888);
    if (img.isNull()) return img;
    for (int y = 0; y < t.height; ++y) {
        const uint8_t* src = &t.pixels[static_cast<size_t>(y) * t.stride];
        uint8_t* dst = img.scanLine(y);
        for (int x = 0; x < t.width; ++x, dst += 3) {
            if (t.depth == 24) {
                dst[0] = src[x * 3 + 2];
                dst[1] = src[x * 3 + 1];
                dst[2] = src[x * 3];
                continue;
            }
            int index = t.depth == 8   ? src[x]
                        : t.depth == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                       : (src[x / 8] >> (7 - x % 8)) & 1;
            std::memcpy(dst, t.palette[index].data(), 3);
        }
    }
    return img;
}

// The first bytes of a file, for choosing a reader by content.
struct Head {
    unsigned char bytes[16] = {};
    size_t size = 0;
};

Head readHead(const std::string& path) {
    Head h;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        h.size = std::fread(h.bytes, 1, sizeof h.bytes, f);
        std::fclose(f);
    }
    return h;
}

// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool looksLikeTiff(const Head& h) {
    if (h.size < 4) return false;
    const unsigned char* b = h.bytes;
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A plain file (not a folder, a pipe or a device), which the readers may open.
bool isRegularFile(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail(error, std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, "not a file");
    return true;
}

// Reads what Qt's QDataStream would from a byte block: past the end a read gives 0 and marks the stream bad.
class ExifStream {
  public:
    explicit ExifStream(const std::vector<uint8_t>& data) : data_(data) {}
    void setBigEndian(bool big) { big_ = big; }
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    bool seek(size_t pos) {
        if (pos > data_.size()) return false;
        pos_ = pos;
        return true;
    }
    uint32_t read(int bytes) {
        if (!ok_ || data_.size() - pos_ < static_cast<size_t>(bytes)) {
            ok_ = false;
            pos_ = data_.size();
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            uint32_t b = data_[pos_ + i];
            v |= big_ ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
        }
        pos_ += bytes;
        return v;
    }

  private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
    bool big_ = true;
    bool ok_ = true;
};

}  // namespace

int ExifOrientation(const std::vector<uint8_t>& exif) {
    static const uint8_t magic[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() < 6 || std::memcmp(exif.data(), magic, 6) != 0) return 0;
    const size_t headerStart = 6;
    ExifStream s(exif);
    s.seek(headerStart);
    uint32_t order = s.read(2);
    if (order != 0x4949 && order != 0x4d4d) return 0;
    s.setBigEndian(order == 0x4d4d);
    if (s.read(2) != 0x2a) return 0;
    uint64_t offset = s.read(4);
    for (int n = 0; n < 10; ++n) {  // EXIF allows 5 IFDs; Qt reads up to 10
        int64_t skip = static_cast<int64_t>(offset) - static_cast<int64_t>(s.pos() - headerStart);
        if (skip < 0 || offset + headerStart >= exif.size()) return 0;
        if (skip != 0 && !s.seek(offset + headerStart)) return 0;
        for (uint32_t entries = s.read(2); entries > 0 && s.ok(); --entries) {
            uint32_t tag = s.read(2), type = s.read(2), components = s.read(4), value = s.read(2);
            s.read(2);
            if (tag == 0x0112) {
                if (components != 1 || type != 3 || value < 1 || value > 8) return 0;
                return static_cast<int>(value);
            }
        }
        offset = s.read(4);
        if (!s.ok() || offset == 0) return 0;
    }
    return 0;
}

int ExifChunkOrientation(const uint8_t* data, size_t size) {
    static const uint8_t heading[6] = {'E', 'x', 'i', 'f', 0, 0};
    const bool headed = size >= 6 && std::memcmp(data, heading, 6) == 0;
    std::vector<uint8_t> exif;
    if (!headed) exif.assign(heading, heading + 6);
    if (size) exif.insert(exif.end(), data, data + size);
    return ExifOrientation(exif);
}

namespace {

// Whether Qt's reader would refuse a picture of this size under its allocation limit (it decodes
// grey pictures to 8 bits, colour ones to 32).
bool overQtAllocationLimit(int64_t width, int64_t height, bool grey) {
    const int limitMb = DecodeLimitMb();
    int64_t bytesPerLine = grey ? (width + 3) / 4 * 4 : width * 4;
    return limitMb > 0 && ((bytesPerLine * height) >> 20) > limitMb;
}

bool startsLikeJpeg(FILE* f) {
    unsigned char head[2] = {};
    bool jpeg = std::fread(head, 1, 2, f) == 2 && head[0] == 0xFF && head[1] == 0xD8;
    std::rewind(f);
    return jpeg;
}

// Where source pixel (column c, row r) of a w x h picture lands for an EXIF orientation.
struct Placement {
    bool transpose;  // rows become columns (orientations 5 to 8)
    bool flipX;      // destination x counts from the right
    bool flipY;      // destination y counts from the bottom
};

Placement placementFor(int orientation) {
    switch (orientation) {
        case 2:
            return {false, true, false};
        case 3:
            return {false, true, true};
        case 4:
            return {false, false, true};
        case 5:
            return {true, false, false};
        case 6:
            return {true, true, false};
        case 7:
            return {true, true, true};
        case 8:
            return {true, false, true};
        default:
            return {false, false, false};
    }
}

void mirrorRow(uint8_t* row, int32_t width) {
    for (uint8_t *a = row, *b = row + 3 * (width - 1); a < b; a += 3, b -= 3)
        for (int k = 0; k < 3; ++k) std::swap(a[k], b[k]);
}

// What a JPEG read owns, kept outside the frame that libjpeg's error exit jumps back to.
struct JpegRead {
    std::vector<uint8_t> exif;
    std::vector<JSAMPROW> rows;
    std::vector<uint8_t> strip;
    DibSection* dib = nullptr;
    bool tooLarge = false;  // decodable, but too large for a DIB section
    const CoverFn* cover = nullptr;
};

// Decodes the scanlines of `cinfo` (BGR) into `dib`, placed as `p` says.
void decodeInto(jpeg_decompress_struct& cinfo, JpegRead& st, Placement p) {
    const int32_t w = static_cast<int32_t>(cinfo.output_width), h = static_cast<int32_t>(cinfo.output_height);
    if (!p.transpose) {
        st.rows.resize(h);
        for (int32_t r = 0; r < h; ++r) st.rows[r] = DibRow(st.dib, p.flipY ? h - 1 - r : r);
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, &st.rows[cinfo.output_scanline],
                                cinfo.output_height - cinfo.output_scanline);
        if (p.flipX)
            for (int32_t r = 0; r < h; ++r) mirrorRow(st.rows[r], w);
        return;
    }
    // A band of source rows at a time, so that each destination row takes a run of pixels at once.
    const int32_t band = 32;
    st.strip.resize(static_cast<size_t>(band) * w * 3);
    st.rows.resize(band);
    for (int32_t i = 0; i < band; ++i) st.rows[i] = st.strip.data() + static_cast<size_t>(i) * w * 3;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t r0 = static_cast<int32_t>(cinfo.output_scanline);
        const int32_t n = std::min(band, h - r0);
        while (static_cast<int32_t>(cinfo.output_scanline) < r0 + n) {
            int32_t done = static_cast<int32_t>(cinfo.output_scanline) - r0;
            jpeg_read_scanlines(&cinfo, &st.rows[done], static_cast<JDIMENSION>(n - done));
        }
        for (int32_t c = 0; c < w; ++c) {
            uint8_t* dst = DibRow(st.dib, p.flipY ? w - 1 - c : c);
            for (int32_t i = 0; i < n; ++i) {
                int32_t x = p.flipX ? h - 1 - (r0 + i) : r0 + i;
                std::memcpy(dst + 3 * x, st.rows[i] + 3 * c, 3);
            }
        }
    }
}

// The libjpeg part of loadJpeg: no object with a destructor lives in this frame, which the error exit
// jumps back to. False on a libjpeg error or a refusal.
bool decodeJpeg(FILE* f, JpegRead& st, JpegErrorTrap& jerr) {
    jpeg_decompress_struct cinfo;
    cinfo.err = JpegTrapErrors(jerr);
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool otherColours = !grey && (cinfo.num_components != 3 || cinfo.jpeg_color_space == JCS_CMYK ||
                                        cinfo.jpeg_color_space == JCS_YCCK);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) st.exif.insert(st.exif.end(), m->data, m->data + m->data_length);
    const Placement p = placementFor(ExifOrientation(st.exif));
    // A picture larger than its use needs is decoded at the smallest DCT scale that still covers it.
    if (st.cover && *st.cover) {
        const int w = static_cast<int>(cinfo.image_width), h = static_cast<int>(cinfo.image_height);
        cinfo.scale_num = p.transpose ? DctScaleNum(h, w, *st.cover) : DctScaleNum(w, h, *st.cover);
        cinfo.scale_denom = 8;
    }
    jpeg_calc_output_dimensions(&cinfo);
    if (otherColours || overQtAllocationLimit(cinfo.output_width, cinfo.output_height, grey)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;  // Qt's choice at its default quality
    cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&cinfo);
    const int32_t w = static_cast<int32_t>(cinfo.output_width), h = static_cast<int32_t>(cinfo.output_height);
    st.dib = p.transpose ? DibCreate(h, w, 24) : DibCreate(w, h, 24);
    if (!st.dib) {
        st.tooLarge = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    decodeInto(cinfo, st, p);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Reads a JPEG with libjpeg straight into the rows of a 24-bit DIB section, with the EXIF orientation
// applied as Qt applies it. Returns false, with `handled` false, for what it leaves to Qt's reader: other
// formats, CMYK, pictures over Qt's allocation limit, and any file libjpeg reports an error on. With
// `wholeOnly`, a file that ends before its picture does is refused (`handled` true); else the missing
// part is grey, as Qt shows it.
bool loadJpeg(const std::string& path, DibSection*& out, bool& handled, std::string* error,
              const CoverFn& cover, bool wholeOnly) {
    out = nullptr;
    handled = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    if (!startsLikeJpeg(f)) {
        std::fclose(f);
        return false;
    }
    JpegRead st;
    st.cover = &cover;
    JpegErrorTrap jerr;
    bool ok = decodeJpeg(f, st, jerr);
    std::fclose(f);
    if (ok && jerr.truncated && wholeOnly) {
        // libjpeg fills what the file lacks with grey: a damaged picture, which Qt's reader would not
        // read better.
        DibDelete(st.dib);
        handled = true;
        return fail(error, i18n::Tr("picture", "图片数据不完整：文件在图片结束之前就结束了"));
    }
    if (ok) {
        out = st.dib;
        handled = true;
        return true;
    }
    if (st.dib) {  // a libjpeg error part way: Qt's reader tries again
        DibDelete(st.dib);
        return false;
    }
    if (!st.tooLarge) return false;
    handled = true;
    return fail(error, "picture too large");
}

}  // namespace

namespace {

// A TIFF: the program's own reader takes a single-page file it can read; libtiff reads the rest, and the
// first page of a file with several.
bool loadTiff(const std::string& path, QImage& out, std::string* error, const CoverFn& cover) {
    tiff::TFileTiff file;
    file.SetFileName(path);
    std::vector<std::string> messages;
    if (file.Valid && file.DirectoryCount() == 1) {
        tiff::TiffBitmap bmp;
        if (tiff::LoadTiff(path, bmp, messages)) {
            out = tiffToImage(bmp);
            return !out.isNull() || fail(error, "out of memory");
        }
    }
    std::string why;
    if (ReadTiffFirstPage(path, out, why, cover)) return true;
    return fail(error, why.empty() && !messages.empty() ? messages.back() : why);
}

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The orientation a PNG's eXIf chunk gives (0 without one). Readers take the chunk after the picture
// data too, so the chunks are followed to the end; only their headings are read on the way.
int pngOrientation(const std::string& path) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr uint32_t kMaxExif = 1 << 20;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    unsigned char head[8];
    int orientation = 0;
    if (std::fread(head, 1, 8, f) == 8 && std::memcmp(head, signature, 8) == 0) {
        while (std::fread(head, 1, 8, f) == 8) {
            const uint32_t length = bigEndian32(head);
            if (length > 0x7FFFFFFF || std::memcmp(head + 4, "IEND", 4) == 0) break;
            if (std::memcmp(head + 4, "eXIf", 4) == 0) {
                if (length > kMaxExif) break;
                std::vector<uint8_t> exif(length);
                if (std::fread(exif.data(), 1, length, f) == length)
                    orientation = ExifChunkOrientation(exif.data(), exif.size());
                break;
            }
            if (fseeko(f, static_cast<off_t>(length) + 4, SEEK_CUR) != 0) break;
        }
    }
    std::fclose(f);
    return orientation;
}

// Qt's readers, with the EXIF orientation applied and the picture scaled down to what `cover` asks.
bool loadWithQt(const std::string& path, QImage& out, std::string* error, const CoverFn& cover) {
    // Paths are bytes: a name that does not survive the trip through a QString (not UTF-8) is read
    // through a file opened by its bytes, Qt choosing the reader by content and the suffix.
    const QByteArray bytes = QByteArray::fromStdString(path);
    const QString name = QFile::decodeName(bytes);
    QFile file;
    QImageReader reader;
    if (QFile::encodeName(name) == bytes) {
        reader.setFileName(name);
    } else {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0) close(fd);
            return fail(error, std::string("cannot open: ") + std::strerror(errno));
        }
        reader.setDevice(&file);
        const size_t dot = path.rfind('.');
        if (dot != std::string::npos && path.find('/', dot) == std::string::npos)
            reader.setFormat(QByteArray::fromStdString(path.substr(dot + 1)).toLower());
    }
    reader.setAutoTransform(true);
    QImageReader::setAllocationLimit(DecodeLimitMb());
    // Qt's PNG reader leaves the eXIf chunk alone: its orientation is applied here, unless the reader
    // turns the picture itself.
    const bool qtTurns = reader.transformation() != QImageIOHandler::TransformationNone;
    const int pngTurn = qtTurns ? 0 : pngOrientation(path);
    const QSize full = reader.size();
    if (cover && full.isValid()) {
        // The scaled size is that of the picture as stored, before it is turned upright.
        const bool swap =
            (reader.transformation() & QImageIOHandler::TransformationRotate90) || SwapsSides(pngTurn);
        int w, h;
        if (swap)
            CoveredSize(full.height(), full.width(), cover, h, w);
        else
            CoveredSize(full.width(), full.height(), cover, w, h);
        if (w < full.width() || h < full.height()) reader.setScaledSize(QSize(w, h));
    }
    QImage img;
    if (reader.read(&img) && !img.isNull()) {
        out = Oriented(std::move(img), pngTurn);
        return true;
    }
    const std::string qtError = reader.errorString().toStdString();
    return fail(error, qtError.empty() ? "unsupported picture" : qtError);
}

}  // namespace

bool IsPictureFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
    const QByteArray ext = QByteArray::fromStdString(name.substr(dot + 1)).toLower();
    static const QByteArray own[] = {"tif", "tiff", "heic", "heif", "webp"};
    return std::find(std::begin(own), std::end(own), ext) != std::end(own) ||
           QImageReader::supportedImageFormats().contains(ext);
}

bool LoadPictureImage(const std::string& path, QImage& out, std::string* error, const CoverFn& cover) {
    if (!isRegularFile(path, error)) return false;
    const Head head = readHead(path);
    std::string why;
    if (looksLikeTiff(head)) return loadTiff(path, out, error, cover);
    if (LooksLikeHeif(head.bytes, head.size)) return ReadHeif(path, out, why, cover) || fail(error, why);
    if (LooksLikeWebp(head.bytes, head.size)) return ReadWebp(path, out, why, cover) || fail(error, why);
    return loadWithQt(path, out, error, cover);
}

DibSection* ImageToDib(const QImage& image) {
    if (image.isNull()) return nullptr;
    // Transparent parts come out over black, as a premultiplied picture holds them.
    QImage src =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
            ? image
            : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    DibSection* dib = DibCreate(src.width(), src.height(), 24);
    if (!dib) return nullptr;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uint8_t* d = DibRow(dib, y);
        for (int x = 0; x < src.width(); ++x, d += 3) {
            QRgb p = s[x];
            d[0] = static_cast<uint8_t>(qBlue(p));
            d[1] = static_cast<uint8_t>(qGreen(p));
            d[2] = static_cast<uint8_t>(qRed(p));
        }
    }
    return dib;
}

DibSection* LoadPicture(const std::string& path, std::string* error, const CoverFn& cover) {
    if (!isRegularFile(path, error)) return nullptr;
    DibSection* jpeg = nullptr;
    bool handled = false;
    if (loadJpeg(path, jpeg, handled, error, cover, false) || handled) return jpeg;
    QImage img;
    if (!LoadPictureImage(path, img, error, cover)) return nullptr;
    DibSection* dib = ImageToDib(img);
    if (!dib) fail(error, "picture too large");
    return dib;
}

bool WriteJpeg(const DibSection* dib, const std::string& path, int quality, std::string* error,
               const QImage& alpha) {
    if (!dib || dib->header.biBitCount != 24 || !dib->bits) return fail(error, "not a 24-bit bitmap");
    const std::vector<QByteArray> alphaSegments =
        alpha.isNull() ? std::vector<QByteArray>() : AlphaSegments(alpha);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(error, path + ": " + std::strerror(errno));
    jpeg_compress_struct cinfo;
    JpegErrorTrap jerr;
    cinfo.err = JpegTrapErrors(jerr);
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
        return fail(error, jerr.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(DibWidth(dib));
    cinfo.image_height = static_cast<JDIMENSION>(DibHeight(dib));
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (const QByteArray& segment : alphaSegments)
        jpeg_write_marker(&cinfo, kAlphaMarker, reinterpret_cast<const JOCTET*>(segment.constData()),
                          static_cast<unsigned>(segment.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(DibRow(dib, static_cast<int32_t>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return fail(error, path + ": " + std::strerror(err));
    return true;
}

namespace {

QImage dibToImage(const DibSection* dib) {
    const int w = DibWidth(dib), h = DibHeight(dib);
    QImage img(w, h, QImage::Format_BGR888);
    if (img.isNull()) return img;
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), DibRow(dib, y), static_cast<size_t>(w) * 3);
    return img;
}

// The alpha plane of a picture that has transparent parts, as a grey picture; null for an opaque one.
QImage alphaPlane(const QImage& img) {
    if (!img.hasAlphaChannel()) return {};
    const QImage alpha = img.convertToFormat(QImage::Format_Alpha8);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        if (std::any_of(row, row + alpha.width(), [](uchar a) { return a != 255; }))
            return QImage(alpha.constBits(), alpha.width(), alpha.height(), alpha.bytesPerLine(),
                          QImage::Format_Grayscale8)
                .copy();
    }
    return {};
}

bool looksLikeBmp(const Head& h) {
    return h.size >= 14 && h.bytes[0] == 'B' && h.bytes[1] == 'M';
}

bool endsWithBmp(const std::string& path) {
    return path.size() > 4 && QByteArray::fromStdString(path.substr(path.size() - 4)).toLower() == ".bmp";
}

// Whether the library's BMP reader takes the file. It refuses what Qt's reader fills in silently:
// run-length codes that write outside the picture or past the data, rows missing at the end, colour
// indexes the palette lacks. It picks its reader by the name's extension, so a BMP under another name
// is shown to it through a link. True when the check cannot be made.
bool libraryReadsBmp(const std::string& path) {
    std::string checked = path, linkDir;
    if (!endsWithBmp(path)) {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/albrava-bmp.XXXXXX";
        if (!mkdtemp(dir.data())) return true;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::absolute(path, ec);
        checked = dir + "/picture.bmp";
        if (ec || symlink(target.c_str(), checked.c_str()) != 0) {
            rmdir(dir.c_str());
            return true;
        }
        linkDir = dir;
    }
    Qimg* img = RokImgCreate();
    const bool read = !img || RokSimpleReadFirstImage(checked.c_str(), img) == 0;
    RokImgFree(img);
    if (!linkDir.empty()) {
        unlink(checked.c_str());
        rmdir(linkDir.c_str());
    }
    return read;
}

// The picture as its album copy holds it: no larger than the largest frame needs, with the alpha plane of
// a picture that has transparent parts.
DibSection* loadForCopy(const std::string& path, std::string* error, QImage& alpha) {
    if (!isRegularFile(path, error)) return nullptr;
    const CoverFn cover = albrava::AlbumCopyCover;
    DibSection* jpeg = nullptr;
    bool handled = false;
    QImage img;
    if (loadJpeg(path, jpeg, handled, error, cover, true)) {
        int w, h;
        CoveredSize(DibWidth(jpeg), DibHeight(jpeg), cover, w, h);
        if (w == DibWidth(jpeg) && h == DibHeight(jpeg)) return jpeg;
        img = dibToImage(jpeg);
        DibDelete(jpeg);
    } else if (handled) {
        return nullptr;
    } else if (looksLikeBmp(readHead(path)) && !libraryReadsBmp(path)) {
        fail(error, i18n::Tr("picture", "BMP 图片数据已损坏或不完整，无法正确读取"));
        return nullptr;
    } else if (!LoadPictureImage(path, img, error, cover)) {
        return nullptr;
    }
    int w, h;
    CoveredSize(img.width(), img.height(), cover, w, h);
    if (w < img.width() || h < img.height())
        img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    alpha = alphaPlane(img);
    DibSection* dib = ImageToDib(img);
    if (!dib) fail(error, "picture too large");
    return dib;
}

}  // namespace

bool ConvertToJpeg(const std::string& source, const std::string& destination, std::string* error) {
    QImage alpha;
    DibSection* dib = loadForCopy(source, error, alpha);
    if (!dib) return false;
    // The library image brings every depth to a 24-bit bitmap. The source goes as soon as the library
    // image holds its copy, so that the new bitmap can take its memory.
    Qimg* img = RokImgCreate();
    DibSection* bmp24 = nullptr;
    if (img) RokDIBToImg(img, dib);
    DibDelete(dib);
    if (img) {
        bmp24 = static_cast<DibSection*>(RokImgToDIB(img));
        RokImgFree(img);
    }
    if (!bmp24) return fail(error, "library image conversion failed");
    bool ok = WriteJpeg(bmp24, destination, 90, error, alpha);
    RokReleaseDIB(bmp24);
    if (!ok) unlink(destination.c_str());
    return ok;
}

}  // namespace pic
