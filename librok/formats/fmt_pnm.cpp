// PNM pictures (portable grey- and pixmaps): P2 and P5 grey, P3 and P6 colour, decimal or binary samples.
#include "librok/formats/fmt_pnm.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/formats/still_io.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {
namespace {

// Reads and writes portable grey and colour pictures, and describes them from the header alone.
// One text reader walks the header, and for decimal files the same reader goes on into the
// samples, so its position links header to pixels. Loading checks the header, then the declared
// size against the file, and only then allocates and fills the picture, turning red-first samples
// into blue-first pixels. Saving builds the whole file in memory before writing it. The descriptor
// at the end offers these routines to the library through thin wrappers.
constexpr size_t kMaxToken = 511;
constexpr uint32_t kMaxSample = 65535;

struct PnmFile {
    bool ascii;
    bool loadable;
    uint32_t width, height, maxValue;
    int32_t bytesPerPixel, bits, shift;
    size_t dataStart;  // characters taken by the header
};

// Header text read from memory; running past the end is image error 9.
class PnmText {
  public:
    PnmText(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t pos() const { return pos_; }
    // Skips whitespace and comments, gathers up to the next whitespace character, which is taken too.
    std::string token() {
        std::string t;
        eachOfToken([&](int c) { t.push_back(char(c)); });
        return t;
    }
    // Digit by digit, saturating rather than wrapping; read in place, as the samples of a text file are
    // millions of tokens.
    uint32_t number() {
        // 64 bits hold the largest step, UINT32_MAX * 10 plus a digit, before the clamp.
        // Characters are not checked: '-' is 45, so it gives -3 and is clamped to 0, and "-5"
        // reads as 5.
        int64_t v = 0;
        eachOfToken([&](int c) { v = std::clamp<int64_t>(v * 10 + uint8_t(c) - 48, 0, UINT32_MAX); });
        return uint32_t(v);
    }

  private:
    static bool space(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }
    // Skips whitespace and comments, then hands on the token's first kMaxToken characters, taking the rest
    // and the whitespace character after it.
    template <class Fn>
    void eachOfToken(Fn&& fn) {
        // take fails at the end of the data, so a token has at least one character, and PNMOpen_
        // may look at magic[0] without a length check.
        int c = take();
        while (c == '#' || space(c)) {
            // A '#' opens a comment only before a token; inside one it is an ordinary character.
            // With CR LF the loop stops at the CR, and the LF is skipped as whitespace.
            if (c == '#') do
                    c = take();
                while (c != '\n' && c != '\r');
            c = take();
        }
        for (size_t n = 0;; ++n) {
            if (n < kMaxToken) fn(c);
            // Data may end right after the last character, so the final sample of a decimal file
            // needs no separator.
            if (pos_ >= n_) return;
            c = take();
            if (space(c)) return;
        }
    }
    int take() {
        if (pos_ >= n_) FFFail(MonClass::Image, 9, __LINE__);
        return p_[pos_++];
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// Shift that brings samples up to 8 bits for a maximum value up to 255.
int32_t sampleShift(uint32_t m) {
    if (m <= 1) return 0;
    // k becomes the place of the highest set bit; the loop ends because m is not zero here. 15
    // gives k = 3 and a shift of 4, so 15 becomes 240; 100 gives k = 6 and a shift of 1.
    int32_t k = 31;
    while (!(m >> k)) --k;
    return k >= 7 ? 0 : 7 - k;
}

PnmFile PNMOpen_(PnmText& text) {
    PnmFile f{};
    const std::string magic = text.token().substr(0, 2);
    if (magic[0] != 'P') FFFail(MonClass::Image, 2, __LINE__);
    const char kind = magic.size() > 1 ? magic[1] : 0;
    f.ascii = kind == '2' || kind == '3';
    f.bits = (kind == '2' || kind == '5') ? 8 : (kind == '3' || kind == '6') ? 24 : 0;
    f.bytesPerPixel = f.bits / 8;
    f.loadable = f.bits != 0;
    if (!f.loadable) return f;
    f.width = text.number();
    f.height = text.number();
    f.maxValue = text.number();
    f.shift = sampleShift(f.maxValue);
    // Exactly one whitespace character after the maximum has been taken, so a first binary sample
    // of 10 or 32 is not mistaken for a separator.
    f.dataStart = text.pos();
    return f;
}

PnmFile PNMOpen_(const std::vector<uint8_t>& data) {
    PnmText text(data.data(), data.size());
    return PNMOpen_(text);
}

// A table from file samples to bytes: the shift up to 255, a scale above.
std::vector<uint8_t> sampleTable(const PnmFile& f) {
    // Needs the range check in PNMLoad first: with a maximum of UINT32_MAX the loop below could
    // not end. Above 255, adding half the maximum rounds to nearest: 512 of 1023 gives (130560 +
    // 511) / 1023 = 128.
    std::vector<uint8_t> t(size_t(f.maxValue) + 1);
    for (uint32_t v = 0; v <= f.maxValue; ++v)
        t[v] = f.maxValue > 255 ? uint8_t((uint64_t(v) * 255 + f.maxValue / 2) / f.maxValue)
                                : uint8_t(v << f.shift);
    return t;
}

}  // namespace

void PNMLoad(const char* fileName, Qimg* img) {
    TagScope tag("FF_PNM.PNMLoad");
    const std::vector<uint8_t> data = StillReadAll(fileName, int64_t(1) << 32);
    PnmText text(data.data(), data.size());
    const PnmFile f = PNMOpen_(text);
    if (!f.loadable) FFFail(MonClass::Image, 1, __LINE__);
    if (f.width == 0 || f.height == 0 || f.width > uint32_t(kImgMaxSide) ||
        f.height > uint32_t(kImgMaxSide) || f.maxValue == 0 || f.maxValue > kMaxSample)
        FFFail(MonClass::Image, 2, __LINE__);
    const size_t samples = size_t(f.width) * f.height * size_t(f.bytesPerPixel);
    const size_t sampleBytes = f.maxValue > 255 ? 2 : 1;
    const size_t left = data.size() - f.dataStart;
    // Declared sizes against the file before the picture is allocated: a binary sample takes its bytes,
    // a decimal one at least a digit and a separator.
    if (!f.ascii && left < samples * sampleBytes) FFFail(MonClass::File, 3, __LINE__);
    // The last sample has no separator to count, hence the minus one: a 2 by 1 colour picture has
    // 6 samples and needs at least 11 characters.
    if (f.ascii && left < 2 * samples - 1) FFFail(MonClass::Image, 9, __LINE__);
    ImgAlloc(img, int32_t(f.width), int32_t(f.height), f.bits, __LINE__, "FF_PNM.PNMLoad.img");
    const std::vector<uint8_t> table = sampleTable(f);
    uint8_t* out = img->pixPtr;
    const uint8_t* in = data.data() + f.dataStart;
    // The test against the maximum keeps the lookup in bounds, as the table holds only maxValue +
    // 1 entries.
    if (!f.ascii && sampleBytes == 1) {
        for (size_t i = 0; i < samples; ++i)
            out[i] = in[i] > f.maxValue ? uint8_t(in[i] << f.shift) : table[in[i]];
    } else if (!f.ascii) {
        for (size_t i = 0; i < samples; ++i) out[i] = table[std::min(Be16(in + 2 * i), f.maxValue)];
    } else {
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t v = text.number();
            out[i] = v > f.maxValue ? uint8_t(v << f.shift) : table[v];
        }
    }
    if (f.bits == 8) {
        ImgGreyPalette(img);
    } else {
        for (size_t i = 0; i < samples; i += 3) std::swap(out[i], out[i + 2]);
    }
}

void PNMSave(const char* fileName, Qimg* img, int32_t option) {
    TagScope tag("FF_PNM.PNMSave");
    Qimg temp{};
    Qimg* use = FFInit(kFmtPNM, img, 1, &temp);
    const bool binary = option != 0;
    const std::string head = std::string("P") + (binary ? "6" : "3") + "\n" + std::to_string(use->resX) +
                             " " + std::to_string(use->resY) + "\n255\n";
    const size_t samples = size_t(use->totalBytes);
    std::vector<uint8_t> out(head.begin(), head.end());
    const uint8_t* px = use->pixPtr;
    if (binary) {
        out.resize(head.size() + samples);
        uint8_t* o = out.data() + head.size();
        // Three bytes a step, so the picture must be 24-bit here, the one depth kDepth lists.
        for (size_t i = 0; i < samples; i += 3) {
            o[i] = px[i + 2];
            o[i + 1] = px[i + 1];
            o[i + 2] = px[i];
        }
    } else {
        // Four characters is the most a sample takes: three digits and a line feed. 105 becomes
        // '1', '0', '5'; 7 becomes a lone '7'.
        out.reserve(out.size() + 4 * samples);
        for (size_t i = 0; i < samples; i += 3)
            for (uint8_t v : {px[i + 2], px[i + 1], px[i]}) {
                if (v >= 100) out.push_back(uint8_t('0' + v / 100));
                if (v >= 10) out.push_back(uint8_t('0' + v / 10 % 10));
                out.push_back(uint8_t('0' + v % 10));
                out.push_back('\n');
            }
    }
    if (use == &temp) ImgFree(&temp);
    StillWriteAll(fileName, out);
}

void PNMInfo(const char* fileName, FFInfoRec* rec) {
    TagScope tag("FF_PNM.PNMInfo");
    // The header alone: its first 64 KiB, room for any header worth reading.
    const int32_t h = FOpen(fileName ? fileName : "", kFileRead);
    if (!h) FFFail(MonClass::File, 1, __LINE__);
    std::vector<uint8_t> head(65536);
    head.resize(size_t(FReadUpTo(h, head.data(), int64_t(head.size()))));
    const int64_t size = FSize(h);
    FClose(h);
    // Parsed after FClose, so a header that fails leaves no open handle behind.
    const PnmFile f = PNMOpen_(head);
    rec->format = kFmtPNM;
    rec->fileSize = double(size);
    // number() can give up to UINT32_MAX; without the cut, 3000000000 would turn negative and
    // hasVideo would be false.
    rec->width = int32_t(std::min<uint32_t>(f.width, INT32_MAX));
    rec->height = int32_t(std::min<uint32_t>(f.height, INT32_MAX));
    rec->bytesPerPixel = f.bytesPerPixel;
    rec->bitsPerPixel = rec->bitsStored = 8 * f.bytesPerPixel;
    rec->compression = f.ascii ? 0 : 1;
    rec->compressionName = f.ascii ? "Ascii encoded" : "Binary encoded";
    rec->frameCount = 1;
    rec->hasVideo = rec->width > 0;
    rec->videoDecodable = f.loadable;
}

namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".pnm.ppm.pgm", "PNM", "Portable Image",
                           "PNM, Portable Image"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".ppm.pnm", "PPM", "Portable PixelMap",
                            "PPM, Portable PixelMap"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo* slot) {
    slot->codec = 1;  // binary
    slot->hasDialog = true;
}

bool videoDialog(QffVideo* slot, FFSaveOptions*) {
    return DlgChooseValue("PPM Video Format", {{"Binary Encoded", 1}, {"ASCII Encoded", 0}}, slot->codec);
}

int32_t videoCodecCount() {
    return 2;
}

// n runs the other way from slot->codec: 0 is binary here, while the slot holds 1 for binary. It
// follows the order of the dialog's list.
void videoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    if (n == 0) CodecSetName(i, "Binary encoded");
    if (n == 1) CodecSetName(i, "ASCII encoded");
}

void info(const char* name, FFInfoRec* rec, const FFScan*) {
    PNMInfo(name, rec);
}

void save(const char* name, Qimg* img, double, int32_t codec) {
    PNMSave(name, img, codec);
}

}  // namespace

// A const at namespace scope is local to its file unless extern is given. Designated initialisers
// must stay in the order in which FormatDesc declares its members.
extern const FormatDesc kPnmFormat = {
    .id = kFmtPNM,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
    .videoCodec = videoCodec,
    .videoDialog = videoDialog,
    .info = info,
    .load = PNMLoad,
    .save = save,
};

}  // namespace rok
