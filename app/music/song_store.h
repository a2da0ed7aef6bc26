// The album keeps every song as an MP3 file: MP3 songs are copied, others are converted.
#pragma once

#include <string>

namespace music {

// Writes `dest` as the album's MP3 copy of `src`: an MP3 file byte for byte, any other song decoded
// and encoded as MP3 at 320 kbit/s. False with the reason in `error`; no `dest` is left then.
bool StoreSongAsMp3(const std::string& src, const std::string& dest, std::string* error = nullptr);

}  // namespace music
