// WebP reading: the demuxer finds the EXIF chunk, the decoder scales while it decodes.
#include "app/picture/read_webp.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <QFile>
#include <cstring>

#include "app/picture/picture.h"

namespace pic {
namespace {

// Reads a whole WebP file into memory, lets libwebp decode it at a reduced size straight into a
// QImage and turns the result upright. The file size, format and animation checks come first, then
// the orientation, because the target size depends on it, and the memory limit is tested on that
// target before anything is allocated. A failure sets the error text, returns false and leaves the
// caller's image untouched.
constexpr qint64 kMaxFileBytes = qint64{256} << 20;

// Gives 0 when the demuxer cannot parse the file or finds no EXIF chunk; Oriented returns the
// image unchanged for that.
int orientationOf(const QByteArray& file) {
    WebPData data{reinterpret_cast<const uint8_t*>(file.constData()), static_cast<size_t>(file.size())};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return 0;
    int orientation = 0;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        orientation = ExifChunkOrientation(chunk.chunk.bytes, chunk.chunk.size);
        // The iterator belongs to the demuxer, so it is released before the demuxer is deleted.
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return orientation;
}

}  // namespace

bool LooksLikeWebp(const unsigned char* head, size_t n) {
    return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool ReadWebp(const std::string& path, QImage& out, std::string& error, const CoverFn& cover) {
    QFile f(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!f.open(QIODevice::ReadOnly)) return (error = "cannot open the WebP file"), false;
    if (f.size() > kMaxFileBytes) return (error = "file too large"), false;
    const QByteArray bytes = f.readAll();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return (error = "libwebp version mismatch"), false;
    if (WebPGetFeatures(data, static_cast<size_t>(bytes.size()), &config.input) != VP8_STATUS_OK)
        return (error = "not a readable WebP file"), false;
    if (config.input.has_animation) return (error = "animated WebP pictures are not taken"), false;
    const int orientation = orientationOf(bytes);
    const int w = config.input.width, h = config.input.height;
    int sw, sh;
    // The cover is asked about the upright picture, so both inputs and results change places.
    // Stored 4000 x 3000 with orientation 6, it sees 3000 x 4000; an answer of 600 x 800 gives sh
    // = 600 and sw = 800.
    if (SwapsSides(orientation)) {
        CoveredSize(h, w, cover, sh, sw);
    } else {
        CoveredSize(w, h, cover, sw, sh);
    }
    if (!WithinDecodeLimit(sw, sh, 4)) return (error = "picture too large"), false;
    QImage decoded(sw, sh, QImage::Format_RGBA8888);
    if (decoded.isNull()) return (error = "picture too large"), false;
    if (sw != w || sh != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = sw;
        config.options.scaled_height = sh;
    }
    // Decoding straight into the QImage's rows.
    config.output.colorspace = MODE_RGBA;
    // The pixels stay owned by the QImage, so WebPFreeDecBuffer below does not free them.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded.bits();
    config.output.u.RGBA.stride = static_cast<int>(decoded.bytesPerLine());
    config.output.u.RGBA.size = static_cast<size_t>(decoded.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, static_cast<size_t>(bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return (error = "cannot decode the WebP picture"), false;
    out = Oriented(std::move(decoded), orientation);
    return true;
}

}  // namespace pic
