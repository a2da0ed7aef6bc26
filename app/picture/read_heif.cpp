// HEIF reading: libheif decodes the primary picture, its transformations (irot, imir) included.
#include "app/picture/read_heif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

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

uint64_t BigEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// Bounds-checked reading of one box body.
struct Cursor {
    const uint8_t* p;
    size_t n;
    bool ok = true;
    uint64_t take(int bytes) {
        if (!ok || static_cast<size_t>(bytes) > n) return ok = false, 0;
        const uint64_t v = BigEndian(p, bytes);
        p += bytes, n -= bytes;
        return v;
    }
    // An item location field: 4 or 8 bytes by the standard; libheif reads any other size as 0 and
    // takes no bytes for it, so the items after it are found where libheif finds them.
    uint64_t field(int bytes) { return bytes == 4 || bytes == 8 ? take(bytes) : 0; }
};

// Calls fn(type, body, size) for each box in [p, p + n).
template <class Fn>
void EachBox(const uint8_t* p, size_t n, Fn fn) {
    while (n >= 8) {
        uint64_t size = BigEndian(p, 4);
        size_t head = 8;
        if (size == 1) {
            if (n < 16) return;
            size = BigEndian(p + 8, 8), head = 16;
        } else if (size == 0) {
            size = n;
        }
        if (size < head || size > n) return;
        fn(std::string_view(reinterpret_cast<const char*>(p) + 4, 4), p + head, size - head);
        p += size, n -= size;
    }
}

struct ItemPlace {
    uint32_t id;
    int method;  // 0: in the file, 1: in idat
    uint64_t offset;
};

// libheif sizes a grid or overlay canvas from the item's own data, not from the size it was asked
// to check, so a few bytes can make it allocate gigabytes: the declared canvases are checked first.
// Anything this cannot follow is left for libheif to refuse.
bool DerivedCanvasesFit(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> meta;
    uint64_t pos = 0, metaAt = 0;
    for (;;) {
        uint8_t head[16];
        file.seekg(static_cast<std::streamoff>(pos));
        if (!file.read(reinterpret_cast<char*>(head), 8)) return true;
        uint64_t size = BigEndian(head, 4);
        uint64_t headSize = 8;
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(head + 8), 8)) return true;
            size = BigEndian(head + 8, 8), headSize = 16;
        }
        if (size != 0 && size < headSize) return true;
        if (std::memcmp(head + 4, "meta", 4) == 0) {
            constexpr uint64_t kMaxMeta = 64 << 20;
            const uint64_t body = size == 0 ? kMaxMeta : size - headSize;
            meta.resize(static_cast<size_t>(std::min(body, kMaxMeta)));
            file.read(reinterpret_cast<char*>(meta.data()), static_cast<std::streamsize>(meta.size()));
            meta.resize(static_cast<size_t>(file.gcount()));
            metaAt = pos + headSize;
            break;
        }
        if (size == 0) return true;
        pos += size;
    }
    if (meta.size() < 4) return true;
    std::vector<std::pair<uint32_t, std::string_view>> derived;  // grid and iovl items
    std::vector<ItemPlace> places;
    bool idat = false;
    uint64_t idatAt = 0;  // file offset of the idat body
    EachBox(meta.data() + 4, meta.size() - 4, [&](std::string_view type, const uint8_t* p, size_t n) {
        Cursor c{p, n};
        if (type == "idat") {
            idat = true, idatAt = metaAt + static_cast<uint64_t>(p - meta.data());
        } else if (type == "iinf") {
            const int version = static_cast<int>(c.take(1));
            c.take(3);
            c.take(version == 0 ? 2 : 4);
            if (!c.ok) return;
            EachBox(c.p, c.n, [&](std::string_view t, const uint8_t* q, size_t m) {
                Cursor e{q, m};
                const int v = static_cast<int>(e.take(1));
                e.take(3);
                if (t != "infe" || v < 2) return;
                const auto id = static_cast<uint32_t>(e.take(v == 2 ? 2 : 4));
                e.take(2);
                if (e.ok && e.n >= 4) {
                    const std::string_view itemType(reinterpret_cast<const char*>(e.p), 4);
                    if (itemType == "grid" || itemType == "iovl") derived.emplace_back(id, itemType);
                }
            });
        } else if (type == "iloc") {
            const int version = static_cast<int>(c.take(1));
            c.take(3);
            const int sizes = static_cast<int>(c.take(1)), sizes2 = static_cast<int>(c.take(1));
            const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = sizes2 >> 4;
            const int indexSize = version >= 1 ? sizes2 & 15 : 0;
            const uint64_t count = c.take(version < 2 ? 2 : 4);
            for (uint64_t i = 0; i < count && c.ok; ++i) {
                ItemPlace place{static_cast<uint32_t>(c.take(version < 2 ? 2 : 4)), 0, 0};
                if (version >= 1) place.method = static_cast<int>(c.take(2) & 15);
                c.take(2);
                place.offset = c.field(baseSize);
                const uint64_t extents = c.take(2);
                for (uint64_t x = 0; x < extents && c.ok; ++x) {
                    c.field(indexSize);
                    const uint64_t offset = c.field(offsetSize);
                    c.field(lengthSize);
                    if (x == 0) place.offset += offset;
                }
                if (c.ok) places.push_back(place);
            }
        }
    });
    for (const auto& [id, itemType] : derived) {
        uint8_t data[24] = {};
        size_t got = 0;
        for (const ItemPlace& place : places) {
            if (place.id != id) continue;
            // libheif reads idat items from the file without holding them to the box, so do the same.
            if (place.method == 0 || (place.method == 1 && idat)) {
                file.clear();
                file.seekg(static_cast<std::streamoff>(place.offset + (place.method == 1 ? idatAt : 0)));
                file.read(reinterpret_cast<char*>(data), sizeof data);
                got = static_cast<size_t>(file.gcount());
            }
            break;
        }
        Cursor c{data, got};
        c.take(1);
        const int field = c.take(1) & 1 ? 4 : 2;
        if (itemType == "grid")
            c.take(2);
        else
            c.take(8);  // the canvas fill colour
        const uint64_t w = c.take(field), h = c.take(field);
        if (c.ok && !WithinDecodeLimit(static_cast<int64_t>(w), static_cast<int64_t>(h), 4)) return false;
    }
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
    if (!WithinDecodeLimit(fullW, fullH, 4) || !DerivedCanvasesFit(path))
        return (error = "picture too large"), false;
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
    // `whole` only borrows libheif's pixels, which go with `image`: what is handed out owns a copy
    // (converting to the format it already has would share the borrowed pixels).
    out = sw < w || sh < h ? whole.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           : whole.copy();
    if (out.isNull()) return (error = "picture too large"), false;
    return true;
}

}  // namespace pic
