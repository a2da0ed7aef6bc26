// MP3 fixtures made at test time with FFmpeg's libmp3lame.
#pragma once

#include <cstdlib>
#include <string>

// Encodes `seconds` of a sine tone; `extra` adds encoder options (bit rate mode, ID3v1 metadata).
inline bool makeMp3(const std::string& path, double seconds, const std::string& extra = "-b:a 64k") {
    std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
        std::to_string(seconds) + " -c:a libmp3lame " + extra + " '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}
