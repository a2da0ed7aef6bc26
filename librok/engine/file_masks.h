// Wildcard masks of file lists: splitting a file spec and listing the matching files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rok {

// RokListAdd file type bit: fileSpec is one exact path (no ";" splitting, no wildcards).
constexpr int32_t kListLiteralPath = 0x08000000;

// The trimmed, non-empty masks of a ";"-separated spec.
std::vector<std::string> SplitFileSpec(const std::string& spec);

// Windows-style match of one name against a mask: "*" and "?", case-insensitive, "*.*" matches all.
bool MaskMatches(const std::string& mask, const std::string& name);

// Full paths of the regular files matching a mask (wildcards only in the last part), sorted by name.
std::vector<std::string> ListMaskFiles(const std::string& mask);

// Every file of a spec in list order: each mask's files sorted, masks in the given order.
std::vector<std::string> ExpandFileSpec(const std::string& spec, bool literal);

}  // namespace rok
