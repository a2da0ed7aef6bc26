// Repeats of a held picture as skipped P pictures and a reused intra picture.
#include "tessel/mpeg_held.h"

#include "tessel/mpeg_headers.h"

#include <cstring>

namespace tessel {

namespace {

enum : int { kIntra = 1, kPredicted = 2 };
// Slice start codes carry the row in one byte; taller pictures need an extension this writer lacks.
constexpr int kMaxRows = kLastSlice;

// Most significant bit first, zero-padded to a byte at flush.
class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = uint8_t(acc_ << 1 | (value >> i & 1));
            if (++used_ == 8) out_.push_back(acc_), acc_ = 0, used_ = 0;
        }
    }
    void flush() {
        if (used_) put(0, 8 - used_);
    }

  private:
    std::vector<uint8_t>& out_;
    uint8_t acc_ = 0;
    int used_ = 0;
};

// macroblock_address_increment codes for 1..33, as {code, length}.
constexpr uint16_t kIncrement[33][2] = {
    {0x1, 1},   {0x3, 3},   {0x2, 3},   {0x3, 4},   {0x2, 4},   {0x3, 5},   {0x2, 5},
    {0x7, 7},   {0x6, 7},   {0xB, 8},   {0xA, 8},   {0x9, 8},   {0x8, 8},   {0x7, 8},
    {0x6, 8},   {0x17, 10}, {0x16, 10}, {0x15, 10}, {0x14, 10}, {0x13, 10}, {0x12, 10},
    {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1F, 11}, {0x1E, 11}, {0x1D, 11},
    {0x1C, 11}, {0x1B, 11}, {0x1A, 11}, {0x19, 11}, {0x18, 11}};
constexpr uint32_t kIncrementEscape = 0x08;  // 11 bits: 33 more

}  // namespace

HeldPictures::HeldPictures(int width, int height, AVRational rate, int gop)
    : mbWidth_((width + 15) / 16),
      height_(height),
      gop_(gop),
      fps_(int((rate.num + rate.den / 2) / rate.den)),
      decidedInGop_(gop),
      inGop_(gop) {
    if (2 * ((height + 31) / 32) > kMaxRows || fps_ < 1 || gop < 1) usable_ = false;
}

bool HeldPictures::toEncoder(int64_t pts, bool repeat, bool key, AVPictureType& type) {
    if (!repeat) ++run_, runRefined_ = runKeyed_ = false;
    const bool gopFull = key || decidedInGop_ >= gop_;
    if (usable_ && repeat && runRefined_ && (!gopFull || runKeyed_)) {
        order_.push_back({pts, gopFull ? Kind::Key : Kind::Skipped, run_});
        decidedInGop_ = gopFull ? 1 : decidedInGop_ + 1;
        return false;
    }
    type = gopFull ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    decidedInGop_ = gopFull ? 1 : decidedInGop_ + 1;
    runRefined_ = runRefined_ || repeat || gopFull;
    runKeyed_ = runKeyed_ || gopFull;
    order_.push_back({pts, Kind::Encoder, run_});
    return true;
}

void HeldPictures::renumber(uint8_t* data, size_t size, int64_t pts) {
    forEachStartCode(data, size, [&](uint8_t code, uint8_t* p, size_t n, size_t) {
        if (n < 4) return true;
        const uint32_t extension = code == kExtensionStart ? headerBits(p, n, 0, 4) : 0;
        if (extension == kSequenceExtension) {
            progressiveSequence_ = headerBits(p, n, 12, 1);
        } else if (extension == kPictureCodingExtension) {
            if (headerBits(p, n, 22, 2) != 3) usable_ = false;  // field pictures are not repeated here
        } else if (code == kGopStart) {
            // The time code counts frames at the nominal whole rate, without dropped numbers.
            const int64_t t = pts < 0 ? 0 : pts;
            const uint32_t word = uint32_t(t / (int64_t(fps_) * 3600) % 24) << 26 |
                                  uint32_t(t / (fps_ * 60) % 60) << 20 | 1u << 19 |
                                  uint32_t(t / fps_ % 60) << 13 | uint32_t(t % fps_) << 7 | (p[3] & 0x7F);
            for (int k = 0; k < 4; ++k) p[k] = uint8_t(word >> (24 - 8 * k));
            inGop_ = 0;
        } else if (code == kPictureStart) {
            const uint32_t tr = uint32_t(inGop_) & 0x3FF;
            p[0] = uint8_t(tr >> 2);
            p[1] = uint8_t((tr & 3) << 6 | (p[1] & 0x38) | 0x07);
            p[2] = 0xFF;
            p[3] |= 0xF8;
            ++inGop_;
        }
        return true;
    });
}

