// The disc compliance check: the parameters of the headers and packs against the disc's rules.
#include "app/check/disc_check.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/check/pts_check.h"
#include "app/i18n/language.h"
#include "tessel/mpeg_common.h"
#include "tessel/mpeg_headers.h"

namespace albrava {

namespace {

using tessel::DiscTarget;
using tessel::VideoHeaders;

// The library's disc targets hold the rules, with the program's own choices where the disc leaves
// room. A DVD player takes more than the program makes: a higher video rate, open GOPs, AC-3 up to
// 448 kbit/s; a file from another encoder that uses that room still fits.
struct DiscRules {
    DiscFormat format;
    const char* name;
    int codec;
    int64_t videoCeiling;  // bit/s; 0: the target's own
    int64_t ac3Ceiling;    // bit/s, where AC-3 is allowed
    // The verdicts, whole: the English article differs from disc to disc.
    const char* fits;
    const char* doesNotFit;
};

constexpr DiscRules kRules[] = {
    {DiscFormat::VCD, "VCD", TESSEL_CODEC_VCD, 0, 0, QT_TRANSLATE_NOOP("check", "检查通过：符合 VCD 规格"),
     QT_TRANSLATE_NOOP("check", "检查未通过：不符合 VCD 规格")},
    {DiscFormat::SVCD, "SVCD", TESSEL_CODEC_SVCD, 0, 0,
     QT_TRANSLATE_NOOP("check", "检查通过：符合 SVCD 规格"),
     QT_TRANSLATE_NOOP("check", "检查未通过：不符合 SVCD 规格")},
    {DiscFormat::DVD, "DVD", TESSEL_CODEC_DVD, 9800000, 448000,
     QT_TRANSLATE_NOOP("check", "检查通过：符合 DVD 规格"),
     QT_TRANSLATE_NOOP("check", "检查未通过：不符合 DVD 规格")},
};

const DiscRules* rulesFor(DiscFormat format) {
    for (const DiscRules& r : kRules)
        if (r.format == format) return &r;
    return nullptr;
}

// The translated TEXT with %1, %2… filled in one pass, so that a value holding "%1" stays as it is.
std::string fill(const char* text, const QStringList& values = {}) {
    QString s = QString::fromStdString(i18n::Tr("check", text));
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'%' && i + 1 < s.size() && s[i + 1].isDigit()) {
            const int n = s[i + 1].digitValue();
            if (n >= 1 && n <= values.size()) {
                out += values[n - 1];
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out.toStdString();
}

QString num(int64_t v) {
    return QString::number(v);
}

QString kbit(int64_t bits) {
    return QString::number(bits / 1000) + " kbit/s";
}

QString seconds(int64_t ticks) {
    return QString::number(double(ticks) / 90000, 'f', 3) + " s";
}

// "834 MB", "1.07 GB": decimal units, as discs are sold.
QString sizeText(int64_t bytes) {
    return bytes >= 1000000000 ? QString::number(double(bytes) / 1e9, 'f', 2) + " GB"
                               : QString::number(double(bytes) / 1e6, 'f', 0) + " MB";
}

// "1:42:05"
QString clockText(double seconds) {
    const int64_t s = std::llround(std::max(0.0, seconds));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

// A CD holds 75 sectors a second; the movie track puts 2324 bytes of stream in each. The image's ISO
// track, the pregap and the track's margins take about 700 sectors (vcdxbuild), 1000 are kept for them.
// A DVD-R holds 2 295 104 sectors of 2048 bytes; the file systems and the IFO files take a few hundred.
constexpr int64_t kCdStreamSector = 2324, kCdReserved = 1000;
constexpr int64_t kCd74Bytes = (74 * 60 * 75 - kCdReserved) * kCdStreamSector;
constexpr int64_t kCd80Bytes = (80 * 60 * 75 - kCdReserved) * kCdStreamSector;
constexpr int64_t kDvdBytes = (2295104 - 1024) * int64_t(2048);

struct Checker {
    std::vector<std::string>& faults;
    void need(bool ok, const std::string& text) {
        if (!ok) faults.push_back(text);
    }
};

// Every pack header must sit at a multiple of the pack size.
void checkPacks(Checker& c, const std::string& file, const DiscTarget& t, const QString& disc) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> pack(size_t(t.packetSize));
    int64_t packs = 0, misplaced = 0, navPacks = 0;
    while (in.read(reinterpret_cast<char*>(pack.data()), std::streamsize(pack.size()))) {
        ++packs;
        // A VCD stream may carry all-zero padding sectors in place of padding packs.
        const bool zeroSector = t.codec == TESSEL_CODEC_VCD &&
                                std::all_of(pack.begin(), pack.end(), [](unsigned char b) { return b == 0; });
        if (!zeroSector && (pack[0] || pack[1] || pack[2] != 1 || pack[3] != 0xBA)) ++misplaced;
        for (size_t i = 0; i + 4 <= pack.size(); ++i)
            if (!pack[i] && !pack[i + 1] && pack[i + 2] == 1 && pack[i + 3] == 0xBF) {
                ++navPacks;
                break;
            }
    }
    const std::streamsize tail = in.gcount();
    c.need(packs > 0 && misplaced == 0,
           fill(QT_TRANSLATE_NOOP("check", "数据包不是%2要求的 %1 字节长（%4 个中有 %3 个错位）"),
                {num(t.packetSize), disc, num(misplaced), num(packs)}));
    c.need(tail == 0 || tail == 4,
           fill(QT_TRANSLATE_NOOP("check", "文件以不完整的 %1 字节数据包结尾"), {num(tail)}));
    if (t.codec == TESSEL_CODEC_DVD)
        c.need(navPacks > 0, fill(QT_TRANSLATE_NOOP("check", "DVD 流中没有导航（NAV）包")));
}

// Every video packet with a PTS must carry the time of the first access unit that begins in it, and
// one must begin in it: the headers in front of a picture open its access unit.
void checkTimeStamps(Checker& c, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> chunk(1 << 20);
    disccheck::VideoPtsCheck check;
    while (in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size())) || in.gcount() > 0)
        check.feed(chunk.data(), size_t(in.gcount()));
    const disccheck::VideoPtsCheck::Result r = check.finish();
    const int64_t wrong = r.mismatches - r.unbegun;
    c.need(wrong == 0,
           fill(QT_TRANSLATE_NOOP("check",
                                  "%2 个带 PTS 的视频包中有 %1 个不带其中第一个开始的存取单元的时间"
                                  "（第一个为 %3，其存取单元为 %4）"),
                {num(wrong), num(r.stamped), seconds(r.firstWrongPts), seconds(r.firstWrongExpectedPts)}));
    c.need(
        r.unbegun == 0,
        fill(QT_TRANSLATE_NOOP("check", "%2 个带 PTS 的视频包中有 %1 个其中没有存取单元开始（第一个为 %3）"),
             {num(r.unbegun), num(r.stamped), seconds(r.firstUnbegunPts)}));
}

void checkVideo(Checker& c, const AVCodecParameters* par, const VideoHeaders& h, const DiscTarget& t,
                const DiscRules& rules) {
    const QString disc = rules.name;
    const int64_t ceiling = rules.videoCeiling ? rules.videoCeiling : t.maxRate;
    const bool mpeg2 = t.video == AV_CODEC_ID_MPEG2VIDEO;
    c.need(par->codec_id == t.video,
           fill(QT_TRANSLATE_NOOP("check", "视频编码为 %1，%2 需要 %3"),
                {avcodec_get_name(par->codec_id), disc, mpeg2 ? "MPEG-2" : "MPEG-1"}));
    c.need(h.width == t.width && h.height == t.height,
           fill(QT_TRANSLATE_NOOP("check", "视频尺寸为 %1x%2，%3 需要 %4x%5"),
                {num(h.width), num(h.height), disc, num(t.width), num(t.height)}));
    const int rateCode = t.ntsc ? 4 : 3;
    c.need(h.rateCode == rateCode,
           fill(QT_TRANSLATE_NOOP("check", "帧率代码为 %1，%2 需要 %3（%4）"),
                {num(h.rateCode), disc, num(rateCode), t.ntsc ? "29.97 Hz" : "25 Hz"}));
    const int aspect = mpeg2 ? 2 : (t.ntsc ? 12 : 8);
    c.need(h.aspectCode == aspect, fill(QT_TRANSLATE_NOOP("check", "宽高比代码为 %1，%2 需要 %3（4:3）"),
                                        {num(h.aspectCode), disc, num(aspect)}));
    if (t.codec == TESSEL_CODEC_VCD)
        c.need(
            h.bitRate == t.bitRate,
            fill(QT_TRANSLATE_NOOP("check", "视频码率为 %1，VCD 需要恒定的 1150 kbit/s"), {kbit(h.bitRate)}));
    else
        c.need(h.bitRate > 0 && h.bitRate <= ceiling,
               fill(QT_TRANSLATE_NOOP("check", "视频峰值码率为 %1，%2 最多允许 %3"),
                    {kbit(h.bitRate), disc, kbit(ceiling)}));
    // The headers only promise a rate; the coded pictures show the one used. Over any stretch the
    // coded bits may differ from rate x time by at most what the VBV buffer holds.
    const double length = h.pictures / (t.ntsc ? 30000.0 / 1001 : 25.0);
    const double bits = double(h.codedBytes) * 8, slack = t.vbvBits;
    const int64_t average = length > 0 ? int64_t(bits / length) : 0;
    if (t.codec == TESSEL_CODEC_VCD)
        c.need(std::abs(bits - t.bitRate * length) <= slack,
               fill(QT_TRANSLATE_NOOP("check", "视频平均码率为 %1，VCD 需要恒定的 1150 kbit/s"),
                    {kbit(average)}));
    else
        c.need(bits <= ceiling * length + slack,
               fill(QT_TRANSLATE_NOOP("check", "视频平均码率为 %1，超过 %2 的上限 %3"),
                    {kbit(average), disc, kbit(ceiling)}));
    c.need(h.vbvBytes > 0 && h.vbvBytes <= t.vbvBits / 8,
           fill(QT_TRANSLATE_NOOP("check", "VBV 缓冲区为 %1 KiB，%2 允许 %3 KiB"),
                {num(h.vbvBytes / 1024), disc, num(t.vbvBits / 8192)}));
    if (mpeg2)
        c.need(!h.escape && h.profile == 4 && h.level == 8,
               fill(QT_TRANSLATE_NOOP("check", "视频不是 MPEG-2 主档次主级别（MP@ML）")));
    if (t.codec != TESSEL_CODEC_SVCD)
        c.need(h.maxGopLength <= t.gop,
               fill(QT_TRANSLATE_NOOP("check", "一个 GOP 含 %1 幅画面，%2 允许 %3 幅"),
                    {num(h.maxGopLength), disc, num(t.gop)}));
    if (t.codec == TESSEL_CODEC_DVD) {
        c.need(h.gops > 0 && h.gopsAfterSequence == h.gops,
               fill(QT_TRANSLATE_NOOP("check", "并非每个 GOP 都以序列头开始")));
    }
    if (t.codec == TESSEL_CODEC_SVCD)
        c.need(h.intraPictures > 0 && h.intraWithScanOffsets == h.intraPictures,
               fill(QT_TRANSLATE_NOOP("check", "I 帧不带扫描偏移数据")));
}

void checkAudio(Checker& c, AVFormatContext* in, const VideoHeaders& h, const DiscTarget& t,
                const DiscRules& rules) {
    const QString disc = rules.name;
    const int index = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return c.need(false, fill(QT_TRANSLATE_NOOP("check", "文件没有声音流")));
    const AVCodecParameters* par = in->streams[index]->codecpar;
    const bool ac3 = par->codec_id == AV_CODEC_ID_AC3;
    const std::string needed = fill(t.ac3Allowed ? QT_TRANSLATE_NOOP("check", "AC-3 或 MPEG-1 Layer II")
                                                 : QT_TRANSLATE_NOOP("check", "MPEG-1 Layer II"));
    c.need(par->codec_id == AV_CODEC_ID_MP2 || (ac3 && t.ac3Allowed),
           fill(QT_TRANSLATE_NOOP("check", "声音编码为 %1，%2 需要 %3"),
                {avcodec_get_name(par->codec_id), disc, QString::fromStdString(needed)}));
    c.need(par->sample_rate == t.audioRate,
           fill(QT_TRANSLATE_NOOP("check", "声音采样率为 %1 Hz，%2 需要 %3 Hz"),
                {num(par->sample_rate), disc, num(t.audioRate)}));
    c.need(par->ch_layout.nb_channels == 2,
           fill(QT_TRANSLATE_NOOP("check", "声音有 %1 个声道，%2 需要立体声"),
                {num(par->ch_layout.nb_channels), disc}));
    if (t.codec == TESSEL_CODEC_VCD || t.codec == TESSEL_CODEC_SVCD)
        c.need(par->bit_rate == t.audioBitRate, fill(QT_TRANSLATE_NOOP("check", "声音码率为 %1，%2 需要 %3"),
                                                     {kbit(par->bit_rate), disc, kbit(t.audioBitRate)}));
    if (t.codec == TESSEL_CODEC_SVCD)
        c.need(h.bitRate + par->bit_rate <= 2780000,
               fill(QT_TRANSLATE_NOOP("check", "视频峰值与声音合计 %1，超过 SVCD 上限 2780 kbit/s"),
                    {kbit(h.bitRate + par->bit_rate)}));
    if (ac3 && t.ac3Allowed)
        c.need(par->bit_rate > 0 && par->bit_rate <= rules.ac3Ceiling,
               fill(QT_TRANSLATE_NOOP("check", "AC-3 码率为 %1，%2 最多允许 %3"),
                    {kbit(par->bit_rate), disc, kbit(rules.ac3Ceiling)}));
}

// The disc the video was made for, when the caller does not say: MPEG-1 is a VCD, MPEG-2 at the SVCD
// width an SVCD, any other a DVD.
DiscFormat guessFormat(const AVCodecParameters* par, const VideoHeaders& h) {
    if (par && par->codec_id == AV_CODEC_ID_MPEG1VIDEO) return DiscFormat::VCD;
    return h.width == 480 ? DiscFormat::SVCD : DiscFormat::DVD;
}

// The 525-line heights decide; for any other size, the NTSC frame rates.
bool guessNtsc(const VideoHeaders& h) {
    if (h.height == 480 || h.height == 240) return true;
    if (h.height == 576 || h.height == 288) return false;
    return h.rateCode == 1 || h.rateCode == 4 || h.rateCode == 7;
}

}  // namespace

