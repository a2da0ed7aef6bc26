// The codecs an AVI can be written with: the video compressors by FourCC and the audio codecs by wave
// format tag with every format they offer, filtered for a picture size or a PCM input and sorted so
// that the best-suited come first.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "librok/formats/codec_info.h"
#include "librok/formats/fmt_avi.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "tessel/tessel_avi.h"

namespace rok {

namespace {

// Builds two lists once, on first use: video compressors and audio codecs with their wave formats.
// Filter calls then mark which entries suit a given picture or PCM input, turn that verdict into a
// rank character, and sort everything after entry 0, the uncompressed choice. The list exports run
// a filter and copy the accepted entries in that order. Both lists are shared by every call here
// and re-sorted in place, so an index or element reference obtained before a filter call may mean
// another entry afterwards.
constexpr size_t kMaxCompressors = 256, kMaxAcmCodecs = 64, kMaxAcmFormats = 4096;

std::vector<VfwCodec> gVfw;
bool gVfwBuilt = false;
// Codecs hold indexes into gAcmFormats and each format holds the index of its codec. Only the
// codecs and their index lists are ever sorted; the formats stay where they were added, which
// keeps those indexes valid.
std::vector<AcmCodec> gAcmCodecs;
std::vector<AcmFormat> gAcmFormats;
bool gAcmBuilt = false;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lowest byte first, the order in which AviFourCC packs them. Zero bytes become blanks, so a code
// padded with zeros compares equal to one padded with blanks.
std::string FourCCText(int32_t fourcc) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char(uint32_t(fourcc) >> (8 * i));
        s[size_t(i)] = c ? c : ' ';
    }
    return s;
}

// Code 0 counts as uncompressed too, so callers can pass it for "no compressor".
bool FullFrameCodec(int32_t fourcc) {
    const std::string t = Lower(FourCCText(fourcc));
    return fourcc == 0 || t == "dib " || t == "raw " || t == "rgb ";
}

// One character that ranks the entry, then its name, compared without regard to case.
std::string SortKey(unsigned char rank, const std::string& name) {
    // The count constructor keeps a rank of 0 as a real first character; it doesn't end the
    // string.
    return std::string(1, char(rank)) + Lower(name);
}

// Lower ranks sort first: 0 for an exact fit, 253 for accepted with changes, 254 for a refused
// size, 255 for a failed probe. Names only decide within a rank.
std::string VfwKey(const VfwCodec& c) {
    const unsigned char rank = !c.probeAccepted ? 255 : !c.sizeAccepted ? 254 : c.exact ? 0 : 253;
    return SortKey(rank, c.description);
}

// Entry 0 keeps its place whatever its rank, since callers rely on the uncompressed entry being
// first. With two entries or fewer there is nothing to reorder.
template <class T, class Key>
void SortFromSecond(std::vector<T>& list, Key key) {
    if (list.size() > 2)
        std::stable_sort(list.begin() + 1, list.end(), [&](const T& a, const T& b) {
            // Ranks are compared as unsigned, because 253 to 255 would be negative in a signed
            // char and come before 0.
            return static_cast<unsigned char>(key(a)[0]) < static_cast<unsigned char>(key(b)[0]) ||
                   (key(a)[0] == key(b)[0] && key(a) < key(b));
        });
}

constexpr int32_t kProbeSizes[][2] = {{320, 240}, {352, 240}, {352, 288}, {640, 480}, {720, 480},
                                      {720, 576}, {160, 120}, {176, 120}, {176, 144}};

void Probe(VfwCodec* c) {
    for (const auto& size : kProbeSizes)
        for (int32_t depth : {24, 32, 16, 8}) {
            int32_t bits = 0;
            c->probeAccepted =
                tessel_avi_compress_query(uint32_t(c->fourcc), size[0], size[1], depth, &bits) != 0;
            if (c->probeAccepted) {
                c->depth = depth;
                break;
            }
        }
}

}  // namespace

