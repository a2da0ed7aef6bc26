// Small helpers shared by the windows and the command line: durations, effect names, fitting,
// list scrolling, numbered file names and folder deletion.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "app/transitions/effects.h"

namespace pub {

std::string SecondsToText(int64_t seconds);

// Display name of an effect; numbers outside 0..105 give the list text of effect 0.
std::string EffectName(int effect);
// The list text of the picture editor: three-digit number, one blank, name.
std::string EffectListText(int effect);

struct FitRect {
    int left = 0, top = 0, width = 0, height = 0;
};
// Placement of the main window's stretched preview; `ok` false when the picture is empty.
bool FitImage(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight, FitRect& out);
// Drawing rectangle of the picture editor's preview.
bool ShowFitted(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight, FitRect& out);

// Rows to scroll so that the selected row shows: positive scrolls down, negative up.
int ScrollIntoView(int selected, int topRow, int visibleRows);

// Where moving or browsing from `selected` among `count` rows lands, or -1 when nothing moves.
int NeighbourRow(int count, int selected, bool previous);

// Smallest n >= 0 such that folder/prefix n.ext is no directory entry and n is not in `used`.
std::string NextFreeNumber(const std::string& folder, const std::string& prefix, const std::string& ext,
                           const std::set<int64_t>& used = {});

// Removes a folder tree that lies directly inside `dataFolder`, without following symbolic links.
// Returns false with the reason in `error` when anything could not be removed.
bool DeleteFolder(const std::string& dataFolder, const std::string& path, std::string* error = nullptr);

// Round half to even: a half goes to the even neighbour, as the fitting rules expect.
int64_t roundHalfEven(double v);

}  // namespace pub
