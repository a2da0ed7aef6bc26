// disc-check FILE (vcd|svcd|dvd) [--ntsc]: reports every way FILE breaks the disc's stream rules.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "pts_check.h"
#include "tessel/mpeg_common.h"
#include "tessel/mpeg_headers.h"

using namespace tessel;

namespace {

struct Checker {
    std::vector<std::string> faults;
    void need(bool ok, const std::string& text) {
        if (!ok) faults.push_back(text);
    }
};

std::string kbit(int64_t bits) {
    return std::to_string(bits / 1000) + " kbit/s";
}

// Every pack header must sit at a multiple of the pack size.
void checkPacks(Checker& c, const char* file, const DiscTarget& t, const std::string& disc) {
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
    c.need(packs > 0 && misplaced == 0, "packs are not " + std::to_string(t.packetSize) + " bytes long as " +
                                            disc + " needs (" + std::to_string(misplaced) + " of " +
                                            std::to_string(packs) + " misplaced)");
    c.need(tail == 0 || tail == 4, "the file ends with a partial pack of " + std::to_string(tail) + " bytes");
    if (t.codec == TESSEL_CODEC_DVD) c.need(navPacks > 0, "the DVD stream has no NAV packets");
}

std::string seconds(int64_t ticks) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", double(ticks) / 90000);
    return text;
}

// Every video packet with a PTS must carry the time of the first picture that begins in it.
void checkTimeStamps(Checker& c, const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> chunk(1 << 20);
    disccheck::VideoPtsCheck check;
    while (in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size())) || in.gcount() > 0)
        check.feed(chunk.data(), size_t(in.gcount()));
    const disccheck::VideoPtsCheck::Result r = check.finish();
    c.need(r.mismatches == 0,
           std::to_string(r.mismatches) + " of " + std::to_string(r.stamped) +
               " video packets with a PTS do not carry the time of the first picture that begins in them "
               "(the first has " +
               seconds(r.firstMismatchPts) +
               (r.firstExpectedPts >= 0 ? ", its picture " + seconds(r.firstExpectedPts)
                                        : ", no picture begins in it") +
               ")");
}

void checkVideo(Checker& c, const AVFormatContext* in, int index, const VideoHeaders& h, const DiscTarget& t,
                const std::string& disc) {
    const AVStream* st = in->streams[index];
    const bool mpeg2 = t.video == AV_CODEC_ID_MPEG2VIDEO;
    c.need(st->codecpar->codec_id == t.video, std::string("the video is ") +
                                                  avcodec_get_name(st->codecpar->codec_id) + ", " + disc +
                                                  " needs " + (mpeg2 ? "MPEG-2" : "MPEG-1"));
    c.need(h.width == t.width && h.height == t.height,
           "the video size is " + std::to_string(h.width) + "x" + std::to_string(h.height) + ", " + disc +
               " needs " + std::to_string(t.width) + "x" + std::to_string(t.height));
    const int rateCode = t.ntsc ? 4 : 3;
    c.need(h.rateCode == rateCode, "the frame rate code is " + std::to_string(h.rateCode) + ", " + disc +
                                       " needs " + std::to_string(rateCode) +
                                       (t.ntsc ? " (29.97 Hz)" : " (25 Hz)"));
    const int aspect = mpeg2 ? 2 : (t.ntsc ? 12 : 8);
    c.need(h.aspectCode == aspect, "the aspect code is " + std::to_string(h.aspectCode) + ", " + disc +
                                       " needs " + std::to_string(aspect) + " (4:3)");
    if (t.codec == TESSEL_CODEC_VCD)
        c.need(h.bitRate == t.bitRate,
               "the video bit rate is " + kbit(h.bitRate) + ", VCD needs a constant 1150 kbit/s");
    else
        c.need(h.bitRate > 0 && h.bitRate <= t.maxRate, "the video peak bit rate is " + kbit(h.bitRate) +
                                                            ", " + disc + " allows at most " +
                                                            kbit(t.maxRate));
    // The headers only promise a rate; the coded pictures show the one used. Over any stretch the
    // coded bits may differ from rate x time by at most what the VBV buffer holds.
    const double seconds = h.pictures / (t.ntsc ? 30000.0 / 1001 : 25.0);
    const double bits = double(h.codedBytes) * 8, slack = t.vbvBits;
    const int64_t average = seconds > 0 ? int64_t(bits / seconds) : 0;
    if (t.codec == TESSEL_CODEC_VCD)
        c.need(std::abs(bits - t.bitRate * seconds) <= slack,
               "the video carries " + kbit(average) + " on average, VCD needs a constant 1150 kbit/s");
    else
        c.need(bits <= t.maxRate * seconds + slack, "the video carries " + kbit(average) +
                                                        " on average, above the " + disc + " ceiling of " +
                                                        kbit(t.maxRate));
    c.need(h.vbvBytes > 0 && h.vbvBytes <= t.vbvBits / 8,
           "the VBV buffer is " + std::to_string(h.vbvBytes / 1024) + " KiB, " + disc + " allows " +
               std::to_string(t.vbvBits / 8192) + " KiB");
    if (mpeg2)
        c.need(!h.escape && h.profile == 4 && h.level == 8,
               "the video is not MPEG-2 main profile at main level");
    if (t.codec != TESSEL_CODEC_SVCD)
        c.need(h.maxGopLength <= t.gop, "a GOP holds " + std::to_string(h.maxGopLength) + " pictures, " +
                                            disc + " allows " + std::to_string(t.gop));
    if (t.codec == TESSEL_CODEC_DVD) {
        c.need(h.gops > 0 && h.closedGops == h.gops, "not every GOP is closed");
        c.need(h.gops > 0 && h.gopsAfterSequence == h.gops, "not every GOP starts with a sequence header");
    }
    if (t.codec == TESSEL_CODEC_SVCD)
        c.need(h.intraPictures > 0 && h.intraWithScanOffsets == h.intraPictures,
               "the I pictures carry no scan-offset data");
}

