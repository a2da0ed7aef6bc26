// What librok hands its dialog library: the records the dialogs edit and the table of dialogs. The
// dialog library (built on Qt Widgets) is loaded only when a dialog is shown, so librok itself never
// links a GUI toolkit. Both sides are built together, so C++ types cross freely.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rok::dlg {

// The name of the dialog library's one entry point and the table version it must return.
constexpr const char* kEntrySymbol = "rok_dialogs_entry";
constexpr const char* kLibraryName = "librok-dialogs.so";
constexpr int kTableVersion = 1;

// Texts in the records are ready to show (librok translates them); the dialog library translates its
// own captions through `tran`.
struct Host {
    std::string (*tran)(const std::string& text) = nullptr;
};

// Radio buttons, one per option; `value` is the selected option's value.
struct ChooseData {
    std::string title;
    int count = 0;  // 1 to 16
    std::array<std::string, 16> options;
    std::array<int32_t, 16> values{};
    int32_t value = 0;
};

// One number on a slider.
struct OneData {
    std::string title, unit;
    double minimum = 0, maximum = 0;
    double smallStep = 1, largeStep = 1;
    int decimals = 0;
    double value = 0;
};

struct HavData {
    std::string title;
    std::array<std::string, 2> names;
    std::array<int32_t, 2> codecs{};
    int32_t codec = 0;
    int32_t keyFrameEvery = 0;
};

// The rates come back as the edits read, -1 where unreadable; librok clamps them and applies CBR.
struct MpgData {
    std::string title;
    int32_t codec = 0;
    int32_t bitRate = 0, maxBitRate = 0, minBitRate = 0;  // kbit/s
    bool cbr = false;
    int32_t largest = 0;  // the largest rate the edits accept
    bool highQuality = false;
    int32_t aspect = 0;
    bool mpeg2 = true;  // MPEG-2 is enabled: the list offers all five codecs
};

// The seven AVI information texts, in the dialog's order: INAM, IART, ICOP, IENG, ISBJ, IPRD, ICMT.
struct Comments {
    std::array<std::string, 7> texts;
};

// How a codec list entry suits the input: each has its own icon.
enum class Fit { Exact, Accepted, Unsupported, DecoderOnly };

struct VfwEntry {
    std::string name;
    int32_t fourcc = 0;
    Fit fit = Fit::Unsupported;
    int32_t width = 0, height = 0, depth = 0;  // what the compressor makes of the input
    bool quality = false, keyFrames = false, dataRate = false, about = false, configure = false;
    std::vector<uint8_t> state;  // the compressor's settings
};

// The AVI video dialog edits the list selection and the four numbers; librok writes the slot.
struct VfwData {
    std::string inputText;          // the slot's width, height and depth
    std::vector<VfwEntry> entries;  // filled by `scan` when the dialog opens
    int selected = -1;              // entry index, -1 none
    int32_t quality = 0;            // 0 to 100
    int32_t keyFrameEvery = 0;      // 0: the box unchecked
    int32_t dataRate = 0;           // kilobytes a second, 0: the box unchecked
    Comments comments;
    int32_t codec = 0;  // the slot's FourCC, selected when the list has it
    std::function<std::vector<VfwEntry>()> scan;
    std::function<void()> systemDefaults;      // forgets every compressor's settings
    std::function<bool(VfwEntry&)> configure;  // may change the entry's state
    std::function<void(const VfwEntry&)> about;
};

struct AcmFormatEntry {
    int32_t avgBytesPerSec = 0;
    std::string text;  // its description
    int32_t id = 0;    // librok's own index of the format
};

struct AcmEntry {
    std::string name;
    int32_t driver = 0, tag = 0;
    Fit fit = Fit::Unsupported;
    std::string outputText;            // the description of its first format
    std::vector<AcmFormatEntry> best;  // the formats offered in the second list
    bool about = false, configure = false;
};

// The AVI audio dialog edits the codec and format selection; librok writes the slot.
struct AcmData {
    std::string inputText;
    std::vector<AcmEntry> entries;  // filled by `scan` when the dialog opens
    int selected = -1;              // entry index, -1 none
    int format = -1;                // index into that entry's `best`, -1 none
    int32_t driver = 0, tag = 0;    // the slot's codec, selected when the list has it
    int64_t bitsPerSec = 0;         // the slot's rate: the format nearest it is selected
    Comments comments;
    std::function<std::vector<AcmEntry>()> scan;
    std::function<bool(AcmEntry&)> configure;
    std::function<void(const AcmEntry&)> about;
};

// Each dialog returns 1 for OK, 0 for Cancel and -1 when it could not be shown (`why` says why).
struct Table {
    int version = kTableVersion;
    int (*choose)(ChooseData& data, std::string& why) = nullptr;
    int (*one)(OneData& data, std::string& why) = nullptr;
    int (*hav)(HavData& data, std::string& why) = nullptr;
    int (*mpg)(MpgData& data, std::string& why) = nullptr;
    int (*vfw)(VfwData& data, std::string& why) = nullptr;
    int (*acm)(AcmData& data, std::string& why) = nullptr;
    // A message box with the library's error text; false when it could not be shown.
    bool (*message)(const std::string& text) = nullptr;
};

using EntryFn = const Table* (*)(const Host* host);

}  // namespace rok::dlg
