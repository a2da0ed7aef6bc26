// The formats built into this library: one row per format file pair.
#include "librok/formats/registry.h"
#include "librok/frame/exports.h"

namespace rok {

extern const FormatCodec kJpegCodec;
extern const FormatCodec kMpegCodec, kMpaCodec, kAc3Codec, kMp4Codec;

namespace {

const FormatCodec* const kFormatCodecs[] = {
    &kJpegCodec, &kMpegCodec, &kMpaCodec, &kAc3Codec, &kMp4Codec,
};

// Trace lines name formats by their short names.
const bool kNameHookSet = [] {
    SetFormatNameHook([](int32_t id) -> std::string {
        if (const FFEntry* e = FFGetEntry(id, FFTable::Read)) return e->shortName;
        if (const FFEntry* e = FFGetEntry(id, FFTable::Write)) return e->shortName;
        return {};
    });
    return true;
}();

}  // namespace

const FormatCodec* FFCodec(int32_t id) {
    for (const FormatCodec* c : kFormatCodecs)
        if (c->id == id) return c;
    return nullptr;
}

}  // namespace rok
