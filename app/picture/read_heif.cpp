// HEIF reading: libheif decodes the primary picture, its transformations (irot, imir) included.
#include "app/picture/read_heif.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace pic {
namespace {

struct HeifDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(const heif_image* i) const { heif_image_release(i); }
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
template <class T>
using HeifPtr = std::unique_ptr<T, HeifDeleter>;

bool failed(const heif_error& e, std::string& error) {
    if (e.code == heif_error_Ok) return false;
    error = e.message ? e.message : "cannot decode the HEIF picture";
    return true;
}

}  // namespace

bool LooksLikeHeif(const unsigned char* head, size_t n) {
    if (n < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc",
                                         "hevx", "mif1", "msf1", "avif"};
    for (const char* b : brands)
        if (std::memcmp(head + 8, b, 4) == 0) return true;
    return false;
}

bool ReadHeif(const std::string& path, QImage& out, std::string& error, const CoverFn& cover) {
    HeifPtr<heif_context> ctx(heif_context_alloc());
    if (!ctx) return (error = "out of memory"), false;
    if (failed(heif_context_read_from_file(ctx.get(), path.c_str(), nullptr), error)) return false;
    heif_image_handle* rawHandle = nullptr;
    if (failed(heif_context_get_primary_image_handle(ctx.get(), &rawHandle), error)) return false;
    HeifPtr<const heif_image_handle> handle(rawHandle);
    const int64_t fullW = heif_image_handle_get_width(handle.get());
    const int64_t fullH = heif_image_handle_get_height(handle.get());
    // libheif decodes whole pictures only: the size is checked before it allocates.
    if (!WithinDecodeLimit(fullW, fullH, 4)) return (error = "picture too large"), false;
    HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    if (failed(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                 options.get()),
               error))
        return false;
    HeifPtr<const heif_image> image(rawImage);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || w < 1 || h < 1) return (error = "cannot decode the HEIF picture"), false;
    QImage whole(pixels, w, h, stride, QImage::Format_RGBA8888);
    int sw, sh;
    CoveredSize(w, h, cover, sw, sh);
    // The scaled or converted picture owns its pixels; libheif's go with `image`.
    out = sw < w ? whole.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 : whole.convertToFormat(QImage::Format_RGBA8888);
    if (out.isNull()) return (error = "picture too large"), false;
    return true;
}

}  // namespace pic