// Rebuilds the list from nothing, dropping all earlier filter results. No size has been judged
// yet, so the closing sort separates only probed from unprobed entries and then goes by
// description.
void VfwCodecsRecInit() {
    gVfw.clear();
    VfwCodec dib;
    dib.fourcc = AviFourCC('D', 'I', 'B', ' ');
    dib.shortName = "Uncompressed";
    dib.description = "Full Frames, uncompressed";
    dib.defaultKeyFrames = 1;
    dib.probeAccepted = true;
    dib.depth = 24;
    gVfw.push_back(dib);
    TesselAviCompressor info;
    // The limit of 256 includes the uncompressed entry already added, leaving room for 255
    // compressors.
    for (int32_t index = 0; gVfw.size() < kMaxCompressors && tessel_avi_compressor(index, &info); ++index) {
        TraceBlock("VFW codec info: " + FourCCText(int32_t(info.fourcc)));
        VfwCodec c;
        c.fourcc = int32_t(info.fourcc);
        c.shortName = std::string(info.short_name).substr(0, 16);
        c.description = std::string(info.description).substr(0, 128);
        c.quality = info.quality != 0;
        c.keyFrames = info.temporal != 0;
        // A compressor with a quality setting is also listed as having a data rate, even if it
        // reports none.
        c.dataRate = info.data_rate != 0 || c.quality;
        c.defaultKeyFrames = info.default_key_frames;
        c.defaultQuality = info.default_quality;
        Probe(&c);
        gVfw.push_back(std::move(c));
        TraceBlock("VFW codec succesfully added");
    }
    TraceBlock("VFW codecs scan succesfully completed");
    SortFromSecond(gVfw, VfwKey);
    gVfwBuilt = true;
}

// Finds the size nearest to the wanted one that the compressor takes. The outputs are filled in
// even on refusal, so the return value must be checked before using them.
bool VfwCodecCheck(int32_t fourcc, int32_t w, int32_t h, int32_t* outBits, int32_t* depthToUse,
                   int32_t* outHeight, int32_t* outWidth, int32_t depth) {
    *outBits = *depthToUse = 0;
    *outHeight = h;
    *outWidth = w;
    // Uncompressed frames take any size and depth unchanged, and are answered before the list is
    // built or searched.
    if (FullFrameCodec(fourcc)) {
        *outBits = depth;
        *depthToUse = depth;
        return true;
    }
    if (!gVfwBuilt) VfwCodecsRecInit();
    if (VfwCodecFind(fourcc) < 0) return false;  // no such compressor: not accepted, silently
    if (w < 1 || h < 1) return false;
    const std::string t = Lower(FourCCText(fourcc));
    // This codec is accepted without asking the encoder; both sides go to the nearest multiple of
    // four, so 322 becomes 324.
    if (t == "iv50") {
        *outWidth = (w + 2) / 4 * 4;
        *outHeight = (h + 2) / 4 * 4;
        *outBits = *depthToUse = depth;
        return true;
    }
    // The encoder is asked for 16 bits where the caller says 15, and an answer of 16 is reported
    // back as 15, so a request for 15 can still count as exact.
    const int32_t asked = depth == 15 ? 16 : depth;
    const auto query = [&](int32_t qw, int32_t qh) {
        int32_t bits = 0;
        return tessel_avi_compress_query(uint32_t(fourcc), qw, qh, asked, &bits) != 0;
    };
    // While the width is being searched, the height is a multiple of 32 (240 becomes 256), so that
    // a refusal points to the width and not to an awkward height.
    const int32_t roundedUp = (h + 31) / 32 * 32;
    int32_t keptW = w;
    // Tries the width as it is, then rounded to ever coarser steps: 350 is tried as 350, then as
    // 352. The max keeps small widths from rounding to zero. If every step fails, the last value
    // stays and the final query decides.
    for (int32_t g : {1, 4, 8, 16, 32}) {
        keptW = std::max(g, (w + g / 2) / g * g);
        if (query(keptW, roundedUp)) break;
    }
    int32_t keptH = h;
    for (int32_t g : {1, 4, 8, 16, 32}) {
        keptH = std::max(g, (h + g / 2) / g * g);
        if (query(keptW, keptH)) break;
    }
    // The searches throw away the bit count, so the chosen pair is queried once more to get it. An
    // answer of zero bits counts as a refusal. A bit count other than 8, 15, 24 or 32, such as 12,
    // leaves the caller's depth as the one to use.
    int32_t bits = 0;
    const bool accepted =
        tessel_avi_compress_query(uint32_t(fourcc), keptW, keptH, asked, &bits) != 0 && bits;
    *outWidth = keptW;
    *outHeight = keptH;
    *outBits = bits == 16 ? 15 : bits;
    *depthToUse = (*outBits == 8 || *outBits == 15 || *outBits == 24 || *outBits == 32) ? *outBits : depth;
    return accepted;
}

