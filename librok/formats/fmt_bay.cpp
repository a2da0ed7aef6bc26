// Raw Bayer pictures: one sensor byte per pixel, the picture size told by the file size, a trailer naming
// the camera and the colour type; the colours are interpolated over each pixel's neighbours.
#include "librok/formats/fmt_bay.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Turns a sensor dump into an 8-bit or 24-bit picture, either from a file or from memory handed to
// an export. BayOpen_ derives size, pattern and byte order, and both BayLoad and BayInfo start
// from its result. BayLoad hands those values to BayLoadCustom, which opens the file again, reads
// the pixel bytes and closes it before bayerPicture allocates and fills the picture. BayDecode
// puts the bytes into plain rows where needed, then copies or interpolates them. FFFail does not
// return, so an open handle has to be closed before it is called.
constexpr int64_t kTrailerBlock = 1024;
constexpr int64_t kPlainVga = 640 * 480;
constexpr int64_t kHdrFileSize = 512 * 384 + kTrailerBlock;
// One past the last row of kPattern, so it must not be used to index that table; BayDecode
// branches on it before any colour lookup.
constexpr int32_t kMono = 4;
// The values double as byte offsets within a 24-bit pixel, and 2 - c turns B into R and back.
enum : uint8_t { B = 0, G = 1, R = 2 };

struct SizeStep {
    int64_t minSize;
    int32_t width, height;
};
// Each minimum is width × height plus the trailer block, as in 512 × 384 + 1024 = 197632. The
// order must stay descending because the search takes the first step that fits: a file of 300000
// bytes passes over 481024 and becomes 512 × 512.
constexpr SizeStep kSizes[] = {{1697536, 1504, 1128}, {1251328, 1184, 1056}, {1049600, 1024, 1024},
                               {566528, 752, 752},    {481024, 800, 600},    {263168, 512, 512},
                               {197632, 512, 384},    {74752, 512, 144}};

// Colour of the filter at each corner of the repeating 2 × 2 block, as a pixel byte index.
constexpr uint8_t kPattern[4][2][2] = {
    {{B, G}, {G, R}}, {{G, R}, {B, G}}, {{R, G}, {G, B}}, {{G, B}, {R, G}}};

struct BayFile {
    int64_t fileSize;
    bool loadable;
    // bytesPerPixel describes the decoded picture: 3 for colour, 1 for monochrome, 0 for a colour
    // type that cannot be loaded.
    int32_t width, height, bytesPerPixel, pattern;
    bool rowsOrdered;
    double speed;
    std::string camera;
};

// Codes count from 1, so "ML" with code 4 gives kFast[3] = 250. A code outside the camera's table,
// or another camera, gives 0.
double speedValue(const std::string& camera, uint8_t code) {
    static constexpr double kFast[] = {30, 60, 125, 250, 500, 1000, 2000};
    static constexpr double kSlow[] = {250, 500, 1000};
    if ((camera == "ML" || camera == "HG") && code >= 1 && code <= 7) return kFast[code - 1];
    if ((camera == "EK" || camera == "RO") && code >= 1 && code <= 3) return kSlow[code - 1];
    return 0;
}

