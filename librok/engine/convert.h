// The conversion loop behind RokConvert.
#pragma once

#include <cstdint>
#include <string>

#include "librok/engine/output.h"

namespace rok {

// Prepares the output slots of a handle for a run; false when nothing can be written.
bool RokPrepareOutput_(QrokOutput* h);

// Runs the loop once. Empty names write nothing of that kind (the palette pass).
void ConStart(QrokOutput* h, const std::string& videoFileName, const std::string& audioFileName,
              const FFSaveOptions* saveOptions, QffAudio* audioSlot, QffVideo* videoSlot);

// True when both names denote the same file (one of them may not exist yet).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace rok
