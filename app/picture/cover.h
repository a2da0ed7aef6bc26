// How a caller tells a picture reader the smallest size it needs, so that the reader may decode less.
#pragma once

#include <functional>

namespace pic {

// Given a picture's full upright size, sets the size (minW, minH) its decoded form must still cover.
using CoverFn = std::function<void(int fullW, int fullH, int& minW, int& minH)>;

}  // namespace pic