BayFile BayOpen_(const char* name) {
    const int32_t h = FOpen(name ? name : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    BayFile b{};
    b.fileSize = FSize(h);
    // This exact size is settled without reading a trailer: pattern 2, plain rows, no camera name
    // and no speed. It has to be tested before the table, where 307200 bytes would match the 512 ×
    // 512 step.
    if (b.fileSize == kPlainVga) {
        FClose(h);
        b = {kPlainVga, true, 640, 480, 3, 2, true, 0, {}};
        return b;
    }
    const SizeStep* step = std::find_if(std::begin(kSizes), std::end(kSizes),
                                        [&](const SizeStep& s) { return b.fileSize >= s.minSize; });
    if (step == std::end(kSizes)) {
        FClose(h);
        FFFail(MonClass::Image, 2, __LINE__);
    }
    b.width = step->width;
    b.height = step->height;
    uint8_t t[12] = {};
    // Cannot go negative: the smallest size step is 74752 bytes, well above the trailer block.
    FSeek(h, b.fileSize - kTrailerBlock);
    const int64_t got = FReadUpTo(h, t, sizeof t);
    FClose(h);
    if (got != int64_t(sizeof t)) FFFail(MonClass::File, 3, __LINE__);
    // Five bytes are compared, so the zero after "100K" is part of the match and t[8], the colour
    // type, follows directly.
    const bool plain = std::memcmp(t + 3, "100K\0", 5) == 0;
    if (!plain && std::memcmp(t + 3, "BAY 2", 5) != 0) FFFail(MonClass::Image, 2, __LINE__);
    // Appended a byte at a time: GCC 12 takes a bounded assign for an overlapping copy.
    for (size_t i = 0; i < 2 && t[i]; ++i) b.camera += char(t[i]);
    b.rowsOrdered = plain;
    // Another colour type is not an error here. It leaves loadable false, so BayInfo can still
    // describe the file while BayLoad refuses it.
    b.bytesPerPixel = t[8] == 1 ? 3 : t[8] == 2 ? 1 : 0;
    b.pattern = t[8] == 2 ? kMono : plain ? 3 : 1;
    b.loadable = b.bytesPerPixel != 0;
    b.speed = speedValue(b.camera, t[11]);
    return b;
}

// Block order to plain rows: the k-th four bytes of a row pair are columns 2k and 2k + 1 of its upper row
// (the first two) and of its lower row.
std::vector<uint8_t> FixCmpsData(const uint8_t* raw, int32_t width, int32_t height) {
    // With a width of 4, input bytes 0 1 2 3 4 5 6 7 become the upper row 0 1 4 5 and the lower
    // row 2 3 6 7. A row pair takes 2 × width bytes in either order, so each pair starts at the
    // same offset in input and output.
    const size_t w = size_t(width);
    std::vector<uint8_t> out(w * size_t(height));
    for (size_t y = 0; y + 1 < size_t(height); y += 2) {
        const uint8_t* in = raw + y * w;
        uint8_t* up = out.data() + y * w;
        uint8_t* down = up + w;
        size_t x = 0;
        for (; x + 1 < w; x += 2, in += 4) {
            up[x] = in[0];
            up[x + 1] = in[1];
            down[x] = in[2];
            down[x + 1] = in[3];
        }
        if (x < w) {  // an odd last column holds one byte of each row
            up[x] = in[0];
            down[x] = in[1];
        }
    }
    // An odd last row has no partner to be interleaved with and is taken as it stands.
    if (height & 1) std::memcpy(out.data() + (size_t(height) - 1) * w, raw + (size_t(height) - 1) * w, w);
    return out;
}

// The raw picture inside a one-pixel border whose cells repeat an inner pixel of their own colour.
class Bordered {
  public:
    // The inner pixels must be copied first, since the border cells are filled from them. With the
    // border in place BayColor_ can read all eight neighbours of an edge pixel without bounds
    // tests.
    Bordered(const uint8_t* raw, int32_t w, int32_t h, int32_t pattern)
        : stride_(size_t(w) + 2), cells_(stride_ * (size_t(h) + 2)), pattern_(pattern) {
        for (int32_t y = 0; y < h; ++y) std::memcpy(&at(0, y), raw + size_t(y) * size_t(w), size_t(w));
        for (int32_t y = 0; y < h; ++y) {
            // A green cell in column -1 takes column 0 of the paired row, because in its own row
            // column 0 is not green. Another colour recurs two columns on, so it takes column 1 of
            // the same row.
            at(-1, y) = green(-1, y) ? at(0, pair(y, h)) : at(inside(1, w), y);
            at(w, y) = green(w, y) ? at(w - 1, pair(y, h)) : at(inside(w - 2, w), y);
        }
        for (int32_t x = 0; x < w; ++x) {
            at(x, -1) = green(x, -1) ? at(pair(x, w), 0) : at(x, inside(1, h));
            at(x, h) = green(x, h) ? at(pair(x, w), h - 1) : at(x, inside(h - 2, h));
        }
        // A corner takes the pixel two steps in along both axes, which keeps both parities and
        // therefore the colour.
        at(-1, -1) = at(inside(1, w), inside(1, h));
        at(w, -1) = at(inside(w - 2, w), inside(1, h));
        at(-1, h) = at(inside(1, w), inside(h - 2, h));
        at(w, h) = at(inside(w - 2, w), inside(h - 2, h));
    }
    // Coordinates run from -1 to the width or height inclusive; the + 1 shifts them so that (-1,
    // -1) is cell 0.
    uint8_t& at(int32_t x, int32_t y) { return cells_[size_t(y + 1) * stride_ + size_t(x + 1)]; }
    uint8_t colour(int32_t x, int32_t y) const { return kPattern[pattern_][y & 1][x & 1]; }

  private:
    bool green(int32_t x, int32_t y) const { return colour(x, y) == G; }
    // The other line of a line's pair (the one before it when the pair is cut by the edge).
    static int32_t pair(int32_t v, int32_t n) {
        const int32_t p = v ^ 1;
        return p < n ? p : std::max(v - 1, 0);
    }
    // Keeps the two-step reads within pictures only one pixel wide or high.
    static int32_t inside(int32_t v, int32_t n) { return std::clamp(v, 0, n - 1); }
    size_t stride_;
    std::vector<uint8_t> cells_;
    int32_t pattern_;
};

// Each component of each pixel from its 3 × 3 neighbourhood: its own value, the diagonal or cross mean,
// or the mean of the pair of neighbours that carry the colour.
void BayColor_(const uint8_t* raw, uint8_t* pixels, int32_t w, int32_t h, int32_t pattern) {
    Bordered b(raw, w, h, pattern);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = pixels + size_t(y) * size_t(w) * 3;
        for (int32_t x = 0; x < w; ++x, out += 3) {
            const int32_t own = b.at(x, y);
            // The sum of four bytes is at most 1020, so it fits the int, and the shift rounds
            // down: 43 >> 2 is 10.
            const int32_t cross = (b.at(x - 1, y) + b.at(x + 1, y) + b.at(x, y - 1) + b.at(x, y + 1)) >> 2;
            const uint8_t c = b.colour(x, y);
            if (c != G) {
                const int32_t diag =
                    (b.at(x - 1, y - 1) + b.at(x + 1, y - 1) + b.at(x - 1, y + 1) + b.at(x + 1, y + 1)) >> 2;
                out[c] = uint8_t(own);
                out[G] = uint8_t(cross);
                // At a blue or red pixel the four diagonal neighbours carry the opposite colour,
                // which 2 - c selects.
                out[2 - c] = uint8_t(diag);
            } else {
                out[G] = uint8_t(own);
                // At a green pixel the left and right neighbours share one colour and those above
                // and below share the other. Asking for the colour of one of each pair decides
                // which byte each mean goes to.
                out[b.colour(x + 1, y)] = uint8_t((b.at(x - 1, y) + b.at(x + 1, y)) >> 1);
                out[b.colour(x, y + 1)] = uint8_t((b.at(x, y - 1) + b.at(x, y + 1)) >> 1);
            }
        }
    }
}

