// Where the library itself lies, for the files that travel with it.
#pragma once

#include <filesystem>

namespace rok {

// The folder of the loaded librok (of the program, when it is linked in statically); empty when unknown.
std::filesystem::path LibraryDirectory();

}  // namespace rok
