// JPEG probe, decoder and encoder on libjpeg-turbo, with errors turned into return codes.
#include "tessel/tessel_jpeg.h"

#include "tessel/jpeg_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file opened for reading; devices and pipes are refused so a read cannot hang.
struct File {
    FILE* f = nullptr;
    explicit File(const char* name, const char* mode) : f(name ? std::fopen(name, mode) : nullptr) {
        struct stat st;
        if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
            std::fclose(f);
            f = nullptr;
        }
    }
    ~File() {
        if (f) std::fclose(f);
    }
};

// A picture in several scans (progressive, or one component a scan) is held whole as coefficients until
// its last scan, and a truncated one is filled in without end-of-data errors: a few hundred bytes that
// declare a huge picture would cost seconds and gigabytes before the truncation shows. Each block takes
// at least one bit in the DC scans of Huffman-coded data, which bounds the picture the input can hold.
bool plausibleForInput(j_decompress_ptr c, FILE* f) {
    if (!jpeg_has_multiple_scans(c) || c->arith_code) return true;
    uint64_t blocks = 0;
    for (int i = 0; i < c->num_components; ++i)
        blocks += uint64_t(c->comp_info[i].width_in_blocks) * c->comp_info[i].height_in_blocks;
    struct stat st;
    return fstat(fileno(f), &st) == 0 && uint64_t(st.st_size) * 8 >= blocks;
}

// What libjpeg may allocate for one picture: the coefficients of the largest picture accepted (two bytes
// a sample) and some working memory. Beyond it libjpeg fails instead of growing.
constexpr long kJpegMaxDecoderMemory = long(2 * kJpegMaxBytes + (64 << 20));

bool sizeAcceptable(int64_t w, int64_t h, int64_t comps) {
    return w > 0 && h > 0 && w <= kJpegMaxSide && h <= kJpegMaxSide && w * h * comps <= kJpegMaxBytes;
}

int32_t outComponents(const jpeg_decompress_struct& c) {
    return c.num_components == 1 ? 1 : 3;
}

// Adobe CMYK/YCCK files store inverted ink values.
void cmykRowToBgr(const uint8_t* in, uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = uint8_t(y * k / 255);
        out[1] = uint8_t(m * k / 255);
        out[2] = uint8_t(c * k / 255);
    }
}

}  // namespace

extern "C" int info_JPEG_file(const char* fileName, int32_t* width, int32_t* height, int32_t* components) {
    File file(fileName, "rb");
    if (!file.f) return 1;
    jpeg_decompress_struct cinfo;
    JpegErrorTrap err;
    cinfo.err = JpegTrapErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file.f);
    jpeg_read_header(&cinfo, TRUE);
    if (!plausibleForInput(&cinfo, file.f)) {
        jpeg_destroy_decompress(&cinfo);
        return 3;
    }
    if (width) *width = int32_t(cinfo.image_width);
    if (height) *height = int32_t(cinfo.image_height);
    if (components) *components = outComponents(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

extern "C" int read_JPEG_file(const char* fileName, uint8_t* pixels, size_t capacity, int32_t* width,
                              int32_t* height, int32_t* components) {
    File file(fileName, "rb");
    if (!file.f || !pixels) return 1;
    jpeg_decompress_struct cinfo;
    JpegErrorTrap err;
    cinfo.err = JpegTrapErrors(err);
    uint8_t* volatile cmykRow = nullptr;
    if (setjmp(err.jump)) {
        std::free(cmykRow);
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMaxDecoderMemory;
    jpeg_stdio_src(&cinfo, file.f);
    jpeg_read_header(&cinfo, TRUE);
    const int32_t comps = outComponents(cinfo);
    const int64_t w = cinfo.image_width, h = cinfo.image_height;
    if (!sizeAcceptable(w, h, comps) || uint64_t(w * h * comps) > capacity ||
        !plausibleForInput(&cinfo, file.f)) {
        jpeg_destroy_decompress(&cinfo);
        return 3;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (comps == 1)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(w) * size_t(comps);
    if (cmyk) cmykRow = static_cast<uint8_t*>(std::malloc(size_t(w) * 4));
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* row = pixels + size_t(cinfo.output_scanline) * rowBytes;
        JSAMPROW target = cmyk ? cmykRow : row;
        if (!target) longjmp(err.jump, 1);
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) longjmp(err.jump, 1);
        if (err.truncated) longjmp(err.jump, 1);
        if (cmyk) cmykRowToBgr(cmykRow, row, cinfo.output_width, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    std::free(cmykRow);
    const bool truncated = err.truncated;
    jpeg_destroy_decompress(&cinfo);
    if (truncated) return 4;
    if (width) *width = int32_t(w);
    if (height) *height = int32_t(h);
    if (components) *components = comps;
    return 0;
}

extern "C" int write_JPEG_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                               int32_t quality) {
    if (!fileName || !pixels || !sizeAcceptable(width, height, 3)) return 1;
    // Write beside the target and rename, so a failure never destroys an existing picture.
    std::string temp = std::string(fileName) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return 2;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(temp.c_str());
        return 2;
    }
    jpeg_compress_struct cinfo;
    JpegErrorTrap err;
    cinfo.err = JpegTrapErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);
        unlink(temp.c_str());
        return 3;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = size_t(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + size_t(cinfo.next_scanline) * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    if (std::fclose(out) != 0 || !ok || std::rename(temp.c_str(), fileName) != 0) {
        unlink(temp.c_str());
        return 4;
    }
    return 0;
}
