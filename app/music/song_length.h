// The playing time of a song file, measured by decoding it completely.
#pragma once

#include <string>

namespace music {

// Seconds of decoded sound in the file's first audio stream; false with the reason in `error`
// when the file cannot be opened or decodes to nothing.
bool GetSongLength(const std::string& fileName, double& seconds, std::string* error = nullptr);

}  // namespace music
