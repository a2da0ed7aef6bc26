// Picture loading through Qt with the TIFF reader as fallback, and the JPEG copies of imported pictures.
#include "app/picture/picture.h"

#include "app/picture/read_tiff.h"
#include "librok/frame/rok.h"
#include "platform/dib.h"

#include <QImageReader>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pic {
namespace {

QImage tiffToImage(const tiff::TiffBitmap& t)
{
    QImage img(t.width, t.height, QImage::Format_RGB888);
    if (img.isNull())
        return img;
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
            int index = t.depth == 8 ? src[x]
                      : t.depth == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                     : (src[x / 8] >> (7 - x % 8)) & 1;
            std::memcpy(dst, t.palette[index].data(), 3);
        }
    }
    return img;
}

bool looksLikeTiff(const std::string& path)
{
    char head[2] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    size_t n = std::fread(head, 1, 2, f);
    std::fclose(f);
    return n == 2 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'));
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool LoadPictureImage(const std::string& path, QImage& out, std::string* error)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return fail(error, std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(error, "not a file");
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QImage img;
    if (reader.read(&img) && !img.isNull()) {
        out = std::move(img);
        return true;
    }
    std::string qtError = reader.errorString().toStdString();
    tiff::TiffBitmap bmp;
    std::vector<std::string> messages;
    if (tiff::LoadTiff(path, bmp, messages)) {
        out = tiffToImage(bmp);
        if (!out.isNull())
            return true;
        return fail(error, "out of memory");
    }
    if (looksLikeTiff(path) && !messages.empty())
        return fail(error, messages.back());
    return fail(error, qtError.empty() ? "unsupported picture" : qtError);
}

DibSection* ImageToDib(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                     ? image
                     : image.convertToFormat(QImage::Format_RGB32);
    DibSection* dib = DibCreate(src.width(), src.height(), 24);
    if (!dib)
        return nullptr;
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

DibSection* LoadPicture(const std::string& path, std::string* error)
{
    QImage img;
    if (!LoadPictureImage(path, img, error))
        return nullptr;
    DibSection* dib = ImageToDib(img);
    if (!dib)
        fail(error, "picture too large");
    return dib;
}

bool WriteJpeg(const DibSection* dib, const std::string& path, int quality, std::string* error)
{
    if (!dib || dib->header.biBitCount != 24 || !dib->bits)
        return fail(error, "not a 24-bit bitmap");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return fail(error, path + ": " + std::strerror(errno));
    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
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
    if (!ok)
        return fail(error, path + ": " + std::strerror(err));
    return true;
}

bool ConvertToJpeg(const std::string& source, const std::string& destination, std::string* error)
{
    DibSection* dib = LoadPicture(source, error);
    if (!dib)
        return false;
    // The library image brings every depth to a 24-bit bitmap.
    Qimg* img = RokImgCreate();
    DibSection* bmp24 = nullptr;
    if (img) {
        RokDIBToImg(img, dib);
        bmp24 = static_cast<DibSection*>(RokImgToDIB(img));
        RokImgFree(img);
    }
    DibDelete(dib);
    if (!bmp24)
        return fail(error, "library image conversion failed");
    bool ok = WriteJpeg(bmp24, destination, 90, error);
    RokReleaseDIB(bmp24);
    if (!ok)
        unlink(destination.c_str());
    return ok;
}

} // namespace pic
