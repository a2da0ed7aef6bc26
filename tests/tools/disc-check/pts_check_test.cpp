// The video time stamp check on crafted program streams: which packets it flags and which it passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "../../app/store/temp_dir.h"
#include "app/check/disc_check.h"
#include "app/check/pts_check.h"
#include "app/i18n/language.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Ten coded pictures in two GOPs, with B pictures: display order differs from coded order.
// The second GOP is open, so its first two pictures in coded order come after its I picture.
constexpr int kReferences[] = {0, 3, 1, 2, 6, 4, 5, 2, 0, 1};
constexpr int kDisplay[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
constexpr int kPictures = 10;
constexpr int64_t kOrigin = 45000;

struct Stream {
    Bytes es;
    std::vector<size_t> at;  // where each picture's start code begins
};

Stream elementaryStream(int rateCode) {
    Stream s;
    Bytes& es = s.es;
    es = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, uint8_t(0x20 | rateCode), 0xFF, 0xFF, 0xE0, 0x18};
    for (int i = 0; i < kPictures; ++i) {
        if (i == 0 || i == 7) es.insert(es.end(), {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
        s.at.push_back(es.size());
        const int tr = kReferences[i];
        es.insert(es.end(), {0, 0, 1, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | 0x08), 0xFF, 0xF8});
        es.insert(es.end(), {0, 0, 1, 0x01, 0x12});
        es.insert(es.end(), 40, uint8_t(0x55 + i));
    }
    return s;
}

void putStamp(Bytes& out, int64_t pts, uint8_t prefix) {
    out.insert(out.end(), {uint8_t(prefix | (pts >> 29 & 0x0E) | 1), uint8_t(pts >> 22),
                           uint8_t(pts >> 14 | 1), uint8_t(pts >> 7), uint8_t(pts << 1 | 1)});
}

// One pack with one video PES packet, MPEG-2 or MPEG-1 syntax; PTS < 0 leaves it out.
void putPack(Bytes& out, const uint8_t* payload, size_t size, int64_t pts, bool mpeg2) {
    if (mpeg2)
        out.insert(out.end(), {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8});
    else
        out.insert(out.end(), {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91});
    Bytes header;
    if (mpeg2) {
        header = {0x81, uint8_t(pts >= 0 ? 0x80 : 0), uint8_t(pts >= 0 ? 5 : 0)};
        if (pts >= 0) putStamp(header, pts, 0x20);
    } else {
        header = {0xFF, 0xFF, 0x60, 0xE8};  // stuffing and the STD buffer size
        if (pts >= 0)
            putStamp(header, pts, 0x20);
        else
            header.push_back(0x0F);
    }
    const size_t length = header.size() + size;
    out.insert(out.end(), {0, 0, 1, 0xE0, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), payload, payload + size);
    // Sound and padding packets in between are passed over.
    out.insert(out.end(), {0, 0, 1, 0xC0, 0, 3, 0xFF, 0xFF, 0x0F});
    if (!mpeg2) out.insert(out.end(), 24, 0);  // a zero padding sector, as VCDs have
}

struct Packet {
    // The packet ends DELTA bytes after this picture's start code (kPictures: the end); a negative
    // DELTA ends it in the headers in front of the picture.
    int endPicture;
    int delta;
    int stamp;  // the picture (coded order) whose time it carries; -1 for none
};

struct Case {
    const char* name;
    std::vector<Packet> packets;
    int64_t mismatches;
    int64_t unbegun = 0;  // of those, packets in which no access unit begins
};

// Picture 7's access unit begins with the GOP header 8 bytes before its start code.
constexpr int kGopHeader = -8;

const Case kCases[] = {
    {"FirstPictureOfEachPacket", {{1, 0, 0}, {3, 2, 1}, {5, 10, 4}, {8, 1, 6}, {kPictures, 0, 9}}, 0},
    {"UnstampedPacketsPass", {{1, 0, 0}, {1, 20, -1}, {4, 0, 2}, {kPictures, 0, -1}}, 0},
    // The packet begins a few bytes into picture 1, which began in the packet before.
    {"PreviousPictureStamp", {{1, 6, 0}, {3, 0, 1}, {kPictures, 0, 3}}, 1},
    // Picture 2's start code begins in the first packet though its last bytes are in the second.
    {"StartCodeSplitAcrossPackets", {{2, 2, 0}, {kPictures, 0, 2}}, 1},
    {"StartCodeSplitCorrectly", {{2, 2, 0}, {kPictures, 0, 3}}, 0},
    {"StampWithoutAPicture", {{1, 10, 0}, {1, 30, 1}, {kPictures, 0, 2}}, 1, 1},
    {"EarlyStampsAmongGoodOnes",
     {{1, 0, 0}, {1, 6, 1}, {2, 0, -1}, {4, 0, 2}, {5, 0, 4}, {5, 6, 4}, {8, 0, 5}, {kPictures, 0, 8}},
     2},
    // The GOP header in front of picture 7 ends the packet before; the next packet holds only the
    // rest of its access unit, so its picture's time belongs to the packet before.
    {"StampAfterTheGopHeader", {{7, 0, 0}, {8, 0, 7}, {kPictures, 0, 8}}, 1, 1},
    {"StampInTheMiddleOfTheGopHeader", {{7, kGopHeader + 2, 0}, {8, 0, 7}, {kPictures, 0, 8}}, 1, 1},
    // Picture 7's access unit begins in the second packet, though its start code is in the third.
    {"StampWhereTheGopHeaderBegins", {{6, 10, 0}, {7, kGopHeader + 2, 7}, {kPictures, 0, -1}}, 0},
    {"StampAtTheGopHeader", {{6, 10, 0}, {7, kGopHeader, -1}, {kPictures, 0, 7}}, 0},
    // The sequence header opens picture 0's access unit, so the first to begin in the second packet
    // is picture 1's.
    {"StampOnTheFirstPictureAfterTheSequenceHeader",
     {{0, -2, -1}, {2, 0, 0}, {4, 0, 2}, {kPictures, 0, 4}},
     1},
};

// The stream of case C checked in slices of SLICE bytes; the stream itself goes to STREAM when given.
disccheck::VideoPtsCheck::Result check(const Case& c, bool mpeg2, size_t slice, Bytes* stream = nullptr) {
    const int rateCode = mpeg2 ? 3 : 4;
    const double ticks = mpeg2 ? 3600 : 3003;
    const Stream s = elementaryStream(rateCode);
    Bytes ps;
    size_t begin = 0;
    for (const Packet& p : c.packets) {
        const size_t end =
            p.endPicture == kPictures ? s.es.size() : s.at[size_t(p.endPicture)] + size_t(p.delta);
        const int64_t pts = p.stamp < 0 ? -1 : kOrigin + int64_t(kDisplay[p.stamp] * ticks + 0.5);
        putPack(ps, s.es.data() + begin, end - begin, pts, mpeg2);
        begin = end;
    }
    ps.insert(ps.end(), {0, 0, 1, 0xB9});
    if (stream) *stream = ps;
    disccheck::VideoPtsCheck check;
    for (size_t at = 0; at < ps.size(); at += slice)
        check.feed(ps.data() + at, std::min(slice, ps.size() - at));
    return check.finish();
}

}  // namespace