// Allocates the picture (8 bits for monochrome, 24 for colour) and fills it from the raw bytes.
void bayerPicture(Qimg* img, const uint8_t* raw, int32_t w, int32_t h, int32_t pattern, bool rowsOrdered,
                  const char* label) {
    // Callers pass pattern and size straight from the exports, so both are checked before anything
    // is allocated or kPattern is indexed.
    if (pattern < 0 || pattern > kMono) FFFail(MonClass::Image, 1, __LINE__);
    if (w < 1 || h < 1 || w > kImgMaxSide || h > kImgMaxSide) FFFail(MonClass::Image, 2, __LINE__);
    ImgAlloc(img, w, h, pattern == kMono ? 8 : 24, __LINE__, label);
    BayDecode(raw, img->pixPtr, w, rowsOrdered, pattern, h);
    if (pattern == kMono) ImgGreyPalette(img);
}

}  // namespace

void BayDecode(const uint8_t* raw, uint8_t* pixels, int32_t width, bool rowsOrdered, int32_t pattern,
               int32_t height) {
    // Declared outside the branch because raw points into it until the decoding is done.
    // Monochrome data in block order is rearranged as well, before the plain copy.
    std::vector<uint8_t> fixed;
    if (!rowsOrdered) {
        fixed = FixCmpsData(raw, width, height);
        raw = fixed.data();
    }
    if (pattern == kMono)
        std::memcpy(pixels, raw, size_t(width) * size_t(height));
    else
        BayColor_(raw, pixels, width, height, pattern);
}