bool HeldPictures::coded(AVPacket* pkt) {
    if (order_.empty() || order_.front().kind != Kind::Encoder || order_.front().pts != pkt->pts)
        return false;
    const int64_t run = order_.front().run;
    order_.pop_front();
    // The encoder dates a picture's decoding by the picture it coded before, which the repeats written
    // here come between: every picture is decoded a frame before it is shown, as without repeats.
    pkt->dts = pkt->pts - 1;
    renumber(pkt->data, size_t(pkt->size), pkt->pts);
    int type = 0;
    bool gop = false;
    size_t afterPicture = 0, firstSlice = 0;
    forEachStartCode(pkt->data, size_t(pkt->size), [&](uint8_t code, uint8_t* p, size_t n, size_t at) {
        if (code == kGopStart) gop = true;
        if (type && !afterPicture) afterPicture = at;
        if (code == kPictureStart) type = int(headerBits(p, n, 10, 3));
        if (type && code >= 1 && code <= kLastSlice) return firstSlice = at, false;
        return true;
    });
    if (type == kIntra && gop) key_.assign(pkt->data, pkt->data + pkt->size), keyRun_ = run;
    if (!firstSlice) return true;
    // What follows the picture header, for the skipped pictures; an intra picture's unused forward
    // motion codes (15) become the smallest.
    extensions_.assign(pkt->data + afterPicture, pkt->data + firstSlice);
    forEachStartCode(extensions_.data(), extensions_.size(), [](uint8_t code, uint8_t* p, size_t n, size_t) {
        if (code != kExtensionStart || n < 2 || headerBits(p, n, 0, 4) != kPictureCodingExtension)
            return true;
        if ((p[0] & 0x0F) == 0x0F) p[0] = 0x81;
        if (p[1] >> 4 == 0x0F) p[1] = uint8_t(0x10 | (p[1] & 0x0F));
        return false;
    });
    return true;
}

bool HeldPictures::skippedPicture(AVPacket* pkt, int64_t pts) {
    bool framePredFrameDct = true;
    forEachStartCode(extensions_.data(), extensions_.size(), [&](uint8_t code, uint8_t* p, size_t n, size_t) {
        if (code == kExtensionStart && headerBits(p, n, 0, 4) == kPictureCodingExtension)
            framePredFrameDct = headerBits(p, n, 25, 1);
        return true;
    });
    // An interlaced sequence counts its frame rows in pairs.
    const int rows = progressiveSequence_ ? (height_ + 15) / 16 : 2 * ((height_ + 31) / 32);
    std::vector<uint8_t> out{0, 0, 1, kPictureStart};
    out.reserve(size_t(rows) * size_t(8 + mbWidth_ / 16) + extensions_.size() + 16);
    BitWriter bits(out);
    bits.put(0, 10);  // temporal reference, set below
    bits.put(kPredicted, 3);
    bits.put(0xFFFF, 16);  // VBV delay
    bits.put(0x7, 4);      // full_pel_forward_vector 0, forward_f_code 7 (MPEG-2 fixes both)
    bits.put(0, 1);
    bits.flush();
    out.insert(out.end(), extensions_.begin(), extensions_.end());
    // The first and last macroblock of a slice cannot be skipped: both copy with a zero motion vector,
    // and those between are skipped, which in a P picture means the same.
    auto copyMacroblock = [&](int increment) {
        for (; increment > 33; increment -= 33) bits.put(kIncrementEscape, 11);
        bits.put(kIncrement[increment - 1][0], kIncrement[increment - 1][1]);
        bits.put(0x1, 3);                          // motion compensated, not coded
        if (!framePredFrameDct) bits.put(0x2, 2);  // frame prediction
        bits.put(0x3, 2);                          // motion codes 0, 0
    };
    for (int row = 0; row < rows; ++row) {
        out.insert(out.end(), {0, 0, 1, uint8_t(row + 1)});
        bits.put(1, 5);  // quantiser scale code, unused: nothing is coded
        bits.put(0, 1);
        copyMacroblock(1);
        if (mbWidth_ > 1) copyMacroblock(mbWidth_ - 1);
        bits.flush();
    }
    renumber(out.data(), out.size(), pts);
    if (av_new_packet(pkt, int(out.size())) < 0) return false;
    std::memcpy(pkt->data, out.data(), out.size());
    return true;
}

int HeldPictures::next(AVPacket* pkt) {
    if (order_.empty() || order_.front().kind == Kind::Encoder) return 0;
    const Entry entry = order_.front();
    order_.pop_front();
    av_packet_unref(pkt);
    if (entry.kind == Kind::Key && keyRun_ == entry.run) {
        if (av_new_packet(pkt, int(key_.size())) < 0) return -1;
        std::memcpy(pkt->data, key_.data(), key_.size());
        renumber(pkt->data, key_.size(), entry.pts);
        pkt->flags |= AV_PKT_FLAG_KEY;
    } else {
        // The encoder did not make the intra picture asked for: the picture is copied instead, and
        // the encoder codes every frame from here on.
        if (entry.kind == Kind::Key) usable_ = false;
        if (!skippedPicture(pkt, entry.pts)) return -1;
    }
    pkt->pts = entry.pts;
    pkt->dts = entry.pts - 1;
    pkt->duration = 1;
    return 1;
}

}  // namespace tessel
