// MPEG video with sound, MPEG audio, AC3 and MP4 through the service library.
#pragma once

#include <cstdint>
#include <string>

#include "librok/formats/fmt_mpeg_rules.h"
#include "librok/formats/registry.h"

namespace rok {

// Multiplexes the two stream files into outputFile (replaced only on success); nonzero on success.
// The inputs are deleted afterwards when asked, whatever the result.
int32_t MpgMultiPlex(const std::string& outputFile, const std::string& videoFile,
                     const std::string& audioFile, bool cbr, int32_t codec, bool deleteInputs);

// The first picture of an MPEG file as a 24-bit image.
void MpgGetFirstFrame(Qimg* img, const char* fileName);

// Moves a finished file over dest: a rename, or across file systems a copy beside dest and a rename.
// dest is replaced only when everything succeeded.
bool MoveIntoPlace(const std::string& from, const std::string& dest);

}  // namespace rok