// The trailer lies after the pixel bytes, so BayLoadCustom can read the picture from the start of
// the file and ignore what follows.
void BayLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_BAY.BayLoad");
    const BayFile b = BayOpen_(fileName);
    if (!b.loadable) FFFail(MonClass::Image, 1, __LINE__);
    BayLoadCustom(img, fileName, b.width, b.height, b.pattern, b.rowsOrdered);
}

void BayLoadCustom(Qimg* img, const char* fileName, int32_t resX, int32_t resY, int32_t colorType,
                   bool rowsOrdered) {
    TagScope tag("FF_BAY.BayLoadCustom");
    // Comes before the product of the sides is formed, so that neither a negative nor an oversized
    // side reaches the buffer size.
    if (resX < 1 || resY < 1 || resX > kImgMaxSide || resY > kImgMaxSide)
        FFFail(MonClass::Image, 2, __LINE__);
    const int32_t h = FOpen(fileName ? fileName : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    const size_t bytes = size_t(resX) * size_t(resY);
    // A longer file is accepted and its extra bytes are not read; a shorter one is refused before
    // the buffer is allocated.
    if (FSize(h) < int64_t(bytes)) {
        FClose(h);
        FFFail(MonClass::Image, 2, __LINE__);
    }
    std::vector<uint8_t> raw(bytes);
    const int64_t got = FReadUpTo(h, raw.data(), int64_t(bytes));
    FClose(h);
    if (got != int64_t(bytes)) FFFail(MonClass::File, 3, __LINE__);
    bayerPicture(img, raw.data(), resX, resY, colorType, rowsOrdered, "FF_BAY.BayLoadCustom.img");
}

// Accepts only files of exactly 197632 bytes, that is 512 × 384 pixels plus the trailer block, and
// does not look at what the trailer says.
int32_t BayGetHdr(const char* fileName, void* buffer, int32_t bufferSize) {
    TagScope tag("FF_BAY.BayGetHdr");
    const int32_t h = FOpen(fileName ? fileName : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    if (FSize(h) != kHdrFileSize) {
        FClose(h);
        FFFail(MonClass::Image, 2, __LINE__);
    }
    // A null buffer or a negative size gives 0, and a size of 2000 is cut to 1024. The result is
    // the count actually copied, so the caller must use it rather than bufferSize.
    const int32_t n = buffer ? std::clamp<int32_t>(bufferSize, 0, int32_t(kTrailerBlock)) : 0;
    FSeek(h, kHdrFileSize - kTrailerBlock);
    const int64_t got = FReadUpTo(h, buffer, n);
    FClose(h);
    if (got != n) FFFail(MonClass::File, 3, __LINE__);
    return n;
}

void BayInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_BAY.BayInfo");
    const BayFile b = BayOpen_(fileName);
    rec->format = kFmtBAY;
    rec->fileSize = double(b.fileSize);
    rec->width = b.width;
    rec->height = b.height;
    rec->bytesPerPixel = b.bytesPerPixel;
    rec->bitsPerPixel = rec->bitsStored = 8 * b.bytesPerPixel;
    // Carries the filter pattern number, 0 to 4, rather than a compression method.
    rec->compression = b.pattern;
    const bool mono = b.bytesPerPixel == 1;
    // "EK" is reported as "HR" or "HRC" and "ML" as "HG", so a monochrome "EK" file reads "HR
    // (monochrome)". Without a camera name the leading space is dropped too.
    std::string camera = b.camera == "EK" ? (mono ? "HR" : "HRC") : b.camera == "ML" ? "HG" : b.camera;
    rec->compressionName = camera + (camera.empty() ? "" : " ") + (mono ? "(monochrome)" : "(color)");
    rec->fps = b.speed;
    rec->frameCount = 1;
    rec->hasVideo = b.width > 0;
    rec->videoDecodable = b.loadable;
}

namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".bay.tp2", "BAY", "Bayer Image", "BAY, Bayer Image"};

