// XPM pictures (X PixMap): the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapStill | kCapPictures, ".xpm.pm", "XPM", "X PixMap", "XPM, X PixMap"};
constexpr FFEntry kWrite = {kCapStill | kCapPictures, ".xpm", "XPM", "X PixMap", "XPM, X PixMap"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo*) {}

int32_t videoCodecCount() {
    return 1;
}

}  // namespace

extern const FormatDesc kXpmFormat = {
    .id = kFmtXPM,
    .built = false,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .videoSlot = videoSlot,
    .videoCodecCount = videoCodecCount,
};

}  // namespace rok
