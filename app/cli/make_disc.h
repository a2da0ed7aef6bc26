// The disc steps of `albrava make` after the production: the compliance check and the disc image.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/check/disc_check.h"
#include "app/production/production.h"

namespace cli {

// Where the image goes (nullopt: no image wanted); empty when the format has none or it cannot be
// written there, with WHY set. An existing image is refused without FORCE; a missing folder given as
// "DIR/" is made.
std::optional<std::string> PlanDiscImage(const albrava::ProductionAlbum& album,
                                         const albrava::ProductionSettings& settings,
                                         const std::optional<std::string>& given, bool force,
                                         std::string& why);

// Before the production: whether the movie TIMELINE makes fits the disc. Refuses, with WHY set, when it
// surely does not and IMAGE is wanted; otherwise says on stderr what may be wrong or which disc it needs.
// An image of a movie that only may not fit waits for the check of the made file.
bool CheckDiscSpaceAhead(const albrava::ProductionSettings& settings, const albrava::Timeline& timeline,
                         bool image, std::string& why);

// Given the check of the produced movie (none for a format without disc rules): when IMAGE is set and
// it fits, writes the image. Adds the lines for the summary to SUMMARY; prints the steps and what failed
// on stderr, as a redrawn bar on a terminal. STOP, polled while the image is made, stops it. Returns the
// exit code.
int CheckAndImage(const albrava::ProductionAlbum& album, const albrava::ProductionSettings& settings,
                  const std::optional<albrava::DiscCheckReport>& report, const albrava::Timeline& timeline,
                  const std::optional<std::string>& image, bool terminal, const std::function<bool()>& stop,
                  std::string& summary);

}  // namespace cli