// If any argument is zero or negative, nothing is judged again and the marks and order of the
// previous call remain. The result refers to the live list, which the next call may reorder.
const std::vector<VfwCodec>& VfwCodecsRecFilter(int32_t width, int32_t height, int32_t depth) {
    if (!gVfwBuilt) VfwCodecsRecInit();
    if (width > 0 && height > 0 && depth > 0) {
        for (VfwCodec& c : gVfw) {
            int32_t bits = 0, use = 0, h = 0, w = 0;
            c.sizeAccepted =
                VfwCodecCheck(c.fourcc, width, height, &bits, &use, &h, &w, depth) && c.probeAccepted;
            // Exact means that neither side had to be rounded and the output depth equals the
            // requested one.
            c.exact = c.sizeAccepted && w == width && h == height && bits == depth;
            c.width = w;
            c.height = h;
            c.outBits = bits;
            // A refused entry keeps its earlier depth, as the check's value means nothing then.
            if (c.sizeAccepted) c.depth = use;
        }
        SortFromSecond(gVfw, VfwKey);
    }
    return gVfw;
}

// Ignores case and returns -1 when nothing matches. The index holds only until the list is next
// sorted.
int32_t VfwCodecFind(int32_t fourcc) {
    if (!gVfwBuilt) VfwCodecsRecInit();
    const std::string t = Lower(FourCCText(fourcc));
    for (size_t i = 0; i < gVfw.size(); ++i)
        if (Lower(FourCCText(gVfw[i].fourcc)) == t) return int32_t(i);
    return -1;
}

std::string VfwGetVideoName(int32_t fourcc) {
    std::string name;
    if (FullFrameCodec(fourcc)) {
        name = "Full frames, uncompressed";
    } else {
        std::string t = Lower(FourCCText(fourcc));
        // These two codes are looked up under a third, but the text in brackets still shows the
        // code passed in.
        if (t == "cram" || t == "wham") t = "msvc";
        if (!gVfwBuilt) VfwCodecsRecInit();
        for (const VfwCodec& c : gVfw)
            if (Lower(FourCCText(c.fourcc)) == t) name = c.description;
        if (name.empty()) name = "Unknown codec";
    }
    return name + "  (" + FourCCText(fourcc) + ") ";
}

// None of the encoders here has a configuration or about dialog of its own: the list offers neither
// (the flags stay false), and asking still answers false, as a compressor without one would.
bool VfwCodecConfigure(int32_t, std::vector<uint8_t>&) {
    return false;
}

bool VfwCodecAbout(int32_t) {
    return false;
}

// ---- audio codecs ----

void AcmCodecsRecInit() {
    gAcmCodecs.clear();
    gAcmFormats.clear();
    AcmCodec pcm;
    pcm.tag = 1;
    pcm.name = "PCM, uncompressed";
    pcm.usable = true;
    for (int32_t rate : {48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000})
        for (int32_t channels : {2, 1})
            for (int32_t bits : {16, 8}) {
                AcmFormat f;
                f.wave = SndWaveFmtMakePCM(rate, channels, bits);
                f.accepted = true;
                pcm.formats.push_back(int32_t(gAcmFormats.size()));
                gAcmFormats.push_back(std::move(f));
            }
    gAcmCodecs.push_back(std::move(pcm));
    uint16_t tag = 0;
    const char* name = nullptr;
    for (int32_t driver = 1;
         gAcmCodecs.size() < kMaxAcmCodecs && tessel_avi_sound_codec(driver - 1, &tag, &name); ++driver) {
        TraceBlock("ACM codec info (HADID): " + std::to_string(driver));
        TraceBlock("ACM codec info (NAME): " + std::string(name));
        AcmCodec c;
        c.driver = driver;
        c.tag = tag;
        c.name = std::string(name).substr(0, 179);
        c.usable = true;
        TesselWaveFormat wave;
        uint8_t extra[64];
        for (int32_t n = 0;
             gAcmFormats.size() < kMaxAcmFormats && tessel_avi_sound_format(tag, n, &wave, extra); ++n) {
            // Formats without a byte rate are left out; n still advances, so the scan goes on to
            // the next one.
            if (wave.avg_bytes_per_sec == 0) continue;
            AcmFormat f;
            // A raw copy, which needs both structures to share the same layout for the length of
            // WaveFmt.
            std::memcpy(&f.wave, &wave, sizeof f.wave);
            f.extra.assign(extra, extra + std::min<int32_t>(wave.extra_size, 64));
            // The index this codec will get when it is added below, after its formats.
            f.codec = int32_t(gAcmCodecs.size());
            c.formats.push_back(int32_t(gAcmFormats.size()));
            gAcmFormats.push_back(std::move(f));
        }
        // A codec left without formats is not listed, but its driver number stays used up, so
        // numbers can have gaps.
        if (!c.formats.empty()) gAcmCodecs.push_back(std::move(c));
        TraceBlock("ACM codec succesfully added: 1");
    }
    TraceBlock("ACM codecs scan succesfully completed");
    for (size_t i = 0; i < gAcmCodecs.size(); ++i)
        for (int32_t f : gAcmCodecs[i].formats) gAcmFormats[size_t(f)].codec = int32_t(i);
    gAcmBuilt = true;
}

