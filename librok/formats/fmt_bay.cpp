// Raw Bayer pictures: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".bay.tp2", "BAY", "Bayer Image", "BAY, Bayer Image"};

}  // namespace

extern const FormatDesc kBayFormat = {
    .id = kFmtBAY,
    .built = false,
    .read = &kRead,
    .write = nullptr,
    .depth = nullptr,
};

}  // namespace rok