int DiscCodec(DiscFormat format) {
    const DiscRules* r = rulesFor(format);
    return r ? r->codec : -1;
}

namespace {

// The line for a file (SECONDS < 0) or for an estimate of a movie, exact or an upper bound.
DiscSpace discSpace(DiscFormat format, int64_t bytes, double seconds, bool upperBound) {
    DiscSpace space;
    if (!rulesFor(format)) return space;
    const bool cd = format != DiscFormat::DVD, estimated = seconds >= 0;
    const int64_t largest = cd ? kCd80Bytes : kDvdBytes;
    const QString size = sizeText(bytes), length = clockText(seconds);
    if (bytes > largest) {
        space.fits = false;
        space.certain = !upperBound;
        const QString disc = QString::fromStdString(
            fill(cd ? QT_TRANSLATE_NOOP("check", "80 分钟 CD") : QT_TRANSLATE_NOOP("check", "4.7 GB DVD")));
        space.line =
            !estimated ? fill(QT_TRANSLATE_NOOP("check", "流大小为 %1，超过 %2 的容量（%3）"),
                              {size, disc, sizeText(largest)})
            : upperBound
                ? fill(QT_TRANSLATE_NOOP("check", "预计最多约为 %1（时长 %2），可能超过 %3 的容量（%4）"),
                       {size, length, disc, sizeText(largest)})
                : fill(QT_TRANSLATE_NOOP("check", "预计大小约为 %1（时长 %2），超过 %3 的容量（%4）"),
                       {size, length, disc, sizeText(largest)});
    } else if (cd && bytes > kCd74Bytes) {
        const QString cd74 = sizeText(kCd74Bytes);
        space.line =
            !estimated
                ? fill(QT_TRANSLATE_NOOP("check", "流大小为 %1，需要 80 分钟 CD（74 分钟 CD 可容纳 %2）"),
                       {size, cd74})
            : upperBound ? fill(QT_TRANSLATE_NOOP("check",
                                                  "预计最多约为 %1（时长 %2），可能需要 80 分钟 CD"
                                                  "（74 分钟 CD 可容纳 %3）"),
                                {size, length, cd74})
                         : fill(QT_TRANSLATE_NOOP("check",
                                                  "预计大小约为 %1（时长 %2），需要 80 分钟 CD"
                                                  "（74 分钟 CD 可容纳 %3）"),
                                {size, length, cd74});
    }
    return space;
}

}  // namespace