class PtsCheck : public testing::TestWithParam<Case> {};

TEST_P(PtsCheck, CountsPacketsNotStampedWithTheirFirstPicture) {
    const Case& c = GetParam();
    int64_t stamped = 0;
    for (const Packet& p : c.packets) stamped += p.stamp >= 0;
    for (bool mpeg2 : {true, false})
        for (size_t slice : {size_t(1) << 20, size_t(5)}) {
            const auto r = check(c, mpeg2, slice);
            EXPECT_EQ(r.stamped, stamped) << (mpeg2 ? "MPEG-2" : "MPEG-1") << ", slices of " << slice;
            EXPECT_EQ(r.mismatches, c.mismatches) << (mpeg2 ? "MPEG-2" : "MPEG-1") << ", slices of " << slice;
            EXPECT_EQ(r.unbegun, c.unbegun) << (mpeg2 ? "MPEG-2" : "MPEG-1") << ", slices of " << slice;
        }
}

INSTANTIATE_TEST_SUITE_P(Streams, PtsCheck, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PtsCheck, NamesTheFirstMismatch) {
    // The second packet carries picture 1's time (display 3); its first picture is picture 2 (display 1).
    const auto r = check(kCases[2], true, 1 << 20);
    EXPECT_EQ(r.firstMismatchPts, kOrigin + 3 * 3600);
    EXPECT_EQ(r.firstExpectedPts, kOrigin + 1 * 3600);
    const auto none = check(kCases[5], true, 1 << 20);
    EXPECT_EQ(none.firstExpectedPts, -1);
}

const Case& caseNamed(const std::string& name) {
    return *std::find_if(std::begin(kCases), std::end(kCases), [&](const Case& c) { return c.name == name; });
}

// The disc check names each kind of fault in a line of its own.
TEST(PtsCheck, TheDiscCheckSaysWhichRuleAPacketBreaks) {
    ASSERT_TRUE(i18n::UseLanguage(i18n::Language::English));
    TempDir dir;
    const struct {
        const char* name;
        const char* line;
    } lines[] = {
        {"StampAfterTheGopHeader",
         "1 of 3 video packets with a PTS have no access unit beginning in them (the first has 0.860 s)"},
        {"PreviousPictureStamp",
         "1 of 3 video packets with a PTS do not carry the time of the first access unit that begins in them "
         "(the first has 0.620 s, its access unit 0.540 s)"},
    };
    for (const auto& l : lines) {
        const std::string file = (dir.path / (std::string(l.name) + ".mpg")).string();
        std::vector<uint8_t> ps;
        check(caseNamed(l.name), true, 1 << 20, &ps);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(ps.data()), std::streamsize(ps.size()));
        const albrava::DiscCheckReport report = albrava::CheckDiscFile(file, albrava::DiscFormat::DVD, false);
        std::string all;
        for (const std::string& f : report.faults) all += f + "\n";
        EXPECT_NE(std::find(report.faults.begin(), report.faults.end(), l.line), report.faults.end())
            << l.name << "\n"
            << all;
        EXPECT_EQ(all.find("PTS"), all.rfind("PTS")) << "one line for one kind of fault\n" << all;
    }
    i18n::UseLanguage(i18n::Language::Chinese);
}
