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
    // What the video stream holds, when it could be read.
    int64_t pictures = 0;
    double frameRate = 0;
    bool Fits() const { return readable && faults.empty(); }
};

// Whether FORMAT is a disc whose stream rules the check knows.
bool HasDiscRules(DiscFormat format);
// "VCD", "SVCD", "DVD".
const char* DiscName(DiscFormat format);

// Checks FILE against the rules of FORMAT in its NTSC or PAL variant; either is read from the
// video stream when not given.
DiscCheckReport CheckDiscFile(const std::string& file, std::optional<DiscFormat> format = std::nullopt,
                              std::optional<bool> ntsc = std::nullopt);

// "checked: fits a DVD" or "checked: does not fit a DVD".
std::string DiscCheckVerdict(const DiscCheckReport& report);

}  // namespace albrava
