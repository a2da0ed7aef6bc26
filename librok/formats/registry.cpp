// The ordered lists of format descriptors and the look-ups every generic part goes through.
#include "librok/formats/registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace rok {

// Answers questions about formats by finding a descriptor and reading its rows, rules or function
// pointers. Two hand-ordered lists feed one merged list, which FFDesc searches by identifier; the
// look-ups that take an identifier go through it and fall back to a default when the descriptor or
// the wanted member is null. Extension look-ups walk the read or write list directly, so there the
// order decides. The merged list and the slot lists are built on first use and not changed
// afterwards, which keeps the returned spans valid.
extern const FormatDesc kTgaFormat, kPcxFormat, kBmpFormat, kGifFormat, kFlicFormat, kAviFormat, kHavFormat,
    kJpegFormat, kPngFormat, kTiffFormat, kMpegFormat, kWavFormat, kSgiFormat, kRasFormat, kPnmFormat,
    kBayFormat, kXpmFormat, kMpaFormat, kOggFormat, kCineFormat, kAc3Format, kMp4Format;

namespace {

// The reading table's order decides which format an extension and a fallback probe find first.
const FormatDesc* const kReadOrder[] = {
    &kHavFormat, &kGifFormat, &kBmpFormat, &kFlicFormat, &kRasFormat,  &kSgiFormat,  &kPnmFormat,
    &kPcxFormat, &kPngFormat, &kAviFormat, &kWavFormat,  &kJpegFormat, &kTiffFormat, &kMpegFormat,
    &kTgaFormat, &kBayFormat, &kXpmFormat, &kMpaFormat,  &kAc3Format,  &kOggFormat,  &kCineFormat,
};

// A descriptor listed here must have a write row, and one in the reading list a read row, because
// FFGetFormatFromName uses the row without a null test.
const FormatDesc* const kWriteOrder[] = {
    &kAc3Format,  &kAviFormat, &kBmpFormat, &kFlicFormat, &kGifFormat, &kHavFormat, &kJpegFormat,
    &kMpegFormat, &kMp4Format, &kMpaFormat, &kOggFormat,  &kPcxFormat, &kPngFormat, &kPnmFormat,
    &kRasFormat,  &kSgiFormat, &kTgaFormat, &kTiffFormat, &kWavFormat, &kXpmFormat,
};

// Every format once: the reading order, then the formats only written.
const std::vector<const FormatDesc*>& allFormats() {
    // The 21 descriptors of the reading list come first; kMp4Format is the only one in the writing
    // list that is not among them, so it becomes the 22nd and last entry.
    static const std::vector<const FormatDesc*> all = [] {
        std::vector<const FormatDesc*> v(std::begin(kReadOrder), std::end(kReadOrder));
        for (const FormatDesc* d : kWriteOrder)
            if (std::find(v.begin(), v.end(), d) == v.end()) v.push_back(d);
        return v;
    }();
    return all;
}

struct SlotLists {
    std::vector<int32_t> video, audio;
};

// Slots are numbered in identifier order.
const SlotLists& slotLists() {
    static const SlotLists lists = [] {
        SlotLists l;
        // Counting through the numbers, not the merged list, gives identifier order. A format
        // numbered above kFmtLast would be left out of both lists.
        for (int32_t id = 1; id <= kFmtLast; ++id) {
            const FormatDesc* d = FFDesc(id);
            if (d && d->videoSlot) l.video.push_back(id);
            if (d && d->audioSlot) l.audio.push_back(id);
        }
        return l;
    }();
    return lists;
}

// The lower-cased extension with its leading point, empty when the name has none.
std::string lowerExtension(std::string_view name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A point before the last slash belongs to a folder: "shots.v2/frame" has no extension, while
    // "shots.v2/frame.TGA" gives ".tga".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(name.substr(dot));
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

std::span<const FormatDesc* const> FFFormats() {
    return allFormats();
}

std::span<const FormatDesc* const> FFTableOrder(FFTable table) {
    if (table == FFTable::Read) return kReadOrder;
    return kWriteOrder;
}

const FormatDesc* FFDesc(int32_t id) {
    for (const FormatDesc* d : allFormats())
        if (d->id == id) return d;
    return nullptr;
}

const FFEntry* FFRow(const FormatDesc* d, FFTable table) {
    if (!d) return nullptr;
    return table == FFTable::Read ? d->read : d->write;
}

int32_t FFGetFormatFromName(std::string_view fileName, FFTable table) {
    const std::string ext = lowerExtension(fileName);
    // A name that ends in a point gives just ".", which is no extension to search for.
    if (ext.size() < 2) return K_AUTO;
    // Matching "ext." against "list." keeps ".jp" from matching ".jpg".
    const std::string key = ext + ".";
    for (const FormatDesc* d : FFTableOrder(table)) {
        const std::string list = std::string(FFRow(d, table)->exts) + ".";
        if (list.find(key) != std::string::npos) return d->id;
    }
    return K_AUTO;
}

const FFEntry* FFGetEntry(int32_t id, FFTable table) {
    return FFRow(FFDesc(id), table);
}

int32_t FFGetFlags(int32_t id, FFTable table) {
    const FFEntry* e = FFGetEntry(id, table);
    return e ? e->flags : K_AUTO;
}

bool FFIsWritable(int32_t id) {
    return FFGetEntry(id, FFTable::Write) != nullptr;
}

int32_t FFWriterDepth(int32_t id, int32_t requestedBpp) {
    static constexpr std::array<int32_t, 5> kColumns = {8, 15, 16, 24, 32};
    const FormatDesc* d = FFDesc(id);
    if (!d || !d->depth) return K_AUTO;
    const auto it = std::find(kColumns.begin(), kColumns.end(), requestedBpp);
    // A request that matches no column leaves the iterator at the end, index 5, which is the sixth
    // column for any other depth: 24 picks depth[3], 12 picks depth[5].
    return d->depth->depth[it - kColumns.begin()];
}

bool FFReadsAsContainer(int32_t id, int32_t frames) {
    const FormatDesc* d = FFDesc(id);
    if (!d) return false;
    return d->container == ContainerRule::Always || (d->container == ContainerRule::Animated && frames >= 2);
}

// Takes no frame count, so an Animated format counts as a container here even for a single frame,
// whereas FFReadsAsContainer wants at least two.
bool FFWritesAsContainer(int32_t id) {
    const FormatDesc* d = FFDesc(id);
    return d && (d->container == ContainerRule::Always || d->container == ContainerRule::Animated);
}

std::string FFFormatName(int32_t id) {
    if (id == K_AUTO) return "K_AUTO";
    if (const FFEntry* e = FFGetEntry(id, FFTable::Read)) return e->shortName;
    if (const FFEntry* e = FFGetEntry(id, FFTable::Write)) return e->shortName;
    return "unknown format (" + std::to_string(id) + ")";
}

std::span<const int32_t> FFVideoSlotFormats() {
    return slotLists().video;
}

std::span<const int32_t> FFAudioSlotFormats() {
    return slotLists().audio;
}

// The whole slot is reset first, so earlier settings are lost. The format number is set before the
// descriptor's function runs and stays set when there are no defaults to add.
void FFVideoInit(QffVideo* slot, int32_t format) {
    *slot = QffVideo{};
    slot->format = format;
    if (const FormatDesc* d = FFDesc(format); d && d->videoSlot) d->videoSlot(slot);
}

void FFAudioInit(QffAudio* slot, int32_t format) {
    *slot = QffAudio{};
    slot->format = format;
    if (const FormatDesc* d = FFDesc(format); d && d->audioSlot) d->audioSlot(slot);
}

void FFVideoPrepare(QffVideo* slot) {
    if (const FormatDesc* d = FFDesc(slot->format); d && d->videoPrepare) d->videoPrepare(slot);
}

// A zero rate or channel count is refused before anything else. After that the format's own
// audioPrepare decides alone if it exists; otherwise the sound rule is applied, or the input is
// taken as it is.
bool FFAudioPrepare(QffAudio* slot, const WaveFmt& input) {
    if (input.samplesPerSec == 0 || input.channels == 0) return false;
    const FormatDesc* d = FFDesc(slot->format);
    if (d && d->audioPrepare) return d->audioPrepare(slot, input);
    const WaveFmt out = d && d->soundRule ? d->soundRule(input) : input;
    slot->outFormat = out;
    slot->inputPcm = out;
    return true;
}

WaveFmt FFWriterSound(int32_t format, const WaveFmt& input) {
    const FormatDesc* d = FFDesc(format);
    // Sound rules are written for PCM input, so any other format tag passes through unchanged.
    if (input.formatTag != kWaveFormatPcm || !d || !d->soundRule) return input;
    return d->soundRule(input);
}

double FFLegalFrameRate(int32_t format, double rate) {
    const FormatDesc* d = FFDesc(format);
    return d && d->legalFrameRate ? d->legalFrameRate(rate) : rate;
}

bool FFFirstPicture(const char* fileName, Qimg* img) {
    // The format comes from the extension alone; the file's contents are not looked at here.
    const FormatDesc* d = FFDesc(FFGetFormatFromName(fileName ? fileName : "", FFTable::Read));
    if (!d || !d->firstPicture) return false;
    d->firstPicture(img, fileName);
    return true;
}

int32_t FFVideoCodecCount(int32_t format) {
    const FormatDesc* d = FFDesc(format);
    return d && d->videoCodecCount ? d->videoCodecCount() : 0;
}

int32_t FFAudioCodecCount(int32_t format) {
    const FormatDesc* d = FFDesc(format);
    return d && d->audioCodecCount ? d->audioCodecCount() : 0;
}

// The entry number is not checked against the count here; both go to the format's function.
// Without such a function only the valid field is written.
void FFVideoCodecInfo(int32_t format, int32_t n, int32_t count, RokCodecInfo* info) {
    const FormatDesc* d = FFDesc(format);
    if (d && d->videoCodec)
        d->videoCodec(n, count, info);
    else
        info->valid = 0;
}

void FFAudioCodecInfo(int32_t format, int32_t n, int32_t count, RokCodecInfo* info) {
    const FormatDesc* d = FFDesc(format);
    if (d && d->audioCodec)
        d->audioCodec(n, count, info);
    else
        info->valid = 0;
}

WaveFmt FFPcmFormat(int32_t rate, int32_t channels, int32_t bits) {
    WaveFmt wf{};
    wf.formatTag = 1;
    wf.channels = uint16_t(channels);
    wf.samplesPerSec = uint32_t(rate);
    // Bits are rounded up to whole bytes per sample: 2 channels of 16 bits give a block of 4
    // bytes, and at 44100 Hz 176400 bytes per second; 12 bits also take 2 bytes.
    wf.blockAlign = uint16_t(channels * ((bits + 7) / 8));
    wf.avgBytesPerSec = uint32_t(rate) * wf.blockAlign;
    wf.bitsPerSample = uint16_t(bits);
    return wf;
}

}  // namespace rok