void info(const char* name, FFInfoRec* rec, const FFScan*) {
    BayInfo(name, rec);
}

}  // namespace

// The explicit extern is needed because a const object at namespace scope would otherwise be
// visible in this source file only.
extern const FormatDesc kBayFormat = {
    .id = kFmtBAY,
    .built = true,
    .read = &kRead,
    .write = nullptr,
    .depth = nullptr,
    .info = info,
    .load = BayLoad,
};

}  // namespace rok

extern "C" ROK_API int32_t RokBayerGetHdr(const char* fileName, void* bufferPtr, int32_t bufferSize) {
    return RokExport("RokBayerGetHdr", int32_t{0},
                     {Arg("fileName", fileName), Arg("bufferPtr", static_cast<const void*>(bufferPtr)),
                      Arg("bufferSize", bufferSize)},
                     [&] { return rok::BayGetHdr(fileName, bufferPtr, bufferSize); });
}

extern "C" ROK_API int32_t RokBayerLoad(Qimg* mImg, const char* fileName, int32_t resX, int32_t resY,
                                        int32_t colorType, int32_t pixelOrder) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    // The wrapper's own result is dropped. The error code is fetched again after it ends, still
    // under the lock, so that is the value the caller gets.
    RokExport(
        "RokBayerLoad", int32_t{RokCode::Internal},
        {Arg("mImg", mImg), Arg("fileName", fileName), Arg("resX", resX), Arg("resY", resY),
         Arg("colorType", colorType), Arg("pixelOrder", pixelOrder)},
        [&]() -> int32_t {
            ImgCheckHandle(mImg);
            Monitored([&] { rok::BayLoadCustom(mImg, fileName, resX, resY, colorType, pixelOrder != 0); });
            return GetErrorCode();
        });
    return GetErrorCode();
}

// No length is passed, so pixPtr must point to at least resX × resY bytes. A pixelOrder of 0 means
// the 2 × 2 block order, anything else plain rows.
extern "C" ROK_API void RokBayerToImg(Qimg* mImg, const void* pixPtr, int32_t resX, int32_t resY,
                                      int32_t colorType, int32_t pixelOrder) {
    RokExportVoid("RokBayerToImg",
                  {Arg("mImg", mImg), Arg("pixPtr", pixPtr), Arg("resX", resX), Arg("resY", resY),
                   Arg("colorType", colorType), Arg("pixelOrder", pixelOrder)},
                  [&] {
                      ImgCheckHandle(mImg);
                      if (!pixPtr) FailWithCode(RokCode::BadInput);
                      rok::bayerPicture(mImg, static_cast<const uint8_t*>(pixPtr), resX, resY, colorType,
                                        pixelOrder != 0, "FF_BAY.BayToImg.img");
                  });
}
