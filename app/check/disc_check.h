// The disc compliance check: what of an MPEG file breaks the VCD, SVCD or DVD stream rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/production/timeline.h"

namespace albrava {

struct DiscCheckReport {
    std::string file;
    bool readable = false;  // an MPEG file the check could open at all
    DiscFormat format = DiscFormat::VCD;
    bool ntsc = false;
    std::vector<std::string> faults;  // one line each, in the program's language
    std::vector<std::string> notes;   // what the user should know although it fits, such as the disc it needs
    // What the video stream holds, when it could be read.
    int64_t pictures = 0;
    double frameRate = 0;
    bool Fits() const { return readable && faults.empty(); }
};

// Whether FORMAT is a disc whose stream rules the check knows.
bool HasDiscRules(DiscFormat format);
// "VCD", "SVCD", "DVD".
const char* DiscName(DiscFormat format);

// The library's disc target for FORMAT (TESSEL_CODEC_*), or -1 for a format without disc rules.
int DiscCodec(DiscFormat format);

// Where a stream fits: on the CDs of 74 and 80 minutes (Mode 2 sectors of 2324 bytes, less what the
// image's own track and gaps take) for a VCD or SVCD, on a 4.7 GB DVD for a DVD.
struct DiscSpace {
    bool fits = true;     // on the largest of them
    bool certain = true;  // false: only an upper bound is too big, and the movie may well fit
    std::string line;     // why not, or the larger disc it needs; empty when the smallest takes it
};
// For the BYTES of a file.
DiscSpace CheckDiscSpace(DiscFormat format, int64_t bytes);
// For a movie of SECONDS not yet made: BYTES exactly, or (UPPERBOUND) at most.
DiscSpace CheckDiscSpace(DiscFormat format, int64_t bytes, double seconds, bool upperBound);

// Checks FILE against the rules of FORMAT in its NTSC or PAL variant; either is read from the
// video stream when not given.
DiscCheckReport CheckDiscFile(const std::string& file, std::optional<DiscFormat> format = std::nullopt,
                              std::optional<bool> ntsc = std::nullopt);

// "checked: fits a DVD" or "checked: does not fit a DVD".
std::string DiscCheckVerdict(const DiscCheckReport& report);

}  // namespace albrava