// PCM output may differ from the source in rate and channels: 44100 Hz stereo to 8000 Hz mono
// passes. A coder's format must match both.
bool AcmCodecCheck(const WaveFmt& source, const WaveFmt& dest) {
    if (source.formatTag != kWaveFormatPcm || source.channels < 1 || source.samplesPerSec < 1) return false;
    if (dest.formatTag == kWaveFormatPcm) return dest.channels >= 1 && dest.samplesPerSec >= 1;
    // The coders take 8- or 16-bit PCM of their own rate and channel count.
    return (source.bitsPerSample == 16 || source.bitsPerSample == 8) && source.channels == dest.channels &&
           source.samplesPerSec == dest.samplesPerSec;
}

namespace {

std::string AcmKey(const AcmCodec& c) {
    const unsigned char rank = !c.usable ? 255 : c.acceptedCount == 0 ? 254 : c.exactCount > 0 ? 0 : 253;
    return SortKey(rank, c.name);
}

// Must run after each sort of the codecs, which leaves the codec index stored in the formats out
// of date.
void RelinkFormats() {
    for (size_t i = 0; i < gAcmCodecs.size(); ++i)
        for (int32_t f : gAcmCodecs[i].formats) gAcmFormats[size_t(f)].codec = int32_t(i);
}

}  // namespace

// Scores each format against the input, sorts every codec's formats best first, then ranks the
// codecs by the outcome.
int32_t AcmCodecsRecFilter(const WaveFmt& input) {
    if (!gAcmBuilt) AcmCodecsRecInit();
    // Works on a copy, since the check takes a pointer and the caller's format is const.
    WaveFmt pcm = input;
    SndWaveFmtPCMCheck(&pcm);
    for (AcmFormat& f : gAcmFormats) {
        f.accepted = AcmCodecCheck(pcm, f.wave);
        f.score = f.accepted ? SndWaveFmtCalcMatchScore(&pcm, &f.wave) : 0;
    }
    for (AcmCodec& c : gAcmCodecs) {
        // Has to come before the loop below, which takes the first format's score as the codec's
        // best and then overwrites the scores.
        std::stable_sort(c.formats.begin(), c.formats.end(), [](int32_t a, int32_t b) {
            const AcmFormat &fa = gAcmFormats[size_t(a)], &fb = gAcmFormats[size_t(b)];
            if (fa.accepted != fb.accepted) return fa.accepted;
            return fa.score > fb.score;
        });
        c.acceptedCount = c.exactCount = 0;
        // Formats are grouped by bits 8 to 15 of the score, so small differences in the low byte
        // don't matter. A score of 65280 has 255 there and passes the exact test below; 65279 has
        // 254 and doesn't.
        const int32_t high = c.formats.empty() ? -1 : (gAcmFormats[size_t(c.formats[0])].score >> 8) & 0xFF;
        for (int32_t i : c.formats) {
            AcmFormat& f = gAcmFormats[size_t(i)];
            if (f.accepted) ++c.acceptedCount;
            const bool best = f.accepted && ((f.score >> 8) & 0xFF) == high;
            if (best && f.score > 65279) ++c.exactCount;
            // From here on the score is just a flag for the codec's best group; the next filter
            // call works out full scores again.
            f.score = best ? 1 : 0;
        }
    }
    SortFromSecond(gAcmCodecs, AcmKey);
    RelinkFormats();
    return int32_t(gAcmCodecs.size());
}

