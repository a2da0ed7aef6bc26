// Walks the packs, joins the video payloads and matches every stamped packet with its first access unit.
#include "app/check/pts_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace disccheck {

namespace {

bool startCode(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

int64_t timeStamp(const uint8_t* p) {
    return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
           int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
}

// 90 kHz ticks of one frame for a sequence header's rate code; 0 when the code is not a rate.
double frameTicks(int code) {
    static const double rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? 90000 / rates[code] : 0;
}

}  // namespace

void VideoPtsCheck::feed(const uint8_t* data, size_t size) {
    stream_.insert(stream_.end(), data, data + size);
    parseStream(false);
}

void VideoPtsCheck::parseStream(bool atEnd) {
    size_t at = 0;
    while (at < stream_.size()) {
        const size_t used = parseUnit(stream_.data() + at, stream_.size() - at, atEnd);
        if (!used) break;
        at += used;
    }
    stream_.erase(stream_.begin(), stream_.begin() + std::ptrdiff_t(at));
}

// Bytes of one pack header, system header or PES packet at P; 0 while more bytes are needed.
// Anything else (zero padding sectors, damage) is skipped up to the next start code.
size_t VideoPtsCheck::parseUnit(const uint8_t* p, size_t n, bool atEnd) {
    if (n < 6) return atEnd ? n : 0;
    if (!startCode(p) || p[3] < 0xB9) {
        for (size_t i = 1; i + 3 <= n; ++i)
            if (startCode(p + i)) return i;
        return n - 2;
    }
    const uint8_t code = p[3];
    if (code == 0xB9) return 4;
    const bool mpeg2Pack = code == 0xBA && (p[4] & 0xC0) == 0x40;
    if (mpeg2Pack && n < 14) return atEnd ? n : 0;
    const size_t length = code != 0xBA ? size_t(p[4]) << 8 | p[5] : 0;
    const size_t unit = code != 0xBA ? 6 + length : mpeg2Pack ? 14 + (p[13] & 7) : 12;
    if (n < unit) return atEnd ? n : 0;
    if (code < 0xE0 || code > 0xEF || (videoId_ && code != videoId_)) return unit;
    videoId_ = code;
    const uint8_t* b = p + 6;
    size_t i = 0;
    bool hasPts = false;
    int64_t pts = 0;
    if (length >= 3 && (b[0] & 0xC0) == 0x80) {
        const size_t header = b[2];
        hasPts = (b[1] & 0x80) && header >= 5 && 3 + header <= length;
        if (hasPts) pts = timeStamp(b + 3);
        i = 3 + header;
    } else {
        while (i < length && b[i] == 0xFF) ++i;
        if (i < length && (b[i] & 0xC0) == 0x40) i += 2;
        if (i < length && (b[i] & 0xE0) == 0x20) {
            hasPts = i + 5 <= length;
            if (hasPts) pts = timeStamp(b + i);
            i += (b[i] & 0x10) ? 10 : 5;
        } else {
            ++i;  // 0x0F: no time stamps
        }
    }
    if (i <= length) videoPayload(b + i, length - i, hasPts, pts);
    return 6 + length;
}

void VideoPtsCheck::videoPayload(const uint8_t* p, size_t n, bool hasPts, int64_t pts) {
    const int64_t begin = esStart_ + int64_t(es_.size());
    if (hasPts) stamps_.push_back({pts, begin, begin + int64_t(n), -1});
    es_.insert(es_.end(), p, p + n);
    scanElementary(false);
}

// Finds the start codes in the joined payloads. A code is read once all the header bits it needs
// have arrived, so a code split between two packets counts for the packet holding its first byte.
void VideoPtsCheck::scanElementary(bool atEnd) {
    constexpr size_t kNeed = 8;  // start code plus the header bytes read below
    size_t i = esScanned_;
    for (; i + (atEnd ? 4 : kNeed) <= es_.size(); ++i) {
        const uint8_t* p = es_.data() + i;
        if (!startCode(p)) continue;
        const size_t left = es_.size() - i;
        const int64_t offset = esStart_ + int64_t(i);
        if ((p[3] == 0xB3 || p[3] == 0xB8) && accessUnit_ < 0) accessUnit_ = offset;
        if (p[3] == 0xB3 && left >= 8) {
            rateCode_ = p[7] & 0x0F;
        } else if (p[3] == 0xB8) {
            gopBase_ += lastReference_ + 1;
            lastReference_ = -1;
            wraps_ = 0;
        } else if (p[3] == 0x00 && left >= 6) {
            picture(accessUnit_ >= 0 ? accessUnit_ : offset, p[4] << 2 | p[5] >> 6);
            accessUnit_ = -1;
        }
    }
    esScanned_ = i;
    es_.erase(es_.begin(), es_.begin() + std::ptrdiff_t(esScanned_));
    esStart_ += int64_t(esScanned_);
    esScanned_ = 0;
}

void VideoPtsCheck::picture(int64_t accessUnit, int temporalReference) {
    // Without GOP headers the 10-bit reference wraps; a jump far back is the next round.
    if (lastReference_ >= 0 && temporalReference + 512 < lastReference_ % 1024) ++wraps_;
    const int reference = temporalReference + wraps_ * 1024;
    const int64_t index = gopBase_ + reference;
    lastReference_ = std::max(lastReference_, reference);
    while (firstOpen_ < stamps_.size() && stamps_[firstOpen_].end <= accessUnit) ++firstOpen_;
    if (firstOpen_ < stamps_.size() && stamps_[firstOpen_].begin <= accessUnit)
        stamps_[firstOpen_++].index = index;
}

VideoPtsCheck::Result VideoPtsCheck::finish() {
    parseStream(true);
    scanElementary(true);
    Result r;
    r.stamped = int64_t(stamps_.size());
    const double ticks = frameTicks(rateCode_);
    if (!ticks) return r;
    auto at = [ticks](int64_t index) { return std::llround(double(index) * ticks); };
    // The time of display index 0 is the one most packets agree on.
    std::map<int64_t, int64_t> votes;
    for (const Stamp& s : stamps_)
        if (s.index >= 0) ++votes[s.pts - at(s.index)];
    if (votes.empty()) {
        r.mismatches = r.unbegun = r.stamped;
        if (!stamps_.empty()) r.firstMismatchPts = r.firstUnbegunPts = stamps_.front().pts;
        return r;
    }
    const int64_t origin = std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
    for (const Stamp& s : stamps_) {
        const int64_t expected = s.index >= 0 ? origin + at(s.index) : -1;
        if (s.index >= 0 && std::llabs(s.pts - expected) <= 1) continue;
        if (!r.mismatches++) {
            r.firstMismatchPts = s.pts;
            r.firstExpectedPts = expected;
        }
        if (s.index < 0 && !r.unbegun++) r.firstUnbegunPts = s.pts;
        if (s.index >= 0 && r.firstWrongPts < 0) {
            r.firstWrongPts = s.pts;
            r.firstWrongExpectedPts = expected;
        }
    }
    return r;
}

}  // namespace disccheck