void checkAudio(Checker& c, const AVFormatContext* in, const VideoHeaders& h, const DiscTarget& t,
                const std::string& disc) {
    int index = av_find_best_stream(const_cast<AVFormatContext*>(in), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return c.need(false, "the file has no sound stream");
    const AVCodecParameters* par = in->streams[index]->codecpar;
    const bool ac3 = par->codec_id == AV_CODEC_ID_AC3;
    c.need(par->codec_id == AV_CODEC_ID_MP2 || (ac3 && t.ac3Allowed),
           std::string("the sound is ") + avcodec_get_name(par->codec_id) + ", " + disc + " needs " +
               (t.ac3Allowed ? "AC-3 or MPEG-1 layer II" : "MPEG-1 layer II"));
    c.need(par->sample_rate == t.audioRate, "the sound rate is " + std::to_string(par->sample_rate) +
                                                " Hz, " + disc + " needs " + std::to_string(t.audioRate) +
                                                " Hz");
    c.need(par->ch_layout.nb_channels == 2, "the sound has " + std::to_string(par->ch_layout.nb_channels) +
                                                " channels, " + disc + " needs stereo");
    if (t.codec == TESSEL_CODEC_VCD || t.codec == TESSEL_CODEC_SVCD)
        c.need(par->bit_rate == t.audioBitRate, "the sound bit rate is " + kbit(par->bit_rate) + ", " + disc +
                                                    " needs " + kbit(t.audioBitRate));
    if (t.codec == TESSEL_CODEC_SVCD)
        c.need(h.bitRate + par->bit_rate <= 2780000, "video peak and sound make " +
                                                         kbit(h.bitRate + par->bit_rate) +
                                                         ", above the SVCD ceiling of 2780 kbit/s");
    if (t.codec == TESSEL_CODEC_DVD && ac3)
        c.need(par->bit_rate == 192000,
               "the AC-3 bit rate is " + kbit(par->bit_rate) + ", the DVD preset uses 192 kbit/s");
}

int usage() {
    fprintf(stderr, "usage: disc-check FILE (vcd|svcd|dvd) [--ntsc]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const std::string disc = argv[2];
    const bool ntsc = argc == 4 && !strcmp(argv[3], "--ntsc");
    if (argc == 4 && !ntsc) return usage();
    int codec = disc == "vcd"    ? TESSEL_CODEC_VCD
                : disc == "svcd" ? TESSEL_CODEC_SVCD
                : disc == "dvd"  ? TESSEL_CODEC_DVD
                                 : -1;
    if (codec < 0) return usage();
    av_log_set_level(AV_LOG_QUIET);
    const char* file = argv[1];
    const DiscTarget t = discTarget(codec, ntsc);
    std::string name = disc == "vcd" ? "VCD" : disc == "svcd" ? "SVCD" : "DVD";
    Checker c;
    Input in = openInput(file);
    if (!in) {
        printf("%s: not a readable MPEG file\n", file);
        return 1;
    }
    c.need(!strcmp(in->iformat->name, "mpeg"),
           std::string("the file is ") + in->iformat->name + ", not an MPEG program stream");
    int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    VideoHeaders h;
    bool aborted = false;
    if (video < 0 || !scanVideo(file, h, nullptr, nullptr, nullptr, aborted) || !h.seen) {
        c.need(false, "the file has no readable MPEG video stream");
    } else {
        checkVideo(c, in.get(), video, h, t, name);
        checkTimeStamps(c, file);
    }
    checkAudio(c, in.get(), h, t, name);
    checkPacks(c, file, t, name);
    for (const std::string& f : c.faults) printf("%s: %s\n", file, f.c_str());
    return c.faults.empty() ? 0 : 1;
}