const std::vector<AcmCodec>& AcmCodecs() {
    if (!gAcmBuilt) AcmCodecsRecInit();
    return gAcmCodecs;
}

const std::vector<AcmFormat>& AcmFormats() {
    if (!gAcmBuilt) AcmCodecsRecInit();
    return gAcmFormats;
}

// Tag 0 matches whatever tag the driver has. Returns -1 when nothing fits.
int32_t AcmCodecFind(int32_t driver, int32_t tag) {
    if (!gAcmBuilt) AcmCodecsRecInit();
    for (size_t i = 0; i < gAcmCodecs.size(); ++i)
        if (gAcmCodecs[i].driver == driver && (tag == 0 || gAcmCodecs[i].tag == tag)) return int32_t(i);
    return -1;
}

std::string AcmGetAudioName(const int32_t* driver, int32_t tag) {
    std::string name;
    if (tag == 1) {
        name = "PCM, uncompressed";
    } else {
        // The driver's entry is consulted only if the list already exists; asking for a name never
        // starts a scan. Otherwise the first encoder with that tag supplies the name.
        if (driver && gAcmBuilt)
            if (const int32_t i = AcmCodecFind(*driver, tag); i >= 0) name = gAcmCodecs[size_t(i)].name;
        uint16_t t = 0;
        const char* n = nullptr;
        for (int32_t i = 0; name.empty() && tag > 1 && tessel_avi_sound_codec(i, &t, &n); ++i)
            if (t == tag) name = n;
        if (name.empty()) name = "Unknown codec";
    }
    char hex[16];
    // At least two digits, so tag 1 shows as 01 and tag 85 as 55.
    std::snprintf(hex, sizeof hex, "%02X", unsigned(tag));
    return name + "  (" + hex + " hex) ";
}

// As for the compressors: no sound encoder here has dialogs of its own.
bool AcmCodecConfigure(int32_t) {
    return false;
}

bool AcmCodecAbout(int32_t) {
    return false;
}

// ---- the codec list exports' entries ----

std::vector<RokCodecInfo> AviVideoCodecList(int32_t width, int32_t height, int32_t bpp) {
    std::vector<RokCodecInfo> out;
    for (const VfwCodec& c : VfwCodecsRecFilter(width, height, bpp)) {
        if (!c.sizeAccepted) continue;
        RokCodecInfo i = {};
        i.fileFmtId = kFmtAVI;
        i.valid = -1;
        i.codecId = c.fourcc;
        CodecSetName(&i, c.description.c_str());
        // Quality adds 1, data rate 2 and key frames 4; a compressor with quality but no key
        // frames gives 3.
        i.capFlags = (c.quality ? 1 : 0) | (c.dataRate ? 2 : 0) | (c.keyFrames ? 4 : 0);
        if (c.quality) CodecQuality(&i, c.defaultQuality, 0, 100);
        i.dataRateAdjustable = -1;
        i.dataRateDefault = 300;
        i.dataRateMin = 0;
        i.dataRateMax = 268435455;
        // Without key frames these fields keep the zeros from the initialisation above.
        if (c.keyFrames) {
            i.keyFrameAdjustable = -1;
            i.keyFrameDefault = c.defaultKeyFrames;
            i.keyFrameMin = 0;
            i.keyFrameMax = 2147483647;
        }
        out.push_back(i);
    }
    return out;
}

std::vector<RokCodecInfo> AviAudioCodecList(int32_t rate, int32_t channels, int32_t bits) {
    std::vector<RokCodecInfo> out;
    AcmCodecsRecFilter(SndWaveFmtMakePCM(rate, channels, bits));
    for (const AcmCodec& c : gAcmCodecs) {
        if (c.acceptedCount == 0) continue;
        // The filter has put the best format first, and an accepted count above zero guarantees
        // that it exists and was accepted.
        const WaveFmt& best = gAcmFormats[size_t(c.formats[0])].wave;
        RokCodecInfo i = {};
        i.fileFmtId = kFmtAVI;
        i.valid = -1;
        i.codecId = best.formatTag;
        CodecSetName(&i, c.name.c_str());
        i.dataRateAdjustable = -1;
        i.dataRateDefault = int32_t(best.avgBytesPerSec);
        out.push_back(i);
    }
    return out;
}

}  // namespace rok