DiscSpace CheckDiscSpace(DiscFormat format, int64_t bytes) {
    return discSpace(format, bytes, -1, false);
}

DiscSpace CheckDiscSpace(DiscFormat format, int64_t bytes, double seconds, bool upperBound) {
    return discSpace(format, bytes, std::max(0.0, seconds), upperBound);
}

bool HasDiscRules(DiscFormat format) {
    return rulesFor(format) != nullptr;
}

const char* DiscName(DiscFormat format) {
    const DiscRules* r = rulesFor(format);
    return r ? r->name : "";
}

DiscCheckReport CheckDiscFile(const std::string& file, std::optional<DiscFormat> format,
                              std::optional<bool> ntsc) {
    DiscCheckReport report;
    report.file = file;
    Checker c{report.faults};
    tessel::Input in = tessel::openInput(file.c_str());
    if (!in) {
        c.need(false, fill(QT_TRANSLATE_NOOP("check", "不是可读的 MPEG 文件")));
        return report;
    }
    report.readable = true;
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = video >= 0 ? in->streams[video]->codecpar : nullptr;
    VideoHeaders h;
    bool aborted = false;
    const bool scanned =
        par && tessel::scanVideo(file.c_str(), h, nullptr, nullptr, nullptr, aborted) && h.seen;
    if (scanned) {
        report.pictures = h.pictures;
        report.frameRate = av_q2d(tessel::mpegFrameRate(h.rateCode));
    }
    report.format = format ? *format : guessFormat(par, h);
    report.ntsc = ntsc ? *ntsc : guessNtsc(h);
    const DiscRules* rules = rulesFor(report.format);
    if (!rules) return report;
    const DiscTarget t = tessel::discTarget(rules->codec, report.ntsc);
    c.need(!std::strcmp(in->iformat->name, "mpeg"),
           fill(QT_TRANSLATE_NOOP("check", "文件格式为 %1，不是 MPEG 节目流"), {in->iformat->name}));
    if (!scanned) {
        c.need(false, fill(QT_TRANSLATE_NOOP("check", "文件没有可读的 MPEG 视频流")));
    } else {
        checkVideo(c, par, h, t, *rules);
        checkTimeStamps(c, file);
    }
    checkAudio(c, in.get(), h, t, *rules);
    checkPacks(c, file, t, rules->name);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    if (!ec) {
        const DiscSpace space = CheckDiscSpace(report.format, static_cast<int64_t>(bytes));
        if (!space.line.empty()) (space.fits ? report.notes : report.faults).push_back(space.line);
    }
    return report;
}

std::string DiscCheckVerdict(const DiscCheckReport& report) {
    const DiscRules* rules = rulesFor(report.format);
    if (!rules) return {};
    return fill(report.Fits() ? rules->fits : rules->doesNotFit);
}

}  // namespace albrava
