// The data and state folders that stand in for the program folder and the trace folder.
#pragma once

#include <string>

// $ALBRAVA_HOME, else $XDG_DATA_HOME/albrava/ (default ~/.local/share/albrava/); created with mode 0700.
// Ends with "/". Empty when the folder cannot be made.
std::string DataFolder();
// $XDG_STATE_HOME/<app>/ (default ~/.local/state/<app>/), created with mode 0700; ends with "/".
std::string StateFolder(const std::string& app);
// $XDG_VIDEOS_DIR, else $HOME; ends with "/".
std::string VideosFolder();
// Creates the folder and its parents with the given mode; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0700);
// True when path names something inside folder (after resolving "." and ".." and symbolic links).
bool PathInside(const std::string& path, const std::string& folder);
