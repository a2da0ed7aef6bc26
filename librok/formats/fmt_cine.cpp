// Vision Research Cine movies: the table rows, the writer's depths, the output slot and the codec list.
// The reader and writer are not built yet: they come into this file with their operations.
#include "librok/formats/registry.h"

namespace rok {
namespace {

constexpr FFEntry kRead = {kCapFrames | kCapPictures, ".cin", "CINE", "Vision Research Cine",
                           "CINE, Vision Research Cine"};

}  // namespace

extern const FormatDesc kCineFormat = {
    .id = kFmtCINE,
    .built = false,
    .read = &kRead,
    .write = nullptr,
    .depth = nullptr,
    .container = ContainerRule::Always,
};

}  // namespace rok
